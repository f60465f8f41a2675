#include "platform/db/DbError.h"
#include "platform/db/PageCipher.h"
#include "platform/db/Sqlite.h"
#include "platform/db/Statement.h"

// The HMAC below hashes the key's padded blocks once and copies the state for
// each page; OpenSSL 3 offers that copy only through calls that allocate, or
// through its SHA1 functions, which it marks as old.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <atomic>
#include <cstring>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <pthread.h>
#include <string_view>

// The engine's table of crypto steps, as SQLCipher 3.4 lays it out, and the
// call that lends it. The steps a connection uses are copied from it when the
// connection is given its password.
extern "C" {
struct sqlcipher_provider {
    int (*activate)(void* ctx);
    int (*deactivate)(void* ctx);
    const char* (*get_provider_name)(void* ctx);
    int (*add_random)(void* ctx, void* buffer, int length);
    int (*random)(void* ctx, void* buffer, int length);
    int (*hmac)(void* ctx, unsigned char* hmac_key, int key_sz, unsigned char* in, int in_sz,
                unsigned char* in2, int in2_sz, unsigned char* out);
    int (*kdf)(void* ctx, const unsigned char* pass, int pass_sz, unsigned char* salt, int salt_sz,
               int workfactor, int key_sz, unsigned char* key);
    int (*cipher)(void* ctx, int mode, unsigned char* key, int key_sz, unsigned char* iv,
                  unsigned char* in, int in_sz, unsigned char* out);
    int (*set_cipher)(void* ctx, const char* cipher_name);
    const char* (*get_cipher)(void* ctx);
    int (*get_key_sz)(void* ctx);
    int (*get_iv_sz)(void* ctx);
    int (*get_block_sz)(void* ctx);
    int (*get_hmac_sz)(void* ctx);
    int (*ctx_copy)(void* target_ctx, void* source_ctx);
    int (*ctx_cmp)(void* c1, void* c2);
    int (*ctx_init)(void** ctx);
    int (*ctx_free)(void** ctx);
    int (*fips_status)(void* ctx);
    const char* (*get_provider_version)(void* ctx);
};
sqlcipher_provider* sqlcipher_get_provider(void);
}

namespace db {

namespace {

constexpr int Encrypt = 1; // the engine's mode for writing a page
constexpr int KeySize = 32;
constexpr int ShaBlock = 64;

// The engine's own steps, kept for whatever falls outside the common case.
sqlcipher_provider engine{};
const EVP_CIPHER* aes256cbc = nullptr;
std::atomic<bool> prepared{false};
// The connection that keeps the engine's table alive (see prepare()).
sqlite3* anchor = nullptr;

// Counts the forks of this process, so that a child never hands out random
// bytes its parent drew before the fork.
std::atomic<unsigned> forks{0};
void countFork() {
    forks.fetch_add(1, std::memory_order_relaxed);
}

// What a connection's crypto context holds. The engine reads and sets the
// cipher through the first member itself, as it does in its own context.
struct Context {
    const EVP_CIPHER* evpCipher = nullptr;

    // HMAC-SHA1 with the key's inner and outer blocks hashed once.
    unsigned char hmacKey[ShaBlock] = {};
    int hmacKeySize = -1;
    SHA_CTX inner{};
    SHA_CTX outer{};

    // AES with its key scheduled once each way; a page only sets its IV.
    unsigned char keys[2][KeySize] = {};
    EVP_CIPHER_CTX* ciphers[2] = {nullptr, nullptr};

    // Random bytes drawn in blocks; each byte handed out once, then wiped.
    unsigned char pool[4096] = {};
    int poolLeft = 0;
    unsigned poolForks = 0;
};

int contextInit(void** ctx) {
    auto* context = new (std::nothrow) Context;
    *ctx = context;
    if (!context)
        return SQLITE_NOMEM;
    return engine.activate(context);
}

int contextFree(void** ctx) {
    auto* context = static_cast<Context*>(*ctx);
    if (!context)
        return SQLITE_OK;
    for (EVP_CIPHER_CTX* cipher : context->ciphers)
        EVP_CIPHER_CTX_free(cipher);
    OPENSSL_cleanse(context, sizeof *context);
    engine.deactivate(context);
    delete context;
    *ctx = nullptr;
    return SQLITE_OK;
}

void prepareHmacKey(Context& context, const unsigned char* key, int size) {
    unsigned char block[ShaBlock] = {};
    std::memcpy(block, key, static_cast<std::size_t>(size));
    for (unsigned char& byte : block)
        byte ^= 0x36;
    SHA1_Init(&context.inner);
    SHA1_Update(&context.inner, block, sizeof block);
    for (unsigned char& byte : block)
        byte ^= 0x36 ^ 0x5c;
    SHA1_Init(&context.outer);
    SHA1_Update(&context.outer, block, sizeof block);
    OPENSSL_cleanse(block, sizeof block);
    std::memcpy(context.hmacKey, key, static_cast<std::size_t>(size));
    context.hmacKeySize = size;
}

int hmac(void* ctx, unsigned char* key, int keySize, unsigned char* in, int inSize,
         unsigned char* in2, int in2Size, unsigned char* out) {
    auto& context = *static_cast<Context*>(ctx);
    if (keySize < 0 || keySize > ShaBlock || inSize < 0 || in2Size < 0)
        return engine.hmac(ctx, key, keySize, in, inSize, in2, in2Size, out);
    if (keySize != context.hmacKeySize ||
        std::memcmp(key, context.hmacKey, static_cast<std::size_t>(keySize)) != 0)
        prepareHmacKey(context, key, keySize);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA_CTX hash = context.inner;
    SHA1_Update(&hash, in, static_cast<std::size_t>(inSize));
    SHA1_Update(&hash, in2, static_cast<std::size_t>(in2Size));
    SHA1_Final(digest, &hash);
    hash = context.outer;
    SHA1_Update(&hash, digest, sizeof digest);
    SHA1_Final(out, &hash);
    OPENSSL_cleanse(digest, sizeof digest);
    OPENSSL_cleanse(&hash, sizeof hash);
    return SQLITE_OK;
}

// The context that encrypts (mode 1) or decrypts (mode 0) with `key`,
// scheduled anew only when the key is not the one it holds.
EVP_CIPHER_CTX* cipherFor(Context& context, int mode, const unsigned char* key) {
    const int way = mode == Encrypt ? 1 : 0;
    EVP_CIPHER_CTX*& cipher = context.ciphers[way];
    if (cipher && std::memcmp(context.keys[way], key, KeySize) == 0)
        return cipher;
    if (!cipher)
        cipher = EVP_CIPHER_CTX_new();
    if (!cipher || EVP_CipherInit_ex(cipher, aes256cbc, nullptr, key, nullptr, way) != 1 ||
        EVP_CIPHER_CTX_set_padding(cipher, 0) != 1) {
        EVP_CIPHER_CTX_free(cipher);
        cipher = nullptr;
        return nullptr;
    }
    std::memcpy(context.keys[way], key, KeySize);
    return cipher;
}

int cipher(void* ctx, int mode, unsigned char* key, int keySize, unsigned char* iv,
           unsigned char* in, int inSize, unsigned char* out) {
    auto& context = *static_cast<Context*>(ctx);
    if (context.evpCipher != aes256cbc || keySize != KeySize || inSize <= 0 || inSize % 16 != 0)
        return engine.cipher(ctx, mode, key, keySize, iv, in, inSize, out);
    EVP_CIPHER_CTX* cipher = cipherFor(context, mode, key);
    int written = 0;
    int last = 0;
    if (!cipher || EVP_CipherInit_ex(cipher, nullptr, nullptr, nullptr, iv, -1) != 1 ||
        EVP_CipherUpdate(cipher, out, &written, in, inSize) != 1 ||
        EVP_CipherFinal_ex(cipher, out + written, &last) != 1 || written + last != inSize)
        return SQLITE_ERROR;
    return SQLITE_OK;
}

int random(void* ctx, void* buffer, int length) {
    auto& context = *static_cast<Context*>(ctx);
    constexpr int poolSize = sizeof context.pool;
    if (length < 0 || length > poolSize / 8)
        return engine.random(ctx, buffer, length);
    const unsigned forked = forks.load(std::memory_order_relaxed);
    if (context.poolLeft < length || context.poolForks != forked) {
        if (RAND_bytes(context.pool, poolSize) != 1) {
            context.poolLeft = 0;
            return SQLITE_ERROR;
        }
        context.poolLeft = poolSize;
        context.poolForks = forked;
    }
    unsigned char* next = context.pool + (poolSize - context.poolLeft);
    std::memcpy(buffer, next, static_cast<std::size_t>(length));
    OPENSSL_cleanse(next, static_cast<std::size_t>(length));
    context.poolLeft -= length;
    return SQLITE_OK;
}

// Whether the engine's table is one this knows: SQLCipher 3.4 on OpenSSL,
// whose context starts with the cipher it uses.
bool knownEngine(const sqlcipher_provider* table) {
    if (!table || !table->get_provider_name || !table->activate || !table->deactivate ||
        std::string_view(table->get_provider_name(nullptr)) != "openssl")
        return false;
    try {
        Statement version(anchor, "PRAGMA cipher_version");
        return version.step("Cannot read the engine's version.") &&
               version.columnText(0).starts_with("3.4.");
    } catch (const DbError&) {
        return false;
    }
}

void prepare() {
    // The engine makes its table when the first connection gets a password
    // and frees it when the last one closes. A connection to a database in
    // memory, given a password and never closed, keeps the one table changed
    // here for the life of the program; its key is never derived, as it never
    // reads or writes a page.
    const bool opened =
        sqlite3_open_v2(":memory:", &anchor, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_key(anchor, "anchor", 6) == SQLITE_OK;
    sqlcipher_provider* table = opened ? sqlcipher_get_provider() : nullptr;
    aes256cbc = EVP_get_cipherbyname("aes-256-cbc");
    if (!aes256cbc || !knownEngine(table)) {
        sqlite3_close_v2(anchor);
        anchor = nullptr;
        return;
    }
    pthread_atfork(nullptr, nullptr, countFork);
    engine = *table;
    table->ctx_init = contextInit;
    table->ctx_free = contextFree;
    table->hmac = hmac;
    table->cipher = cipher;
    table->random = random;
    prepared = true;
}

} // namespace

void preparePageCipher() {
    static std::once_flag once;
    std::call_once(once, prepare);
}

bool pageCipherPrepared() {
    return prepared;
}

} // namespace db
