/*
 * Writes and reads a file of encrypted, HMAC-signed records through the engine's file layer.
 * create() opens a new file exclusively and writes the header. append() pads and encrypts a record
 * and seals it straight into the mapped window past the end, or into a buffer written in one call,
 * after which it maps the next window. read() walks the records after the header, checking each
 * MAC before decrypting, and stops quietly at the first one that fails. File holds the shared
 * state: the end offset, the keys and the cryptography context, the IVs, the scratch buffers and
 * the window.
 */
#include "platform/db/SealedLog.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/EngineFile.h"
#include "platform/db/FileSystem.h"
#include "platform/db/PageCipherSteps.h"
#include "platform/db/Path.h"
#include "platform/db/Sqlite.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace db {

namespace {

namespace steps = pagecipher;

// The first bytes of every log, its kind and version.
constexpr char Magic[16] = "VH sealed log 1";
// sizeof counts the terminating zero, so the header is the 15 characters plus that zero.
constexpr std::int64_t HeaderBytes = sizeof Magic;

// A record: the size of what follows it (4 bytes, little-endian), its number
// (8), its IV, its bytes encrypted and padded to whole AES blocks (PKCS#7),
// and the HMAC over everything before it.
constexpr std::size_t SizeBytes = 4;
constexpr std::size_t NumberBytes = 8;
// What the MAC covers ahead of the ciphertext: the size field, the number and the IV.
constexpr std::size_t Signed = SizeBytes + NumberBytes + steps::AesBlock;
// The least a size field can hold, since padding always adds at least one block.
constexpr std::size_t Smallest = NumberBytes + steps::AesBlock * 2 + steps::ShaDigest;
// Checked on writing and again on reading, so a damaged size cannot make read() allocate beyond
// it.
constexpr std::size_t Largest = std::size_t{1} << 30;
// The part of the log after its end that is mapped into memory, made of
// zeros first, so that a record is one copy: no call to the system for each.
constexpr std::size_t WindowSize = std::size_t{1} << 20;
constexpr std::size_t ZerosSize = std::size_t{64} << 10;

void putLittle(unsigned char* out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t getLittle(const unsigned char* in, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        value |= std::uint64_t{in[i]} << (8 * i);
    return value;
}

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

[[noreturn]] void fail(const std::string& what, int rc) {
    throw DbError(what, rc, sqlite3_errstr(rc));
}

} // namespace

struct SealedLog::File : EngineFile {
    // Just past the last whole record; it moves only after a record is in the file in full.
    std::int64_t end = 0;

    // The AES key in its first KeySize bytes and the HMAC key after it.
    std::string keys;
    steps::Keys* kept = nullptr;
    steps::RandomPool ivs;
    std::vector<unsigned char> record;
    std::vector<unsigned char> padded;
    std::unique_ptr<MappedWindow> window;
    std::int64_t windowAt = 0;
    bool mapping = true; // false once the system could not map the file

    File(const std::string& path, std::string keysIn) : EngineFile(path), keys(std::move(keysIn)) {}
    ~File() {
        close();
        steps::freeKeys(kept);
        steps::wipe(keys.data(), keys.size());
        ivs.clear();
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void close() {
        window.reset();
        EngineFile::close();
    }

    // Whether `size` bytes at the end fit in the mapped window.
    bool fits(std::size_t size) const {
        return window && end >= windowAt &&
               end + static_cast<std::int64_t>(size) <=
                   windowAt + static_cast<std::int64_t>(WindowSize);
    }
    // Maps the stretch of WindowSize that holds the end, once the file
    // holds it: zeros written after the end through the engine's layer,
    // whose faults are this log's. Where that fails the log goes on with a
    // write for each record.
    void mapNext() {
        window.reset();
        if (!mapping)
            return;
        const auto size = static_cast<std::int64_t>(WindowSize);
        // The window starts at the end rounded down to a multiple of WindowSize. For an end of
        // 1,500,000 it spans 1,048,576 to 2,097,152, and zeros fill from 1,500,000 in pieces of at
        // most ZerosSize.
        const std::int64_t at = end / size * size;
        const std::vector<unsigned char> zeros(ZerosSize, 0);
        for (std::int64_t from = end; from < at + size;) {
            const auto part = static_cast<std::size_t>(
                std::min<std::int64_t>(at + size - from, static_cast<std::int64_t>(ZerosSize)));
            if (write(zeros.data(), part, from) != SQLITE_OK)
                return;
            from += static_cast<std::int64_t>(part);
        }
        window = MappedWindow::map(path(), at, WindowSize);
        // A failed map turns mapping off for the rest of this file's life.
        mapping = window != nullptr;
        windowAt = at;
    }

    bool setUpKeys() {
        if (keys.size() != KeyBytes || !steps::ready())
            return false;
        kept = steps::newKeys();
        return kept != nullptr;
    }
    const unsigned char* aesKey() const { return bytesOf(keys); }
    const unsigned char* hmacKey() const { return bytesOf(keys) + steps::KeySize; }
};

SealedLog::SealedLog(std::unique_ptr<File> file) : file_(std::move(file)) {}
SealedLog::~SealedLog() = default;
SealedLog::SealedLog(SealedLog&&) noexcept = default;

std::string SealedLog::newKeys() {
    std::string keys(KeyBytes, '\0');
    if (!steps::ready() || !steps::randomBytes(reinterpret_cast<unsigned char*>(keys.data()),
                                               static_cast<int>(keys.size())))
        throw DbError("The system gave no random bytes for a key.");
    return keys;
}

SealedLog SealedLog::create(const std::string& path, const std::string& keys,
                            const std::string& what) {
    auto file = std::make_unique<File>(path, keys);
    if (!file->setUpKeys())
        throw DbError(what + " The system's cryptography could not be set up.");
    // SQLITE_OPEN_EXCLUSIVE makes the open fail when something already lies at the path.
    const int rc = file->open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE |
                              SQLITE_OPEN_SUBJOURNAL);
    if (rc != SQLITE_OK)
        fail(what, rc);
    if (const int written = file->write(Magic, sizeof Magic, 0); written != SQLITE_OK)
        fail(what, written);
    // No window is mapped yet, so the first append writes its record and then maps.
    file->end = HeaderBytes;
    return SealedLog(std::move(file));
}

bool SealedLog::exists(const std::string& path) {
    std::error_code ec;
    // symlink_status counts a link itself, even one whose target is gone; an error reads as
    // nothing there.
    return std::filesystem::exists(std::filesystem::symlink_status(pathOf(path), ec));
}

bool SealedLog::remove(const std::string& path) {
    File file(path, {});
    const int rc = file.remove();
    // A failed remove still counts as done when nothing remains at the path.
    return rc == SQLITE_OK || !exists(path);
}

void SealedLog::append(std::int64_t number, std::string_view bytes, const std::string& what) {
    if (!file_ || !file_->isOpen())
        throw DbError(what + " It was closed already.");
    File& f = *file_;
    // Padding is always 1 to AesBlock bytes: with AES's 16-byte block, 20 bytes get 12 bytes of
    // value 12 (32 sealed), and 32 bytes get a whole extra block.
    const std::size_t pad = steps::AesBlock - bytes.size() % steps::AesBlock;
    const std::size_t sealed = bytes.size() + pad;
    // The size field counts everything after itself: the number, the IV, the ciphertext and the
    // MAC.
    const std::size_t size = NumberBytes + steps::AesBlock + sealed + steps::ShaDigest;
    if (size > Largest)
        throw DbError(what + " A record is too large to keep.");
    f.padded.resize(sealed);
    std::memcpy(f.padded.data(), bytes.data(), bytes.size());
    std::memset(f.padded.data() + bytes.size(), static_cast<int>(pad), pad);
    // Made in the mapped pages themselves where it fits; a record left
    // unfinished there is no record, and the next one is made over it.
    const std::size_t whole = SizeBytes + size;
    // The whole record, its size field included, must lie inside the window.
    const bool inPlace = f.fits(whole);
    if (!inPlace)
        f.record.resize(whole);
    unsigned char* out = inPlace ? f.window->data() + (f.end - f.windowAt) : f.record.data();
    putLittle(out, size, SizeBytes);
    putLittle(out + SizeBytes, static_cast<std::uint64_t>(number), NumberBytes);
    unsigned char* iv = out + SizeBytes + NumberBytes;
    unsigned char* body = iv + steps::AesBlock;
    // Each step runs only if the one before it succeeded: the IV comes from the pool, the
    // ciphertext goes right after it, and the MAC right after the ciphertext.
    const bool done =
        f.ivs.take(iv, steps::AesBlock) &&
        steps::aes256Cbc(*f.kept, true, f.aesKey(), iv, f.padded.data(), static_cast<int>(sealed),
                         body) &&
        steps::hmacSha1(*f.kept, f.hmacKey(), steps::KeySize, out, static_cast<int>(Signed), body,
                        static_cast<int>(sealed), body + sealed);
    // The plaintext copy is overwritten whether or not the steps succeeded.
    steps::wipe(f.padded.data(), f.padded.size());
    if (!done)
        throw DbError(what + " The system's cryptography failed.");
    if (inPlace) {
        // On failure end stays put, and a record left unfinished over the zeros fails its size or
        // MAC check on reading.
        f.end += static_cast<std::int64_t>(whole);
        return;
    }
    // The record crosses the window's end, or nothing is mapped, so the mapping is dropped before
    // writing through the file layer.
    f.window.reset();
    if (const int rc = f.write(out, whole, f.end); rc != SQLITE_OK)
        fail(what, rc);
    f.end += static_cast<std::int64_t>(whole);
    // Maps the window that now holds the end, so the records that follow can be sealed in place.
    f.mapNext();
}

void SealedLog::close() {
    if (file_)
        file_->close();
}

void SealedLog::read(const std::string& path, const std::string& keys, const Take& take,
                     const std::string& what) {
    File f(path, keys);
    // Keys of the wrong length, or no cryptography, read as an empty log: nothing is handed to
    // take and nothing is thrown.
    if (!f.setUpKeys())
        return;
    if (const int rc = f.open(SQLITE_OPEN_READONLY | SQLITE_OPEN_SUBJOURNAL); rc != SQLITE_OK)
        fail(what, rc);
    const auto get = [&](std::vector<unsigned char>& into, std::size_t size, std::int64_t at) {
        into.resize(size);
        const int rc = f.read(into.data(), size, at);
        if (rc == SQLITE_IOERR_SHORT_READ) // past the end
            return false;
        if (rc != SQLITE_OK)
            fail(what, rc);
        return true;
    };
    std::vector<unsigned char> head;
    // A file too short for the header, or with a different header, also reads as empty.
    if (!get(head, sizeof Magic, 0) || std::memcmp(head.data(), Magic, sizeof Magic) != 0)
        return;
    std::vector<unsigned char> record;
    std::vector<unsigned char> plain;
    unsigned char mac[steps::ShaDigest];
    std::int64_t at = HeaderBytes;
    while (get(head, SizeBytes, at)) {
        const std::size_t size = getLittle(head.data(), SizeBytes);
        // A size out of range, a ciphertext that is not whole blocks, or a record running past the
        // file's end ends the log; the zeros past the end give a size of 0 and end it here.
        if (size < Smallest || size > Largest ||
            (size - NumberBytes - steps::AesBlock - steps::ShaDigest) % steps::AesBlock != 0 ||
            !get(record, SizeBytes + size, at))
            return;
        const unsigned char* out = record.data();
        const std::size_t sealed = size - NumberBytes - steps::AesBlock - steps::ShaDigest;
        const unsigned char* iv = out + SizeBytes + NumberBytes;
        const unsigned char* body = iv + steps::AesBlock;
        plain.resize(sealed);
        // The MAC is checked before anything is decrypted.
        if (!steps::hmacSha1(*f.kept, f.hmacKey(), steps::KeySize, out, static_cast<int>(Signed),
                             body, static_cast<int>(sealed), mac) ||
            std::memcmp(mac, body + sealed, sizeof mac) != 0 ||
            !steps::aes256Cbc(*f.kept, false, f.aesKey(), iv, body, static_cast<int>(sealed),
                              plain.data()))
            return;
        // Only the last byte is checked against the padding range.
        const std::size_t pad = plain.back();
        if (pad == 0 || pad > steps::AesBlock)
            return;
        const auto number = static_cast<std::int64_t>(getLittle(out + SizeBytes, NumberBytes));
        // The view points into `plain`, which is overwritten as soon as take returns, so take must
        // copy whatever it keeps.
        const bool more = take(
            number, std::string_view(reinterpret_cast<const char*>(plain.data()), sealed - pad));
        steps::wipe(plain.data(), plain.size());
        if (!more)
            return;
        at += static_cast<std::int64_t>(SizeBytes + size);
    }
}

} // namespace db
