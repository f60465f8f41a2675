#include "platform/db/PageCipherSteps.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#include <cstring>
#include <new>

// The engine of the Windows build does its crypto in software (libtomcrypt),
// looking the algorithms up and scheduling the keys anew for every page.
// Windows' own crypto (CNG) does AES with the processor's AES instructions
// where it has them, and keeps a key's work in a handle.
namespace db::pagecipher {

namespace {

BCRYPT_ALG_HANDLE aes = nullptr;
BCRYPT_ALG_HANDLE sha1 = nullptr;

bool ok(NTSTATUS status) {
    return BCRYPT_SUCCESS(status);
}

PUCHAR bytes(const unsigned char* data) {
    return const_cast<PUCHAR>(data);
}

void destroy(BCRYPT_HASH_HANDLE& hash) {
    if (hash)
        BCryptDestroyHash(hash);
    hash = nullptr;
}

} // namespace

struct Keys {
    // HMAC-SHA1: SHA-1 states that have hashed the key's inner and outer
    // blocks, copied for each page.
    unsigned char hmacKey[ShaBlock] = {};
    int hmacKeySize = -1;
    BCRYPT_HASH_HANDLE inner = nullptr;
    BCRYPT_HASH_HANDLE outer = nullptr;

    // AES with its key scheduled once for both ways, and the IV of the page
    // done on it last.
    unsigned char aesKey[KeySize] = {};
    BCRYPT_KEY_HANDLE aes = nullptr;
    unsigned char lastIv[AesBlock] = {};
    bool hasLastIv = false;
};

const char* engineLibrary() {
    return "libtomcrypt";
}

bool setUp() {
    static const wchar_t cbc[] = BCRYPT_CHAIN_MODE_CBC;
    if (ok(BCryptOpenAlgorithmProvider(&aes, BCRYPT_AES_ALGORITHM, nullptr, 0)) &&
        ok(BCryptSetProperty(aes, BCRYPT_CHAINING_MODE,
                             reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(cbc)), sizeof cbc, 0)) &&
        ok(BCryptOpenAlgorithmProvider(&sha1, BCRYPT_SHA1_ALGORITHM, nullptr, 0)))
        return true;
    if (aes)
        BCryptCloseAlgorithmProvider(aes, 0);
    if (sha1)
        BCryptCloseAlgorithmProvider(sha1, 0);
    aes = sha1 = nullptr;
    return false;
}

bool isAes256Cbc(const void*) {
    // The engine's libtomcrypt steps know one cipher, AES with 256-bit keys
    // in CBC mode, and keep nothing in the context.
    return true;
}

Keys* newKeys() {
    return new (std::nothrow) Keys;
}

void freeKeys(Keys* keys) {
    if (!keys)
        return;
    destroy(keys->inner);
    destroy(keys->outer);
    if (keys->aes)
        BCryptDestroyKey(keys->aes);
    wipe(keys, sizeof *keys);
    delete keys;
}

namespace {

bool prepareHmacKey(Keys& keys, const unsigned char* key, int size) {
    destroy(keys.inner);
    destroy(keys.outer);
    keys.hmacKeySize = -1;
    unsigned char block[ShaBlock] = {};
    std::memcpy(block, key, static_cast<std::size_t>(size));
    for (unsigned char& byte : block)
        byte ^= 0x36;
    bool done = ok(BCryptCreateHash(sha1, &keys.inner, nullptr, 0, nullptr, 0, 0)) &&
                ok(BCryptHashData(keys.inner, block, sizeof block, 0));
    for (unsigned char& byte : block)
        byte ^= 0x36 ^ 0x5c;
    done = done && ok(BCryptCreateHash(sha1, &keys.outer, nullptr, 0, nullptr, 0, 0)) &&
           ok(BCryptHashData(keys.outer, block, sizeof block, 0));
    wipe(block, sizeof block);
    if (!done)
        return false;
    std::memcpy(keys.hmacKey, key, static_cast<std::size_t>(size));
    keys.hmacKeySize = size;
    return true;
}

// SHA-1 over `first` then `second`, continued from the state `from`.
bool hashOn(BCRYPT_HASH_HANDLE from, const unsigned char* first, int firstSize,
            const unsigned char* second, int secondSize, unsigned char* out) {
    BCRYPT_HASH_HANDLE hash = nullptr;
    const bool done = ok(BCryptDuplicateHash(from, &hash, nullptr, 0, 0)) &&
                      ok(BCryptHashData(hash, bytes(first), static_cast<ULONG>(firstSize), 0)) &&
                      (secondSize == 0 || ok(BCryptHashData(hash, bytes(second),
                                                            static_cast<ULONG>(secondSize), 0))) &&
                      ok(BCryptFinishHash(hash, out, ShaDigest, 0));
    destroy(hash);
    return done;
}

} // namespace

bool hmacSha1(Keys& keys, const unsigned char* key, int keySize, const unsigned char* in,
              int inSize, const unsigned char* in2, int in2Size, unsigned char* out) {
    if ((keySize != keys.hmacKeySize ||
         std::memcmp(key, keys.hmacKey, static_cast<std::size_t>(keySize)) != 0) &&
        !prepareHmacKey(keys, key, keySize))
        return false;
    unsigned char digest[ShaDigest];
    const bool done = hashOn(keys.inner, in, inSize, in2, in2Size, digest) &&
                      hashOn(keys.outer, digest, sizeof digest, nullptr, 0, out);
    wipe(digest, sizeof digest);
    return done;
}

bool aes256Cbc(Keys& keys, bool encrypt, const unsigned char* key, const unsigned char* iv,
               const unsigned char* in, int size, unsigned char* out) {
    if (!keys.aes || std::memcmp(keys.aesKey, key, KeySize) != 0) {
        if (keys.aes)
            BCryptDestroyKey(keys.aes);
        keys.aes = nullptr;
        if (!ok(BCryptGenerateSymmetricKey(aes, &keys.aes, nullptr, 0, bytes(key), KeySize, 0))) {
            keys.aes = nullptr;
            return false;
        }
        std::memcpy(keys.aesKey, key, KeySize);
        keys.hasLastIv = false;
    }
    // A page starts from its IV alone. Wine's CNG, handed the IV of the call
    // before on the same key, goes on from where that call left off (a page
    // read twice in a row came out wrong the second time): such a page is
    // done on a copy of the key.
    const bool again = keys.hasLastIv && std::memcmp(keys.lastIv, iv, AesBlock) == 0;
    BCRYPT_KEY_HANDLE page = keys.aes;
    if (again && !ok(BCryptDuplicateKey(keys.aes, &page, nullptr, 0, 0)))
        return false;
    if (!again) {
        std::memcpy(keys.lastIv, iv, AesBlock);
        keys.hasLastIv = true;
    }
    // The chain value is changed by the call: the engine's IV stays as it is.
    unsigned char chain[AesBlock];
    std::memcpy(chain, iv, AesBlock);
    ULONG written = 0;
    const auto length = static_cast<ULONG>(size);
    const NTSTATUS status = encrypt ? BCryptEncrypt(page, bytes(in), length, nullptr, chain,
                                                    AesBlock, out, length, &written, 0)
                                    : BCryptDecrypt(page, bytes(in), length, nullptr, chain,
                                                    AesBlock, out, length, &written, 0);
    if (again)
        BCryptDestroyKey(page);
    wipe(chain, sizeof chain);
    return ok(status) && written == length;
}

bool randomBytes(unsigned char* buffer, int size) {
    return ok(BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(size),
                              BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

unsigned processGeneration() {
    return 0; // a Windows process is never copied into a child
}

void wipe(void* bytes, std::size_t size) {
    SecureZeroMemory(bytes, size);
}

} // namespace db::pagecipher
