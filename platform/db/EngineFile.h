#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3_file;
struct sqlite3_vfs;

namespace db {

// The whole path of `path` as the engine's file layer (`layer`, or the
// default one when null) names it when it opens it.
std::string fullPathOf(const std::string& path, sqlite3_vfs* layer = nullptr);

// A file opened through the engine's file layer, as the engine opens the
// files of a database: with the layer's locks, system calls and faults.
// Named by its full path, as the engine names what it opens; closed when
// the object goes.
class EngineFile {
public:
    // `layer` null: the engine's default one.
    explicit EngineFile(const std::string& path, sqlite3_vfs* layer = nullptr);
    ~EngineFile();
    EngineFile(const EngineFile&) = delete;
    EngineFile& operator=(const EngineFile&) = delete;

    // The engine's result code.
    int open(int flags);
    void close();
    bool isOpen() const { return open_; }
    int write(const void* bytes, std::size_t size, std::int64_t at);
    // SQLITE_IOERR_SHORT_READ past the end.
    int read(void* bytes, std::size_t size, std::int64_t at);
    // Removes the file at the path: the engine's result code.
    int remove();

    const char* path() const { return name_.c_str(); }
    sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(handle_.data()); }

private:
    sqlite3_vfs* layer_;
    // The layer keeps the name for as long as the file is open.
    std::string name_;
    std::vector<std::max_align_t> handle_;
    bool open_ = false;
};

} // namespace db
