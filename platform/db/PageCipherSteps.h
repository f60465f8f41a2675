#pragma once

// The crypto library's part of the page cipher (PageCipher.h): one of these
// a system, for the library the engine of that system's build is made with.
// PageCipher.cpp hands the engine the steps and keeps the random bytes; this
// part holds each connection's keys with their work done once.

#include <cstddef>

namespace db::pagecipher {

// The sizes the engine's steps work with, in bytes: an AES-256 key, an AES
// block (and so an IV), a SHA-1 block (the longest HMAC key taken as it is)
// and a SHA-1 digest (an HMAC).
constexpr int KeySize = 32;
constexpr int AesBlock = 16;
constexpr int ShaBlock = 64;
constexpr int ShaDigest = 20;

// One connection's keys, with the work of each kept from one page to the next.
struct Keys;

// The engine's name for the crypto library these steps stand in for.
const char* engineLibrary();

// Sets the library up, once, before any other call; false when it cannot
// be, and then the engine keeps its own steps.
bool setUp();
// setUp() the first time it is asked, and its answer from then on: for
// users of the steps other than the engine's (SealedLog).
bool ready();

// Whether the cipher the engine chose for a context, as the engine keeps it
// at the context's start, is AES-256 in CBC mode, the one these steps do.
bool isAes256Cbc(const void* engineCipher);

// nullptr when out of memory. freeKeys() wipes what they held.
Keys* newKeys();
void freeKeys(Keys* keys);

// HMAC-SHA1 over `in` then `in2` with `key` (at most one SHA-1 block),
// into `out` (ShaDigest bytes).
bool hmacSha1(Keys& keys, const unsigned char* key, int keySize, const unsigned char* in,
              int inSize, const unsigned char* in2, int in2Size, unsigned char* out);

// AES-256-CBC over `size` bytes, whole blocks, without padding, from the IV
// `iv`, which is left as it is.
bool aes256Cbc(Keys& keys, bool encrypt, const unsigned char* key, const unsigned char* iv,
               const unsigned char* in, int size, unsigned char* out);

// Bytes from the system's source of random bytes for keys.
bool randomBytes(unsigned char* buffer, int size);

// Changes in a child process made by copying this one (fork), so that a
// child never hands out random bytes its parent drew before.
unsigned processGeneration();

// Overwrites `size` bytes in a way the compiler keeps.
void wipe(void* bytes, std::size_t size);

// Random bytes drawn from randomBytes() a block at a time, for IVs: each
// byte handed out once and wiped, the block drawn afresh in a child process
// made by fork().
class RandomPool {
public:
    static constexpr int Size = 4096;
    // `length` bytes, at most Size, into `out`; false when the system gave
    // none.
    bool take(void* out, int length);
    // Wipes what is left.
    void clear() { wipe(pool_, sizeof pool_); }

private:
    unsigned char pool_[Size] = {};
    int left_ = 0;
    unsigned generation_ = 0;
};

} // namespace db::pagecipher
