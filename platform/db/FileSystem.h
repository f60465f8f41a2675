#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace db {

// The folder that holds `path`: its parent, or "." for a bare file name.
std::string folderOf(const std::string& path);

// Whether this process may write the file, or make and remove files in the
// folder, at `path` (the file system's own answer: root may write anything
// that is not on a read-only mount).
bool mayWrite(const std::string& path);

// Whether the file system that holds `path` has less than a megabyte left
// for this process. The engine reports some writes that found no room as
// plain I/O errors; this tells those apart.
bool diskNearlyFull(const std::string& path);

// The engine's result code for a failed file operation: SQLITE_FULL when the
// disk or the user's quota is full, else SQLITE_IOERR.
int codeFor(const std::error_code& error);

// The size of the file at `path`; 0 when there is none.
std::uintmax_t sizeOf(const std::string& path);

// The first line of a small text file; nothing when there is no such file,
// and an empty line when there is one that cannot be read.
std::optional<std::string> readLine(const std::string& path);

// Throws DbError, SQLITE_CANTOPEN, when there is no file or folder at `path`
// ("<what> "PATH" does not exist.", `what` being "The database file", say),
// or when a folder on its way may not be searched, which hides whether there
// is one: that is told as it is, not as a missing file.
void requireExists(const std::string& path, const std::string& what);

// Replaces the file at `path` with `text` and returns only once the file and
// its entry in the folder are on the disk. Throws DbError naming `path`.
void writeDurably(const std::string& path, const std::string& text);

// Removes the file at `path`, if there is one, and returns once the removal
// is on the disk; false when it could not be removed.
bool removeDurably(const std::string& path);

// Makes an empty file at `path`, never over one that is there, even one
// that appears meanwhile. False when something is there already (it is left
// as it is); throws DbError with the system's reason when it cannot be made.
bool createNewFile(const std::string& path);

// Whether `path` is a plain file this process may open to read. A named
// pipe or a device is none, and asking does not wait on one.
bool isReadableFile(const std::string& path);

// Whether the two paths name one file, however they are spelled.
bool sameFile(const std::string& first, const std::string& second);

// The text by which the system tells paths apart: on Windows, whose names
// ignore letter case, the path with its ASCII letters in lower case; else
// the path as it is.
std::string pathIdentity(std::string path);

// The local time of `when`, as the user's clock reads it.
std::tm localTimeOf(std::chrono::system_clock::time_point when);

// Makes a new folder in `parent` that only this user may enter, named
// `prefix` and a few random characters, and returns its path. Throws DbError
// (SQLITE_FULL or SQLITE_IOERR, with the system's reason) when it cannot.
std::string makePrivateFolder(const std::string& parent, const std::string& prefix);

// A read lock on a database file as the engine's own readers take it (the
// engine's byte-range locks, as its POSIX or Windows layer takes them), held
// while the object lives.
// It waits up to `budgetMs` while another program writes the file, then
// throws DbError as for a file in use. The lock belongs to its own open file
// (Linux's open file description locks, Windows' locks of a file handle), not
// to the process: closing the engine's descriptors of the file does not drop
// it, nor does closing it drop the engine's locks. Where the system has no
// such locks, it falls back on the process's own, and is then only for a file
// that no connection of this process holds.
class ReadLock {
public:
    ReadLock(const std::string& path, int budgetMs);
    ~ReadLock();
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

    // Lets go of every ReadLock of this process on the file at `path`, as
    // a connection of the process is about to write it: the locks would
    // keep it out as they keep out other programs.
    static void releaseAll(const std::string& path);

private:
    // What each system does its own way: opening the file for the lock,
    // taking the lock without waiting, closing the file.
    bool openFile(const std::string& path);
    bool tryLock();
    void release();
    std::intptr_t file_ = -1; // a descriptor, or a Windows handle
    std::string key_;         // the file, however its path is spelled
};

// `size` bytes of the file at `path`, from `offset` (a multiple of 64 KB),
// mapped into memory for writing: what is copied there is the file's, for
// other programs at once and after this one is killed, as a write's bytes
// are, with no call to the system for each copy. The file must hold those
// bytes already. Nothing when the system cannot map the file; unmapped when
// the window goes.
class MappedWindow {
public:
    static std::unique_ptr<MappedWindow> map(const std::string& path, std::int64_t offset,
                                             std::size_t size);
    ~MappedWindow();
    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;

    unsigned char* data() const { return data_; }

private:
    MappedWindow() = default;
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::intptr_t file_ = -1;    // a descriptor, or a Windows handle
    std::intptr_t mapping_ = -1; // Windows: the mapping's handle
};

} // namespace db
