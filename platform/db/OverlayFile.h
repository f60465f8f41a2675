#pragma once

#include <memory>
#include <string>

namespace db {

struct Overlay;

// A private copy of a database file that costs what is written to it, not
// the whole file. While the object lives, the engine, opening the file at
// `copy` (an empty file of its own), reads each page from `original` until
// it writes that page; what it writes is kept in `pages`, and read from
// there on. Locks, the journal, the WAL and its index are the copy's own:
// nothing of the engine's reaches `original` but reads.
// `original` must not change meanwhile: the caller holds a read lock on it
// (ReadLock), and leaves it alone when a program left a journal or a WAL
// beside it. A connection that outlives the object goes on reading and
// writing the same copy until it closes.
class OverlayFile {
public:
    // Throws DbError, with the engine's code, when `original` cannot be
    // read or `pages` made.
    OverlayFile(const std::string& copy, const std::string& original, const std::string& pages);
    ~OverlayFile();
    OverlayFile(const OverlayFile&) = delete;
    OverlayFile& operator=(const OverlayFile&) = delete;

    // How many bytes the copy has taken in `pages` so far.
    long long keptBytes() const;

private:
    std::string key_;
    std::shared_ptr<Overlay> overlay_;
};

} // namespace db
