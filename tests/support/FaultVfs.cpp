/*
 * Puts a file-system layer named "faults" in front of the engine's default one and registers it as
 * the new default, so tests can make chosen file operations fail. Each open, read, write, sync,
 * truncate, lock and delete passes through decide. While armed, decide counts operations on files
 * whose names start with the armed prefix, and fails the nth one of the chosen kind (or each later
 * one too, if persistent) with a given or usual code, or runs an action in its place. All other
 * calls go straight to the layer below. install must run before a connection uses the layer. arm
 * and disarm control one mutex-guarded State that all files share.
 */
#include "tests/support/FaultVfs.h"

#include "platform/db/Connection.h"
#include "platform/db/Sqlite.h"

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace testing_support {

namespace {

// Shared by every file of the layer. Each field is read and written only while mutex is held.
struct State {
    std::mutex mutex;
    bool armed = false;
    std::string prefix;
    Fault fault;
    // One count per IoOp kind, indexed by the enum's value.
    IoCounts counts{};
    // How many operations the fault has hit, including any for which an action ran instead.
    long failed = 0;
};
State& state() {
    // Allocated on the heap and never deleted, so the state stays usable during static
    // destruction.
    static State* const instance = new State;
    return *instance;
}

// The code an operation fails with when the fault names none. Open fails as cannot-open, and each
// other kind fails with its own I/O error.
int usualCode(IoOp op) {
    switch (op) {
    case IoOp::Open:
        return SQLITE_CANTOPEN;
    case IoOp::Read:
        return SQLITE_IOERR_READ;
    case IoOp::Write:
        return SQLITE_IOERR_WRITE;
    case IoOp::Sync:
        return SQLITE_IOERR_FSYNC;
    case IoOp::Truncate:
        return SQLITE_IOERR_TRUNCATE;
    case IoOp::Lock:
        return SQLITE_IOERR_LOCK;
    case IoOp::Delete:
        return SQLITE_IOERR_DELETE;
    }
    return SQLITE_IOERR;
}

// SQLITE_OK to pass the operation through, else the result it fails with.
int decide(IoOp op, const char* name) {
    State& s = state();
    std::function<void()> action;
    {
        std::lock_guard lock(s.mutex);
        // Nothing is counted while the layer is disarmed, nor for a null name or a name without
        // the prefix.
        if (!s.armed || !name || std::strncmp(name, s.prefix.c_str(), s.prefix.size()) != 0)
            return SQLITE_OK;
        // The count goes up before the fault is checked, so counts covers each matching call,
        // whether or not it fails.
        const long n = ++s.counts[static_cast<std::size_t>(op)];
        const Fault& f = s.fault;
        // Example with nth 3 on Write: writes 1 and 2 pass and write 3 fails. Writes 4 and later
        // fail too only when persistent. An nth of zero or less never fails.
        if (f.nth <= 0 || f.op != op || n < f.nth || (n > f.nth && !f.persistent))
            return SQLITE_OK;
        ++s.failed;
        // With no action, the failure is the fault's own code, or the usual code for the operation
        // when that code is zero.
        if (!f.action)
            return f.code ? f.code : usualCode(op);
        // With an action and persistent set, later matches add to failed but pass untouched. Only
        // the nth match runs the action.
        if (n > f.nth)
            return SQLITE_OK;
        action = f.action;
    }
    // The action runs after the lock is released, so it can call FaultVfs again without blocking
    // on the mutex. The operation itself then goes ahead.
    action();
    return SQLITE_OK;
}

// A file of the layer: the default file system's own file lies right
// behind it, in the memory the engine gives for both.
struct File {
    // base must come first, because the engine holds the File through its sqlite3_file and self
    // casts that pointer back.
    sqlite3_file base;
    // Points just past this File, into the same block of memory, where the real file lives.
    sqlite3_file* real;
    const char* name; // the engine keeps it unchanged until the file is closed
};

File& self(sqlite3_file* file) {
    return *reinterpret_cast<File*>(file);
}
sqlite3_file* real(sqlite3_file* file) {
    return self(file).real;
}

int fileClose(sqlite3_file* file) {
    const int rc = real(file)->pMethods->xClose(real(file));
    file->pMethods = nullptr;
    return rc;
}
int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    // A failing decision returns its code without touching the real file.
    if (const int rc = decide(IoOp::Read, self(file).name))
        return rc;
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    if (const int rc = decide(IoOp::Write, self(file).name))
        return rc;
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    if (const int rc = decide(IoOp::Truncate, self(file).name))
        return rc;
    return real(file)->pMethods->xTruncate(real(file), size);
}
int fileSync(sqlite3_file* file, int flags) {
    if (const int rc = decide(IoOp::Sync, self(file).name))
        return rc;
    return real(file)->pMethods->xSync(real(file), flags);
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    // Size, unlock, the reserved-lock check, file control and the shared-memory and fetch calls
    // below pass straight through and are never counted or failed.
    return real(file)->pMethods->xFileSize(real(file), size);
}
int fileLock(sqlite3_file* file, int level) {
    if (const int rc = decide(IoOp::Lock, self(file).name))
        return rc;
    return real(file)->pMethods->xLock(real(file), level);
}
int fileUnlock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xUnlock(real(file), level);
}
int fileCheckReservedLock(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int fileControl(sqlite3_file* file, int op, void* arg) {
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int fileSectorSize(sqlite3_file* file) {
    return real(file)->pMethods->xSectorSize(real(file));
}
int fileDeviceCharacteristics(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* file) {
    real(file)->pMethods->xShmBarrier(real(file));
}
int fileShmUnmap(sqlite3_file* file, int deleteFlag) {
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}
int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return real(file)->pMethods->xUnfetch(real(file), offset, page);
}

// The methods of a file, for the version of the real file's methods: the
// engine calls the newer ones only where the version offers them.
const sqlite3_io_methods* methodsFor(int version) {
    // One table for each method version from 1 to 3. Version 1 leaves the shared-memory and fetch
    // entries null, and version 2 fills in shared memory only.
    static const sqlite3_io_methods all[3] = {
        {1, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock,
         fileCheckReservedLock, fileControl, fileSectorSize, fileDeviceCharacteristics, nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr},
        {2, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock,
         fileCheckReservedLock, fileControl, fileSectorSize, fileDeviceCharacteristics, fileShmMap,
         fileShmLock, fileShmBarrier, fileShmUnmap, nullptr, nullptr},
        {3, fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize, fileLock, fileUnlock,
         fileCheckReservedLock, fileControl, fileSectorSize, fileDeviceCharacteristics, fileShmMap,
         fileShmLock, fileShmBarrier, fileShmUnmap, fileFetch, fileUnfetch},
    };
    // Versions below 1 use the first table and versions above 3 the last. For example, iVersion 2
    // picks index 1.
    return &all[version < 1 ? 0 : version > 3 ? 2 : version - 1];
}

sqlite3_vfs* below(sqlite3_vfs* vfs) {
    // install stores the wrapped default file system in pAppData.
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    File& shim = self(file);
    // pMethods is cleared first, so a failed open leaves no methods for the engine to call close
    // on.
    shim.base.pMethods = nullptr;
    if (const int rc = decide(IoOp::Open, name))
        return rc;
    // The real file takes the bytes after the File, the room that install adds to szOsFile.
    shim.real = reinterpret_cast<sqlite3_file*>(&shim + 1);
    shim.name = name;
    const int rc = below(vfs)->xOpen(below(vfs), name, shim.real, flags, outFlags);
    // Methods are set whenever the real open set its own, even if it returned an error, so a later
    // close still reaches the real file. The table's version follows the real file's.
    if (shim.real->pMethods)
        shim.base.pMethods = methodsFor(shim.real->pMethods->iVersion);
    return rc;
}
int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    // A failed delete leaves the file where it is.
    if (const int rc = decide(IoOp::Delete, name))
        return rc;
    return below(vfs)->xDelete(below(vfs), name, syncDir);
}
int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return below(vfs)->xAccess(below(vfs), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return below(vfs)->xFullPathname(below(vfs), name, size, out);
}
void* vfsDlOpen(sqlite3_vfs* vfs, const char* name) {
    return below(vfs)->xDlOpen(below(vfs), name);
}
void vfsDlError(sqlite3_vfs* vfs, int size, char* out) {
    below(vfs)->xDlError(below(vfs), size, out);
}
void (*vfsDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return below(vfs)->xDlSym(below(vfs), handle, symbol);
}
void vfsDlClose(sqlite3_vfs* vfs, void* handle) {
    below(vfs)->xDlClose(below(vfs), handle);
}
int vfsRandomness(sqlite3_vfs* vfs, int size, char* out) {
    return below(vfs)->xRandomness(below(vfs), size, out);
}
int vfsSleep(sqlite3_vfs* vfs, int microseconds) {
    return below(vfs)->xSleep(below(vfs), microseconds);
}
int vfsCurrentTime(sqlite3_vfs* vfs, double* out) {
    return below(vfs)->xCurrentTime(below(vfs), out);
}
int vfsGetLastError(sqlite3_vfs* vfs, int size, char* out) {
    return below(vfs)->xGetLastError(below(vfs), size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return below(vfs)->xCurrentTimeInt64(below(vfs), out);
}
int vfsSetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
    return below(vfs)->xSetSystemCall(below(vfs), name, call);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs* vfs, const char* name) {
    return below(vfs)->xGetSystemCall(below(vfs), name);
}
const char* vfsNextSystemCall(sqlite3_vfs* vfs, const char* name) {
    return below(vfs)->xNextSystemCall(below(vfs), name);
}

} // namespace

const char* nameOf(IoOp op) {
    // Indexed by IoOp value, so the order of the names must match the order of the enum.
    static const char* const names[IoOpCount] = {"open",     "read", "write", "sync",
                                                 "truncate", "lock", "delete"};
    return names[static_cast<std::size_t>(op)];
}

void FaultVfs::install() {
    static std::once_flag once;
    // The setup runs only on the first call. If it throws, call_once counts that call as not done,
    // and a later call runs the setup again.
    std::call_once(once, [] {
        // The engine set up as the program sets it up, before its first use.
        db::prepareEngine();
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        // The layer forwards version 3 calls such as the system-call hooks and the Int64 time, so
        // the default must offer them.
        if (!real || real->iVersion < 3)
            throw std::runtime_error("the engine's default file system is not one to wrap");
        // Static, so the registered struct outlives every connection; the engine keeps a pointer
        // to it.
        static sqlite3_vfs shim{};
        shim.iVersion = 3;
        // Each open file needs room for the File header, followed by the real file.
        shim.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
        shim.mxPathname = real->mxPathname;
        shim.zName = "faults";
        shim.pAppData = real;
        shim.xOpen = vfsOpen;
        shim.xDelete = vfsDelete;
        shim.xAccess = vfsAccess;
        shim.xFullPathname = vfsFullPathname;
        shim.xDlOpen = vfsDlOpen;
        shim.xDlError = vfsDlError;
        shim.xDlSym = vfsDlSym;
        shim.xDlClose = vfsDlClose;
        shim.xRandomness = vfsRandomness;
        shim.xSleep = vfsSleep;
        shim.xCurrentTime = vfsCurrentTime;
        shim.xGetLastError = vfsGetLastError;
        shim.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        shim.xSetSystemCall = vfsSetSystemCall;
        shim.xGetSystemCall = vfsGetSystemCall;
        shim.xNextSystemCall = vfsNextSystemCall;
        // The second argument 1 registers the layer as the default, so connections that name no
        // layer go through it.
        if (sqlite3_vfs_register(&shim, 1) != SQLITE_OK)
            throw std::runtime_error("the fault layer could not be registered");
    });
}

void FaultVfs::arm(const std::string& prefix, const Fault& fault) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.armed = true;
    s.prefix = prefix;
    s.fault = fault;
    // Arming replaces the prefix and fault and sets counts and failed back to zero.
    s.counts = {};
    s.failed = 0;
}

void FaultVfs::disarm() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Disarming leaves counts and failed in place to be read afterwards; only arm clears them.
    s.armed = false;
}

IoCounts FaultVfs::counts() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Returns a copy taken while the lock is held.
    return s.counts;
}

long FaultVfs::failed() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.failed;
}

} // namespace testing_support
