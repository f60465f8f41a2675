#include "platform/db/OverlayFile.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/EngineFile.h"
#include "platform/db/FileSystem.h"
#include "platform/db/Sqlite.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace db {

namespace {

// The pieces a copy keeps of what is written to it. A write that covers
// part of a piece takes in the rest of the piece as it reads first.
constexpr std::int64_t PieceBytes = 4096;

// The layer the copies sit on: the engine's own, or whatever was its
// default when the first copy was made.
sqlite3_vfs* below = nullptr;

} // namespace

// What one copy holds: the file it reads, the pieces written to it and where
// they are kept, its size. Every connection to the copy shares it.
struct Overlay {
    Overlay(const std::string& originalPath, const std::string& pagesPath)
        : original(originalPath, below), pages(pagesPath, below) {}

    std::mutex lock;
    EngineFile original;
    EngineFile pages;
    std::int64_t size = 0;
    // Bytes from here on are never the original's: the copy was cut to here
    // once, and what it grows by again is its own.
    std::int64_t originalEnd = 0;
    // For each piece of the copy, where `pages` keeps it, plus one; 0 for a
    // piece never written.
    std::vector<std::uint32_t> kept;
    std::uint32_t pieces = 0;

    std::uint32_t keptAt(std::int64_t piece) const {
        return piece < static_cast<std::int64_t>(kept.size())
                   ? kept[static_cast<std::size_t>(piece)]
                   : 0;
    }

    // Part of one piece, as the copy holds it, however far the copy reaches.
    int readPiece(std::int64_t piece, unsigned char* out, std::int64_t from, std::int64_t count) {
        if (const std::uint32_t at = keptAt(piece))
            return pages.read(out, static_cast<std::size_t>(count), (at - 1) * PieceBytes + from);
        const std::int64_t begin = piece * PieceBytes + from;
        const std::int64_t own = std::clamp<std::int64_t>(originalEnd - begin, 0, count);
        std::memset(out + own, 0, static_cast<std::size_t>(count - own));
        if (own == 0)
            return SQLITE_OK;
        const int rc = original.read(out, static_cast<std::size_t>(own), begin);
        // Zeros past the original's end, as the copy would hold them.
        return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_OK : rc;
    }

    int read(void* out, int amount, std::int64_t offset) {
        const std::lock_guard<std::mutex> held(lock);
        auto* bytes = static_cast<unsigned char*>(out);
        const std::int64_t end = std::min<std::int64_t>(offset + amount, size);
        for (std::int64_t at = offset; at < end;) {
            const std::int64_t piece = at / PieceBytes;
            const std::int64_t from = at - piece * PieceBytes;
            const std::int64_t count = std::min(PieceBytes - from, end - at);
            if (const int rc = readPiece(piece, bytes + (at - offset), from, count);
                rc != SQLITE_OK)
                return rc;
            at += count;
        }
        if (offset + amount <= size)
            return SQLITE_OK;
        const std::int64_t got = std::max<std::int64_t>(end - offset, 0);
        std::memset(bytes + got, 0, static_cast<std::size_t>(amount - got));
        return SQLITE_IOERR_SHORT_READ;
    }

    int keep(std::int64_t piece, const unsigned char* whole) {
        if (piece >= static_cast<std::int64_t>(kept.size()))
            kept.resize(static_cast<std::size_t>(piece) + 1, 0);
        std::uint32_t& at = kept[static_cast<std::size_t>(piece)];
        const std::uint32_t slot = at != 0 ? at : pieces + 1;
        const int rc =
            pages.write(whole, static_cast<std::size_t>(PieceBytes), (slot - 1) * PieceBytes);
        if (rc == SQLITE_OK && at == 0) {
            at = slot;
            ++pieces;
        }
        return rc;
    }

    int write(const void* in, int amount, std::int64_t offset) {
        const std::lock_guard<std::mutex> held(lock);
        const auto* bytes = static_cast<const unsigned char*>(in);
        std::vector<unsigned char> whole;
        for (std::int64_t at = offset; at < offset + amount;) {
            const std::int64_t piece = at / PieceBytes;
            const std::int64_t from = at - piece * PieceBytes;
            const std::int64_t count = std::min(PieceBytes - from, offset + amount - at);
            const unsigned char* source = bytes + (at - offset);
            if (count < PieceBytes) {
                whole.resize(static_cast<std::size_t>(PieceBytes));
                if (const int rc = readPiece(piece, whole.data(), 0, PieceBytes); rc != SQLITE_OK)
                    return rc;
                std::memcpy(whole.data() + from, source, static_cast<std::size_t>(count));
                source = whole.data();
            }
            if (const int rc = keep(piece, source); rc != SQLITE_OK)
                return rc;
            at += count;
        }
        size = std::max<std::int64_t>(size, offset + amount);
        return SQLITE_OK;
    }

    int truncate(std::int64_t to) {
        const std::lock_guard<std::mutex> held(lock);
        originalEnd = std::min(originalEnd, to);
        size = to;
        // What lies past the cut reads as zeros should the copy grow again.
        const std::int64_t piece = to / PieceBytes;
        const std::int64_t from = to - piece * PieceBytes;
        if (from != 0 && keptAt(piece) != 0) {
            std::vector<unsigned char> whole(static_cast<std::size_t>(PieceBytes));
            if (const int rc = readPiece(piece, whole.data(), 0, PieceBytes); rc != SQLITE_OK)
                return rc;
            std::memset(whole.data() + from, 0, static_cast<std::size_t>(PieceBytes - from));
            if (const int rc = keep(piece, whole.data()); rc != SQLITE_OK)
                return rc;
        }
        const std::size_t firstGone = static_cast<std::size_t>(from != 0 ? piece + 1 : piece);
        if (firstGone < kept.size())
            std::fill(kept.begin() + static_cast<std::ptrdiff_t>(firstGone), kept.end(), 0);
        return SQLITE_OK;
    }
};

namespace {

std::mutex registryLock;
std::map<std::string, std::shared_ptr<Overlay>>& registry() {
    static std::map<std::string, std::shared_ptr<Overlay>> copies;
    return copies;
}

// The engine's handle of a copy: the copy's own file (for its locks and the
// index of its WAL) right after it.
struct CopyHandle {
    sqlite3_file base;
    std::shared_ptr<Overlay> overlay;
    sqlite3_file* own() {
        return reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(this) + OwnOffset);
    }
    static const std::size_t OwnOffset;
};
const std::size_t CopyHandle::OwnOffset = (sizeof(CopyHandle) + alignof(std::max_align_t) - 1) /
                                          alignof(std::max_align_t) * alignof(std::max_align_t);

CopyHandle* handleOf(sqlite3_file* file) {
    return reinterpret_cast<CopyHandle*>(file);
}
Overlay& overlayOf(sqlite3_file* file) {
    return *handleOf(file)->overlay;
}
sqlite3_file* ownOf(sqlite3_file* file) {
    return handleOf(file)->own();
}

int copyClose(sqlite3_file* file) {
    sqlite3_file* own = ownOf(file);
    const int rc = own->pMethods ? own->pMethods->xClose(own) : SQLITE_OK;
    handleOf(file)->~CopyHandle();
    return rc;
}
int copyRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    return overlayOf(file).read(out, amount, offset);
}
int copyWrite(sqlite3_file* file, const void* in, int amount, sqlite3_int64 offset) {
    return overlayOf(file).write(in, amount, offset);
}
int copyTruncate(sqlite3_file* file, sqlite3_int64 size) {
    return overlayOf(file).truncate(size);
}
int copySync(sqlite3_file* file, int flags) {
    Overlay& overlay = overlayOf(file);
    return overlay.pages.file()->pMethods->xSync(overlay.pages.file(), flags);
}
int copySize(sqlite3_file* file, sqlite3_int64* size) {
    Overlay& overlay = overlayOf(file);
    const std::lock_guard<std::mutex> held(overlay.lock);
    *size = overlay.size;
    return SQLITE_OK;
}
int copyLock(sqlite3_file* file, int level) {
    return ownOf(file)->pMethods->xLock(ownOf(file), level);
}
int copyUnlock(sqlite3_file* file, int level) {
    return ownOf(file)->pMethods->xUnlock(ownOf(file), level);
}
int copyReserved(sqlite3_file* file, int* out) {
    return ownOf(file)->pMethods->xCheckReservedLock(ownOf(file), out);
}
int copyControl(sqlite3_file* file, int op, void* arg) {
    // The copy's own file stays empty: growing it ahead would write what
    // the copy never needs.
    if (op == SQLITE_FCNTL_SIZE_HINT || op == SQLITE_FCNTL_CHUNK_SIZE)
        return SQLITE_OK;
    return ownOf(file)->pMethods->xFileControl(ownOf(file), op, arg);
}
int copySectorSize(sqlite3_file* file) {
    return ownOf(file)->pMethods->xSectorSize(ownOf(file));
}
int copyCharacteristics(sqlite3_file* file) {
    // Writes that the file system makes atomic would be the copy's own
    // empty file's, not the copy's: the engine keeps its journal instead.
    constexpr int Atomic = SQLITE_IOCAP_ATOMIC | SQLITE_IOCAP_ATOMIC512 | SQLITE_IOCAP_ATOMIC1K |
                           SQLITE_IOCAP_ATOMIC2K | SQLITE_IOCAP_ATOMIC4K | SQLITE_IOCAP_ATOMIC8K |
                           SQLITE_IOCAP_ATOMIC16K | SQLITE_IOCAP_ATOMIC32K | SQLITE_IOCAP_ATOMIC64K;
    return ownOf(file)->pMethods->xDeviceCharacteristics(ownOf(file)) & ~Atomic;
}
int copyShmMap(sqlite3_file* file, int region, int bytes, int extend, void volatile** out) {
    return ownOf(file)->pMethods->xShmMap(ownOf(file), region, bytes, extend, out);
}
int copyShmLock(sqlite3_file* file, int offset, int count, int flags) {
    return ownOf(file)->pMethods->xShmLock(ownOf(file), offset, count, flags);
}
void copyShmBarrier(sqlite3_file* file) {
    ownOf(file)->pMethods->xShmBarrier(ownOf(file));
}
int copyShmUnmap(sqlite3_file* file, int remove) {
    return ownOf(file)->pMethods->xShmUnmap(ownOf(file), remove);
}

// Version 2: no memory mapping, which would read the copy's own empty file.
const sqlite3_io_methods copyMethods = {2,
                                        copyClose,
                                        copyRead,
                                        copyWrite,
                                        copyTruncate,
                                        copySync,
                                        copySize,
                                        copyLock,
                                        copyUnlock,
                                        copyReserved,
                                        copyControl,
                                        copySectorSize,
                                        copyCharacteristics,
                                        copyShmMap,
                                        copyShmLock,
                                        copyShmBarrier,
                                        copyShmUnmap,
                                        nullptr,
                                        nullptr};

int layerOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out) {
    std::shared_ptr<Overlay> overlay;
    if (name && (flags & SQLITE_OPEN_MAIN_DB)) {
        const std::lock_guard<std::mutex> held(registryLock);
        const auto found = registry().find(pathIdentity(name));
        if (found != registry().end())
            overlay = found->second;
    }
    if (!overlay)
        return below->xOpen(below, name, file, flags, out);
    auto* handle = new (file) CopyHandle{};
    handle->overlay = std::move(overlay);
    std::memset(handle->own(), 0, static_cast<std::size_t>(below->szOsFile));
    const int rc = below->xOpen(below, name, handle->own(), flags, out);
    if (rc != SQLITE_OK) {
        if (handle->own()->pMethods)
            handle->own()->pMethods->xClose(handle->own());
        handle->~CopyHandle();
        file->pMethods = nullptr;
        return rc;
    }
    file->pMethods = &copyMethods;
    return SQLITE_OK;
}

// The engine's default layer with one change: a main database file that is
// a copy (registered) opens as one. Every other file is the layer's own.
sqlite3_vfs layer{};

void registerLayer() {
    static std::once_flag once;
    std::call_once(once, [] {
        prepareEngine();
        below = sqlite3_vfs_find(nullptr);
        if (!below)
            throw DbError("The engine has no file layer to read files with.", SQLITE_ERROR);
        layer = *below;
        layer.zName = "varnholt-copies";
        layer.pNext = nullptr;
        layer.szOsFile = std::max<int>(below->szOsFile,
                                       static_cast<int>(CopyHandle::OwnOffset) + below->szOsFile);
        layer.xOpen = layerOpen;
        const int rc = sqlite3_vfs_register(&layer, 1);
        if (rc != SQLITE_OK)
            throw DbError("The engine's file layer could not be extended.", rc, sqlite3_errstr(rc));
    });
}

[[noreturn]] void fail(const std::string& what, int rc) {
    throw DbError(what, rc, sqlite3_errstr(rc));
}

} // namespace

OverlayFile::OverlayFile(const std::string& copy, const std::string& original,
                         const std::string& pages) {
    registerLayer();
    overlay_ = std::make_shared<Overlay>(original, pages);
    if (const int rc = overlay_->original.open(SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB);
        rc != SQLITE_OK)
        fail("Cannot read \"" + original + "\".", rc);
    sqlite3_int64 size = 0;
    if (const int rc =
            overlay_->original.file()->pMethods->xFileSize(overlay_->original.file(), &size);
        rc != SQLITE_OK)
        fail("Cannot read \"" + original + "\".", rc);
    overlay_->size = overlay_->originalEnd = size;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE |
                      SQLITE_OPEN_DELETEONCLOSE | SQLITE_OPEN_TEMP_JOURNAL;
    if (const int rc = overlay_->pages.open(flags); rc != SQLITE_OK)
        fail("Cannot make \"" + pages + "\".", rc);
    key_ = pathIdentity(fullPathOf(copy, below));
    const std::lock_guard<std::mutex> held(registryLock);
    registry()[key_] = overlay_;
}

OverlayFile::~OverlayFile() {
    const std::lock_guard<std::mutex> held(registryLock);
    registry().erase(key_);
}

long long OverlayFile::keptBytes() const {
    const std::lock_guard<std::mutex> held(overlay_->lock);
    return static_cast<long long>(overlay_->pieces) * PieceBytes;
}

} // namespace db
