#include "platform/db/PageCipherSteps.h"

// The HMAC below hashes the key's padded blocks once and copies the state for
// each page; OpenSSL 3 offers that copy only through calls that allocate, or
// through its SHA1 functions, which it marks as old.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <atomic>
#include <cstring>
#include <new>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <pthread.h>

namespace db::pagecipher {

namespace {

const EVP_CIPHER* aes256cbc = nullptr;

std::atomic<unsigned> forks{0};
void countFork() {
    forks.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

struct Keys {
    // HMAC-SHA1 with the key's inner and outer blocks hashed once.
    unsigned char hmacKey[ShaBlock] = {};
    int hmacKeySize = -1;
    SHA_CTX inner{};
    SHA_CTX outer{};

    // AES with its key scheduled once each way; a page only sets its IV.
    unsigned char keys[2][KeySize] = {};
    EVP_CIPHER_CTX* ciphers[2] = {nullptr, nullptr};
};

const char* engineLibrary() {
    return "openssl";
}

bool setUp() {
    aes256cbc = EVP_get_cipherbyname("aes-256-cbc");
    if (!aes256cbc)
        return false;
    pthread_atfork(nullptr, nullptr, countFork);
    return true;
}

bool isAes256Cbc(const void* engineCipher) {
    return engineCipher == aes256cbc;
}

Keys* newKeys() {
    return new (std::nothrow) Keys;
}

void freeKeys(Keys* keys) {
    if (!keys)
        return;
    for (EVP_CIPHER_CTX* cipher : keys->ciphers)
        EVP_CIPHER_CTX_free(cipher);
    wipe(keys, sizeof *keys);
    delete keys;
}

namespace {

void prepareHmacKey(Keys& keys, const unsigned char* key, int size) {
    unsigned char block[ShaBlock] = {};
    std::memcpy(block, key, static_cast<std::size_t>(size));
    for (unsigned char& byte : block)
        byte ^= 0x36;
    SHA1_Init(&keys.inner);
    SHA1_Update(&keys.inner, block, sizeof block);
    for (unsigned char& byte : block)
        byte ^= 0x36 ^ 0x5c;
    SHA1_Init(&keys.outer);
    SHA1_Update(&keys.outer, block, sizeof block);
    wipe(block, sizeof block);
    std::memcpy(keys.hmacKey, key, static_cast<std::size_t>(size));
    keys.hmacKeySize = size;
}

// The context that encrypts or decrypts with `key`, scheduled anew only when
// the key is not the one it holds.
EVP_CIPHER_CTX* cipherFor(Keys& keys, bool encrypt, const unsigned char* key) {
    const int way = encrypt ? 1 : 0;
    EVP_CIPHER_CTX*& cipher = keys.ciphers[way];
    if (cipher && std::memcmp(keys.keys[way], key, KeySize) == 0)
        return cipher;
    if (!cipher)
        cipher = EVP_CIPHER_CTX_new();
    if (!cipher || EVP_CipherInit_ex(cipher, aes256cbc, nullptr, key, nullptr, way) != 1 ||
        EVP_CIPHER_CTX_set_padding(cipher, 0) != 1) {
        EVP_CIPHER_CTX_free(cipher);
        cipher = nullptr;
        return nullptr;
    }
    std::memcpy(keys.keys[way], key, KeySize);
    return cipher;
}

} // namespace

bool hmacSha1(Keys& keys, const unsigned char* key, int keySize, const unsigned char* in,
              int inSize, const unsigned char* in2, int in2Size, unsigned char* out) {
    if (keySize != keys.hmacKeySize ||
        std::memcmp(key, keys.hmacKey, static_cast<std::size_t>(keySize)) != 0)
        prepareHmacKey(keys, key, keySize);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA_CTX hash = keys.inner;
    SHA1_Update(&hash, in, static_cast<std::size_t>(inSize));
    SHA1_Update(&hash, in2, static_cast<std::size_t>(in2Size));
    SHA1_Final(digest, &hash);
    hash = keys.outer;
    SHA1_Update(&hash, digest, sizeof digest);
    SHA1_Final(out, &hash);
    wipe(digest, sizeof digest);
    wipe(&hash, sizeof hash);
    return true;
}

bool aes256Cbc(Keys& keys, bool encrypt, const unsigned char* key, const unsigned char* iv,
               const unsigned char* in, int size, unsigned char* out) {
    EVP_CIPHER_CTX* cipher = cipherFor(keys, encrypt, key);
    int written = 0;
    int last = 0;
    return cipher && EVP_CipherInit_ex(cipher, nullptr, nullptr, nullptr, iv, -1) == 1 &&
           EVP_CipherUpdate(cipher, out, &written, in, size) == 1 &&
           EVP_CipherFinal_ex(cipher, out + written, &last) == 1 && written + last == size;
}

bool randomBytes(unsigned char* buffer, int size) {
    return RAND_bytes(buffer, size) == 1;
}

unsigned processGeneration() {
    return forks.load(std::memory_order_relaxed);
}

void wipe(void* bytes, std::size_t size) {
    OPENSSL_cleanse(bytes, size);
}

} // namespace db::pagecipher
