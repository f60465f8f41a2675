#include "platform/db/PageCipher.h"

#include "platform/db/DbError.h"
#include "platform/db/PageCipherSteps.h"
#include "platform/db/Sqlite.h"
#include "platform/db/Statement.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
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

using pagecipher::AesBlock;
using pagecipher::KeySize;
using pagecipher::ShaBlock;
using pagecipher::ShaDigest;

constexpr int Encrypt = 1; // the engine's mode for writing a page

// The engine's own steps, kept for whatever falls outside the common case.
sqlcipher_provider engine{};
std::atomic<bool> prepared{false};
// The connection that keeps the engine's table alive (see prepare()).
sqlite3* anchor = nullptr;

// What a connection's crypto context holds.
struct Context {
    // Where the engine's own steps keep the cipher they chose, as they do in
    // a context of their own (OpenSSL's); unused by others.
    const void* engineCipher = nullptr;
    pagecipher::Keys* keys = nullptr;
    pagecipher::RandomPool pool;
};

int contextInit(void** ctx) {
    *ctx = nullptr;
    auto* context = new (std::nothrow) Context;
    if (!context)
        return SQLITE_NOMEM;
    context->keys = pagecipher::newKeys();
    if (!context->keys) {
        delete context;
        return SQLITE_NOMEM;
    }
    *ctx = context;
    return engine.activate(context);
}

int contextFree(void** ctx) {
    auto* context = static_cast<Context*>(*ctx);
    if (!context)
        return SQLITE_OK;
    pagecipher::freeKeys(context->keys);
    pagecipher::wipe(context, sizeof *context);
    engine.deactivate(context);
    delete context;
    *ctx = nullptr;
    return SQLITE_OK;
}

int hmac(void* ctx, unsigned char* key, int keySize, unsigned char* in, int inSize,
         unsigned char* in2, int in2Size, unsigned char* out) {
    auto& context = *static_cast<Context*>(ctx);
    if (keySize < 0 || keySize > ShaBlock || inSize < 0 || in2Size < 0)
        return engine.hmac(ctx, key, keySize, in, inSize, in2, in2Size, out);
    return pagecipher::hmacSha1(*context.keys, key, keySize, in, inSize, in2, in2Size, out)
               ? SQLITE_OK
               : SQLITE_ERROR;
}

int cipher(void* ctx, int mode, unsigned char* key, int keySize, unsigned char* iv,
           unsigned char* in, int inSize, unsigned char* out) {
    auto& context = *static_cast<Context*>(ctx);
    if (!pagecipher::isAes256Cbc(context.engineCipher) || keySize != KeySize || inSize <= 0 ||
        inSize % AesBlock != 0)
        return engine.cipher(ctx, mode, key, keySize, iv, in, inSize, out);
    return pagecipher::aes256Cbc(*context.keys, mode == Encrypt, key, iv, in, inSize, out)
               ? SQLITE_OK
               : SQLITE_ERROR;
}

int random(void* ctx, void* buffer, int length) {
    auto& context = *static_cast<Context*>(ctx);
    if (length < 0 || length > pagecipher::RandomPool::Size / 8)
        return engine.random(ctx, buffer, length);
    return context.pool.take(buffer, length) ? SQLITE_OK : SQLITE_ERROR;
}

// Whether the engine's table is one this knows: SQLCipher 3.4 on the crypto
// library these steps stand in for.
bool knownEngine(const sqlcipher_provider* table) {
    if (!table || !table->get_provider_name || !table->activate || !table->deactivate ||
        std::string_view(table->get_provider_name(nullptr)) != pagecipher::engineLibrary())
        return false;
    try {
        Statement version(anchor, "PRAGMA cipher_version");
        return version.step("Cannot read the engine's version.") &&
               version.columnText(0).starts_with("3.4.");
    } catch (const DbError&) {
        return false;
    }
}

// Whether the steps above give what the engine's own give on a page of
// known bytes, both ways and read twice, and its HMAC: a library that reads a
// call differently never writes a page.
bool sameAsEngine() {
    void* ctx = nullptr;
    if (contextInit(&ctx) != SQLITE_OK) {
        contextFree(&ctx);
        return false;
    }
    unsigned char key[KeySize], hmacKey[KeySize], iv[AesBlock], number[4], page[1024];
    const auto fill = [](unsigned char* bytes, std::size_t size, unsigned seed) {
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<unsigned char>(seed + i * 37 + (i >> 3));
    };
    fill(key, sizeof key, 1);
    fill(hmacKey, sizeof hmacKey, 2);
    fill(iv, sizeof iv, 3);
    fill(number, sizeof number, 4);
    fill(page, sizeof page, 5);
    unsigned char theirs[sizeof page], ours[sizeof page], back[sizeof page];
    unsigned char theirMac[ShaDigest], ourMac[ShaDigest];
    constexpr int size = sizeof page;
    const bool same =
        engine.set_cipher(ctx, "aes-256-cbc") == SQLITE_OK &&
        engine.cipher(ctx, Encrypt, key, KeySize, iv, page, size, theirs) == SQLITE_OK &&
        cipher(ctx, Encrypt, key, KeySize, iv, page, size, ours) == SQLITE_OK &&
        std::memcmp(theirs, ours, size) == 0 &&
        cipher(ctx, 0, key, KeySize, iv, theirs, size, back) == SQLITE_OK &&
        std::memcmp(back, page, size) == 0 &&
        // A page read again, as the engine reads one its cache let go of.
        cipher(ctx, 0, key, KeySize, iv, theirs, size, back) == SQLITE_OK &&
        std::memcmp(back, page, size) == 0 &&
        engine.hmac(ctx, hmacKey, KeySize, page, size, number, 4, theirMac) == SQLITE_OK &&
        hmac(ctx, hmacKey, KeySize, page, size, number, 4, ourMac) == SQLITE_OK &&
        std::memcmp(theirMac, ourMac, sizeof ourMac) == 0;
    contextFree(&ctx);
    return same;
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
    if (knownEngine(table) && pagecipher::ready()) {
        engine = *table;
        if (sameAsEngine()) {
            table->ctx_init = contextInit;
            table->ctx_free = contextFree;
            table->hmac = hmac;
            table->cipher = cipher;
            table->random = random;
            prepared = true;
            return;
        }
    }
    sqlite3_close_v2(anchor);
    anchor = nullptr;
}

} // namespace

bool pagecipher::RandomPool::take(void* out, int length) {
    const unsigned generation = processGeneration();
    if (left_ < length || generation_ != generation) {
        if (!randomBytes(pool_, Size)) {
            left_ = 0;
            return false;
        }
        left_ = Size;
        generation_ = generation;
    }
    unsigned char* next = pool_ + (Size - left_);
    std::memcpy(out, next, static_cast<std::size_t>(length));
    wipe(next, static_cast<std::size_t>(length));
    left_ -= length;
    return true;
}

bool pagecipher::ready() {
    static const bool set = setUp();
    return set;
}

void preparePageCipher() {
    static std::once_flag once;
    std::call_once(once, prepare);
}

bool pageCipherPrepared() {
    return prepared;
}

} // namespace db
