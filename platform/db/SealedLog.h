#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace db {

// A file of records appended one after another, each encrypted (AES-256 in
// CBC mode, a fresh random IV) and signed (HMAC-SHA1 over the record, its
// IV and its number) with keys of its own. The file is made and grown
// through the engine's own file layer, so that it goes wherever the engine's
// files go, with the same faults; a record is sealed straight into the
// stretch of it that is mapped into memory, or written in one write where it
// falls across a stretch or the file cannot be mapped. A record is in the
// file once append() returns:
// a program killed later leaves it there, as the engine leaves a committed
// transaction in its WAL. Nothing is synced: the file is read back by a
// program that stopped before taking it in, as a WAL is.
//
// The keys are random and kept elsewhere, in the encrypted file the log
// belongs to: without them the log reads as nothing.
class SealedLog {
public:
    // An AES-256 key, then an HMAC key.
    static constexpr std::size_t KeyBytes = 64;
    // New random keys.
    static std::string newKeys();

    // Makes the log at `path`, which must not exist; a DbError saying
    // `what` when it cannot be made.
    static SealedLog create(const std::string& path, const std::string& keys,
                            const std::string& what);
    // Whether anything lies at `path`.
    static bool exists(const std::string& path);
    // Reads the records of the log at `path` in order, handing each to
    // `take` with its number, and stops at the first one that is not whole
    // or not signed with `keys` (where a program stopped while writing it,
    // or the log is another file's), or when `take` returns false. A
    // DbError saying `what` when the file cannot be read.
    using Take = std::function<bool(std::int64_t number, std::string_view bytes)>;
    static void read(const std::string& path, const std::string& keys, const Take& take,
                     const std::string& what);
    // Deletes the log; false when it is still there.
    static bool remove(const std::string& path);

    ~SealedLog();
    SealedLog(SealedLog&&) noexcept;
    SealedLog& operator=(SealedLog&&) = delete;
    SealedLog(const SealedLog&) = delete;

    // Appends a record; a DbError saying `what` when it could not be
    // written whole (a record partly written reads as the end of the log).
    void append(std::int64_t number, std::string_view bytes, const std::string& what);
    // Closes the file; appending is refused after it. Closing twice is
    // harmless.
    void close();

private:
    struct File;
    explicit SealedLog(std::unique_ptr<File> file);
    std::unique_ptr<File> file_;
};

} // namespace db
