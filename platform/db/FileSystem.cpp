#include "platform/db/FileSystem.h"

#include "platform/db/DbError.h"
#include "platform/db/Path.h"
#include "platform/db/Sqlite.h"
#include "platform/db/Text.h"
#include "platform/db/Waiting.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

// What every system does alike. What each does its own way (locks, syncing,
// free space, making files) is in FileSystemPosix.cpp and
// FileSystemWindows.cpp, one of which the build takes.

namespace fs = std::filesystem;

namespace db {

std::string folderOf(const std::string& path) {
    const fs::path parent = pathOf(path).parent_path();
    return parent.empty() ? std::string(".") : textOf(parent);
}

std::uintmax_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(pathOf(path), ec);
    return ec ? 0 : size;
}

void requireExists(const std::string& path, const std::string& what) {
    std::error_code ec;
    const auto status = fs::status(pathOf(path), ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        const std::string why = ec == std::errc::permission_denied
                                    ? " cannot be reached: a folder on its way may not be opened."
                                    : " cannot be reached.";
        throw DbError(what + " " + inQuotes(path) + why, SQLITE_CANTOPEN, ec.message());
    }
    if (!fs::exists(status))
        throw DbError(what + " " + inQuotes(path) + " does not exist.", SQLITE_CANTOPEN);
}

std::optional<std::string> readLine(const std::string& path) {
    std::ifstream in(pathOf(path));
    if (!in) {
        // A file that is there but cannot be read is not a missing one.
        std::error_code ec;
        const bool there = fs::exists(fs::symlink_status(pathOf(path), ec));
        if (there || (ec && ec != std::errc::no_such_file_or_directory))
            return std::string();
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    return line;
}

namespace {

std::string fileKey(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(pathOf(path), ec);
    return textOf(ec ? fs::absolute(pathOf(path)).lexically_normal() : canonical);
}

// The read locks this process holds, by file; never destroyed, as a lock
// kept in a static may go after every other static.
struct HeldLocks {
    std::mutex mutex;
    std::multimap<std::string, ReadLock*> locks;
};
HeldLocks& heldLocks() {
    static HeldLocks* const instance = new HeldLocks;
    return *instance;
}

} // namespace

ReadLock::ReadLock(const std::string& path, int budgetMs) : key_(fileKey(path)) {
    // A file that cannot be opened gets no lock; opening it reports why.
    if (!openFile(path))
        return;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    while (!tryLock()) {
        if (!keepWaiting(WaitReason::FileInUse)) {
            release();
            throw Cancelled();
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            release();
            throw DbError("Cannot read the database file " + inQuotes(path) + "." +
                              hintFor(SQLITE_BUSY),
                          SQLITE_BUSY, sqlite3_errstr(SQLITE_BUSY));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard guard(heldLocks().mutex);
    heldLocks().locks.emplace(key_, this);
}

ReadLock::~ReadLock() {
    std::lock_guard guard(heldLocks().mutex);
    auto [first, last] = heldLocks().locks.equal_range(key_);
    for (auto it = first; it != last; ++it)
        if (it->second == this) {
            heldLocks().locks.erase(it);
            break;
        }
    release();
}

void ReadLock::releaseAll(const std::string& path) {
    std::lock_guard guard(heldLocks().mutex);
    auto [first, last] = heldLocks().locks.equal_range(fileKey(path));
    for (auto it = first; it != last; ++it)
        it->second->release();
}

} // namespace db
