// The file system on Windows: LockFileEx, GetDiskFreeSpaceEx, FlushFileBuffers.
// Paths arrive as UTF-8 and reach the system as wide characters.

#include "platform/db/DbError.h"
#include "platform/db/FileSystem.h"
#include "platform/db/Path.h"
#include "platform/db/Sqlite.h"
#include "platform/db/Text.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <system_error>
#include <windows.h>

namespace db {

namespace {

constexpr ULONGLONG NearlyFullBytes = 1024 * 1024;

// The engine's locking bytes in its Windows layer (os_win.c), where they are
// where its POSIX layer has them: a reader takes the pending byte for itself
// a moment, then a shared lock on the shared range.
constexpr DWORD PendingByte = 0x40000000;
constexpr DWORD SharedFirst = PendingByte + 2;
constexpr DWORD SharedSize = 510;

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring wide(const std::string& path) {
    return pathOf(path).wstring();
}

HANDLE handleOf(std::intptr_t file) {
    return reinterpret_cast<HANDLE>(file);
}

int codeFor(DWORD err) {
    return err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL || err == ERROR_NOT_ENOUGH_QUOTA
               ? SQLITE_FULL
               : SQLITE_IOERR;
}

std::string reasonFor(DWORD err) {
    return std::system_category().message(static_cast<int>(err));
}

[[noreturn]] void failOn(const std::string& what, DWORD err) {
    const int code = codeFor(err);
    throw DbError(what + hintFor(code), code, reasonFor(err));
}

bool lockRange(HANDLE file, DWORD flags, DWORD start, DWORD length) {
    OVERLAPPED at{};
    at.Offset = start;
    return LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0, &at) != 0;
}

void unlockRange(HANDLE file, DWORD start, DWORD length) {
    OVERLAPPED at{};
    at.Offset = start;
    UnlockFileEx(file, 0, length, 0, &at);
}

} // namespace

int codeFor(const std::error_code& error) {
    if (error == std::errc::no_space_on_device)
        return SQLITE_FULL;
    return error.category() == std::system_category() ? codeFor(static_cast<DWORD>(error.value()))
                                                      : SQLITE_IOERR;
}

bool mayWrite(const std::string& path) {
    const std::wstring name = wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!folder && (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    // What the file's or folder's security grants is only known by asking
    // for it: to write the file, or to add files to the folder.
    const HANDLE handle =
        CreateFileW(name.c_str(), folder ? FILE_ADD_FILE : FILE_WRITE_DATA, ShareAll, nullptr,
                    OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        // A program that keeps others from writing the file while it has it
        // open makes it busy, not read-only: the engine says so.
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(handle);
    return true;
}

bool diskNearlyFull(const std::string& path) {
    ULARGE_INTEGER available{};
    if (path.empty() ||
        !GetDiskFreeSpaceExW(wide(folderOf(path)).c_str(), &available, nullptr, nullptr))
        return false;
    // What is left to this user, after quotas.
    return available.QuadPart < NearlyFullBytes;
}

void writeDurably(const std::string& path, const std::string& text) {
    const std::string what = "Cannot write the file " + inQuotes(path) + ".";
    const std::wstring name = wide(path);
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        failOn(what, GetLastError());
    DWORD written = 0;
    DWORD error = 0;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        error = GetLastError();
    else if (written != text.size())
        error = ERROR_DISK_FULL;
    else if (!FlushFileBuffers(file))
        error = GetLastError();
    CloseHandle(file);
    // The folder's entry needs no flush of its own: NTFS journals it, and
    // the engine's Windows layer does not sync folders either.
    if (error != 0) {
        DeleteFileW(name.c_str());
        failOn(what, error);
    }
}

bool removeDurably(const std::string& path) {
    if (DeleteFileW(wide(path).c_str()))
        return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool createNewFile(const std::string& path) {
    const std::wstring name = wide(path);
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder of that name refuses the file as "access denied".
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
            GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES)
            return false;
        throw DbError("Cannot create the file " + inQuotes(path) + ".", 0, reasonFor(error));
    }
    CloseHandle(file);
    return true;
}

bool isReadableFile(const std::string& path) {
    // A folder is not opened without FILE_FLAG_BACKUP_SEMANTICS; a device or
    // a pipe is told apart by its type.
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, ShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool plain = GetFileType(file) == FILE_TYPE_DISK;
    CloseHandle(file);
    return plain;
}

bool sameFile(const std::string& first, const std::string& second) {
    const auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        const HANDLE file = CreateFileW(wide(path).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        const bool known = GetFileInformationByHandle(file, &info) != 0;
        CloseHandle(file);
        return known;
    };
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    return identify(first, a) && identify(second, b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

std::string pathIdentity(std::string path) {
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return path;
}

std::tm localTimeOf(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_s(&local, &seconds);
    return local;
}

std::string makePrivateFolder(const std::string& parent, const std::string& prefix) {
    // The user's temporary folder is the user's own: a folder made in it
    // takes its permissions.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i)
            name += letters[pick(random)];
        const std::string folder = textOf(pathOf(parent) / pathOf(name));
        if (CreateDirectoryW(wide(folder).c_str(), nullptr))
            return folder;
        error = GetLastError();
    }
    throw DbError("Cannot make a folder in " + inQuotes(parent) + "." + hintFor(codeFor(error)),
                  codeFor(error), reasonFor(error));
}

bool ReadLock::openFile(const std::string& path) {
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, ShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    file_ = file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(file);
    return file_ != -1;
}

void ReadLock::release() {
    if (file_ != -1)
        CloseHandle(handleOf(file_));
    file_ = -1;
}

// As the engine does: the pending byte for a moment, so that no new reader
// comes while a writer waits for it, then a shared lock on the shared range.
// Locks belong to the handle, so the engine's own handles keep theirs.
bool ReadLock::tryLock() {
    const HANDLE file = handleOf(file_);
    if (!lockRange(file, LOCKFILE_EXCLUSIVE_LOCK, PendingByte, 1))
        return false;
    const bool shared = lockRange(file, 0, SharedFirst, SharedSize);
    unlockRange(file, PendingByte, 1);
    return shared;
}

std::unique_ptr<MappedWindow> MappedWindow::map(const std::string& path, std::int64_t offset,
                                                std::size_t size) {
    std::unique_ptr<MappedWindow> window(new MappedWindow);
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    window->file_ = reinterpret_cast<std::intptr_t>(file);
    const auto end = static_cast<std::uint64_t>(offset) + size;
    const HANDLE mapping =
        CreateFileMappingW(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(end >> 32),
                           static_cast<DWORD>(end & 0xffffffffu), nullptr);
    if (!mapping)
        return nullptr;
    window->mapping_ = reinterpret_cast<std::intptr_t>(mapping);
    void* data = MapViewOfFile(mapping, FILE_MAP_WRITE, static_cast<DWORD>(offset >> 32),
                               static_cast<DWORD>(offset & 0xffffffff), size);
    if (!data)
        return nullptr;
    window->data_ = static_cast<unsigned char*>(data);
    window->size_ = size;
    return window;
}

MappedWindow::~MappedWindow() {
    if (data_)
        UnmapViewOfFile(data_);
    if (mapping_ != -1)
        CloseHandle(handleOf(mapping_));
    if (file_ != -1)
        CloseHandle(handleOf(file_));
}

} // namespace db
