// The file system on POSIX systems: fcntl locks, statvfs, fsync of a folder.

#include "platform/db/DbError.h"
#include "platform/db/FileSystem.h"
#include "platform/db/Sqlite.h"
#include "platform/db/Text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace db {

namespace {

constexpr std::uintmax_t NearlyFullBytes = 1024 * 1024;

// The engine's locking bytes on POSIX systems (os_unix.c): a reader holds a
// read lock on the shared range, a writer about to write the file a write
// lock on all of it, and one waiting for readers to go the pending byte.
constexpr off_t PendingByte = 0x40000000;
constexpr off_t SharedFirst = PendingByte + 2;
constexpr off_t SharedSize = 510;

int codeFor(int err) {
    return err == ENOSPC || err == EDQUOT ? SQLITE_FULL : SQLITE_IOERR;
}

[[noreturn]] void failOn(const std::string& what, int err) {
    const int code = codeFor(err);
    throw DbError(what + hintFor(code), code, std::system_category().message(err));
}

// 0 once the folder's entries are on the disk, else the system's error.
int syncFolderOf(const std::string& path) {
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

bool lockRange(int fd, short type, off_t start, off_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
#ifdef F_OFD_SETLK
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return true;
    if (errno != EINVAL)
        return false;
#endif
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

} // namespace

int codeFor(const std::error_code& error) {
    return error.category() == std::generic_category() || error.category() == std::system_category()
               ? codeFor(error.value())
               : SQLITE_IOERR;
}

bool mayWrite(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

bool diskNearlyFull(const std::string& path) {
    struct statvfs stats {};
    if (path.empty() || ::statvfs(folderOf(path).c_str(), &stats) != 0)
        return false;
    // Blocks kept for root count only for root.
    const auto blocks = ::geteuid() == 0 ? stats.f_bfree : stats.f_bavail;
    return static_cast<std::uintmax_t>(blocks) * stats.f_frsize < NearlyFullBytes;
}

void writeDurably(const std::string& path, const std::string& text) {
    const std::string what = "Cannot write the file " + inQuotes(path) + ".";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        failOn(what, errno);
    // A write that stores less than it was given leaves errno as it was: it
    // means the disk is full.
    const ssize_t written = ::write(fd, text.data(), text.size());
    int error = 0;
    if (written < 0)
        error = errno;
    else if (static_cast<std::size_t>(written) != text.size())
        error = ENOSPC;
    else if (::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    // The file is of no use unless its name survives a crash too.
    if (error == 0)
        error = syncFolderOf(path);
    if (error != 0) {
        ::unlink(path.c_str());
        failOn(what, error);
    }
}

bool removeDurably(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        return errno == ENOENT;
    // Gone now; should the removal not survive a crash, what comes back is
    // taken in as a crash's leftover.
    (void)syncFolderOf(path);
    return true;
}

bool createNewFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int err = errno;
        if (err == EEXIST)
            return false;
        throw DbError("Cannot create the file " + inQuotes(path) + ".", 0,
                      std::system_category().message(err));
    }
    ::close(fd);
    return true;
}

bool isReadableFile(const std::string& path) {
    // Opened without blocking, so a named pipe cannot hold the program up;
    // the type is checked on what was opened, not on the name a second time.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool file = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return file;
}

bool sameFile(const std::string& first, const std::string& second) {
    struct stat a {
    }, b{};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string pathIdentity(std::string path) {
    return path;
}

std::tm localTimeOf(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

std::string makePrivateFolder(const std::string& parent, const std::string& prefix) {
    std::string pattern =
        (parent.empty() || parent.back() == '/' ? parent : parent + "/") + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        const int err = errno;
        throw DbError("Cannot make a folder in " + inQuotes(parent) + "." + hintFor(codeFor(err)),
                      codeFor(err), std::system_category().message(err));
    }
    return pattern;
}

bool ReadLock::openFile(const std::string& path) {
    file_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return file_ >= 0;
}

void ReadLock::release() {
    if (file_ >= 0)
        ::close(static_cast<int>(file_));
    file_ = -1;
}

// As the engine does: no new reader while a writer waits for the pending
// byte, then a read lock on the shared range.
bool ReadLock::tryLock() {
    const int fd = static_cast<int>(file_);
    if (!lockRange(fd, F_RDLCK, PendingByte, 1))
        return false;
    const bool shared = lockRange(fd, F_RDLCK, SharedFirst, SharedSize);
    lockRange(fd, F_UNLCK, PendingByte, 1);
    return shared;
}

std::unique_ptr<MappedWindow> MappedWindow::map(const std::string& path, std::int64_t offset,
                                                std::size_t size) {
    std::unique_ptr<MappedWindow> window(new MappedWindow);
    window->file_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (window->file_ < 0)
        return nullptr;
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED,
                        static_cast<int>(window->file_), static_cast<off_t>(offset));
    if (data == MAP_FAILED)
        return nullptr;
    window->data_ = static_cast<unsigned char*>(data);
    window->size_ = size;
    return window;
}

MappedWindow::~MappedWindow() {
    if (data_)
        ::munmap(data_, size_);
    if (file_ >= 0)
        ::close(static_cast<int>(file_));
}

} // namespace db
