/*
 * EngineFile opens, reads, writes and deletes one file directly through a SQLite VFS layer, the
 * default one unless another is given. It keeps the layer's full path name and a buffer sized for
 * the layer's file object. read() and write() go through the method table the layer sets during
 * xOpen, so they need a successful open() first, and open_ tells close() whether xClose is due.
 */
#include "platform/db/EngineFile.h"

#include "platform/db/Connection.h"
#include "platform/db/Sqlite.h"

#include <cstring>

namespace db {

namespace {
sqlite3_vfs* defaultLayer() {
    prepareEngine();
    // prepareEngine() runs before the lookup; a null name asks SQLite for its default VFS.
    return sqlite3_vfs_find(nullptr);
}
} // namespace

std::string fullPathOf(const std::string& path, sqlite3_vfs* layer) {
    if (!layer)
        layer = defaultLayer();
    std::vector<char> full(static_cast<std::size_t>(layer->mxPathname) + 2, '\0');
    // The buffer has one byte more than the size passed, and starts zeroed, so the name always
    // ends with NUL; if the layer fails, the path is returned as given.
    if (layer->xFullPathname(layer, path.c_str(), layer->mxPathname + 1, full.data()) != SQLITE_OK)
        return path;
    return full.data();
}

EngineFile::EngineFile(const std::string& path, sqlite3_vfs* layer)
    : layer_(layer ? layer : defaultLayer()), name_(fullPathOf(path, layer_)) {
    // Two NULs end the name, as the engine ends the names it opens.
    name_.push_back('\0');
    // Rounded up to whole max_align_t units so the file object is aligned; for example, szOsFile
    // 100 with 16-byte units gives 7 units, 112 bytes.
    handle_.resize((static_cast<std::size_t>(layer_->szOsFile) + sizeof(std::max_align_t) - 1) /
                   sizeof(std::max_align_t));
}

EngineFile::~EngineFile() {
    close();
}

int EngineFile::open(int flags) {
    // Zeroed so pMethods stays null unless the layer sets it, which is how open_ is decided below.
    std::memset(handle_.data(), 0, handle_.size() * sizeof(std::max_align_t));
    int out = 0;
    const int rc = layer_->xOpen(layer_, path(), file(), flags, &out);
    // The layer asks for its close even after a failed open, where it set
    // its methods.
    open_ = rc == SQLITE_OK || file()->pMethods;
    if (rc != SQLITE_OK)
        close();
    return rc;
}

void EngineFile::close() {
    if (!open_)
        return;
    // Cleared before xClose, so a second close(), such as the destructor's, does nothing.
    open_ = false;
    if (file()->pMethods)
        file()->pMethods->xClose(file());
}

int EngineFile::write(const void* bytes, std::size_t size, std::int64_t at) {
    return file()->pMethods->xWrite(file(), bytes, static_cast<int>(size), at);
}

int EngineFile::read(void* bytes, std::size_t size, std::int64_t at) {
    return file()->pMethods->xRead(file(), bytes, static_cast<int>(size), at);
}

int EngineFile::remove() {
    // Deletes by the full name held in name_, asking for no directory sync.
    return layer_->xDelete(layer_, path(), 0);
}

} // namespace db
