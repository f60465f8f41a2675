/*
 * Tests db::OverlayFile, which makes an empty file at a copy path read as another file, while that
 * other file is left unchanged and the copy file stays empty. Each test builds an SQLite file with
 * makeFile and opens connections on the copy. It changes the copy and compares what the engine
 * reads from it, through bytesOf, with a plain file copy given the same changes. keptBytes reports
 * how much the overlay holds of what was written. The later tests cover db::Snapshot. A lazy
 * snapshot starts as an empty copy over the original and keeps writers off the original while it
 * lives. An original with a rollback journal beside it is copied whole instead.
 */
#include "platform/db/OverlayFile.h"

#include "platform/db/Connection.h"
#include "platform/db/SideFiles.h"
#include "platform/db/Snapshot.h"
#include "platform/db/Sqlite.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using testing_support::readFile;
using testing_support::TempDir;

namespace {

// Opens read-write, creating the file if needed. The result code is checked as a non-fatal
// expectation that names the path, so the test goes on and reports what follows.
db::Connection connect(const std::string& path) {
    int rc = 0;
    db::Connection connection =
        db::openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "", rc);
    EXPECT_EQ(rc, SQLITE_OK) << path;
    return connection;
}

// Returns the sqlite3_exec result code. The error text, when needed, comes from sqlite3_errmsg on
// the handle.
int run(sqlite3* handle, const std::string& sql) {
    return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
}

// Every byte of the main file as the connection's engine reads it.
std::string bytesOf(sqlite3* handle) {
    // Reads through the connection's own VFS file object, reached with SQLITE_FCNTL_FILE_POINTER.
    // The bytes are therefore the ones the overlay presents, not what lies on disk at the copy
    // path.
    sqlite3_file* file = nullptr;
    EXPECT_EQ(sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file), SQLITE_OK);
    sqlite3_int64 size = 0;
    EXPECT_EQ(file->pMethods->xFileSize(file, &size), SQLITE_OK);
    // A zero-size file skips xRead. The size is narrowed to int for xRead, and the files made here
    // are far below that range.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size > 0) {
        EXPECT_EQ(file->pMethods->xRead(file, bytes.data(), static_cast<int>(size), 0), SQLITE_OK);
    }
    return bytes;
}

// A file of `pageSize` pages, its rows' text made from their numbers so that
// two files built alike are alike byte for byte.
void makeFile(const std::string& path, int pageSize) {
    db::Connection made = connect(path);
    // page_size is set before the table is created, since SQLite fixes it when the first page is
    // written. Row i holds i zero-padded to 200 + i%97 characters: row 1 is 201 wide, row 96 is
    // 296 wide and row 97 is back to 200, so rows of many sizes fill the pages.
    ASSERT_EQ(run(made.get(), "PRAGMA page_size=" + std::to_string(pageSize) +
                                  ";CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT);"
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                                  "WHERE i<3000) INSERT INTO t SELECT i, printf('%0*d', 200+i%97, "
                                  "i) FROM n;"),
              SQLITE_OK);
}

// What a merge does to a file and more: overwrites in place, growth, a cut
// (VACUUM after deleting most of it), growth again over what was cut, and
// the switch to WAL and back, whose checkpoint writes the file.
const char* const Changes[] = {
    "UPDATE t SET b = b || 'x' WHERE a % 7 = 0",
    "WITH RECURSIVE n(i) AS (SELECT 5001 UNION ALL SELECT i+1 FROM n WHERE i<5600) "
    "INSERT INTO t SELECT i, printf('%0*d', 300+i%53, i) FROM n",
    "DELETE FROM t WHERE a % 5 <> 0",
    "VACUUM",
    "WITH RECURSIVE n(i) AS (SELECT 9001 UNION ALL SELECT i+1 FROM n WHERE i<9800) "
    "INSERT INTO t SELECT i, printf('%0*d', 100+i%31, i) FROM n",
    "PRAGMA journal_mode=WAL",
    "UPDATE t SET b = upper(b) || 'y' WHERE a % 3 = 0",
    "PRAGMA journal_mode=DELETE",
};

} // namespace

TEST(OverlayFileTest, ACopyEndsByteForByteAsAWholeCopyChangedAlikeAndTheFileIsOnlyRead) {
    // The three page sizes put page edges at different offsets, so the overlay is exercised with
    // small, common and largest pages.
    for (const int pageSize : {1024, 4096, 65536}) {
        SCOPED_TRACE("page size " + std::to_string(pageSize));
        TempDir dir;
        const std::string original = dir.file("f.db");
        const std::string whole = dir.file("whole.db");
        const std::string copy = dir.file("copy.db");
        makeFile(original, pageSize);
        std::filesystem::copy_file(original, whole);
        const std::string before = readFile(original);
        // The copy starts as an empty file. The overlay is what makes it read as the original.
        testing_support::writeFile(copy, "");

        // Declared before the connections, so it outlives them, because C++ destroys locals in
        // reverse order.
        const db::OverlayFile overlay(copy, original, dir.file("copy.db-pages"));
        db::Connection onCopy = connect(copy);
        db::Connection onWhole = connect(whole);
        // Two connections to the copy see one file, as they would a real one.
        db::Connection reader = connect(copy);
        for (const char* change : Changes) {
            SCOPED_TRACE(change);
            ASSERT_EQ(run(onCopy.get(), change), SQLITE_OK) << sqlite3_errmsg(onCopy.get());
            ASSERT_EQ(run(onWhole.get(), change), SQLITE_OK);
            // Checked after every change, not only at the end, so a wrong read after the cut or
            // after the WAL switch shows up at the change that caused it. The third connection
            // shows that connections on the copy share one view of it.
            EXPECT_EQ(bytesOf(reader.get()), readFile(whole));
        }
        EXPECT_EQ(bytesOf(onCopy.get()), readFile(whole));
        // The original keeps every byte and the copy path stays empty. None of the side files that
        // sideFilesOf lists for the original exists.
        EXPECT_EQ(readFile(original), before);
        EXPECT_EQ(std::filesystem::file_size(copy), 0u);
        for (const std::string& side : db::sideFilesOf(original))
            EXPECT_FALSE(std::filesystem::exists(side)) << side;
    }
}

// One short update rewrites only a few pages. What the overlay keeps must be more than nothing and
// less than a twentieth of the original's size.
TEST(OverlayFileTest, ACopyKeepsOnlyWhatIsWrittenToIt) {
    TempDir dir;
    const std::string original = dir.file("f.db");
    makeFile(original, 4096);
    const std::string copy = dir.file("copy.db");
    testing_support::writeFile(copy, "");
    const db::OverlayFile overlay(copy, original, dir.file("copy.db-pages"));
    db::Connection onCopy = connect(copy);
    ASSERT_EQ(run(onCopy.get(), "UPDATE t SET b = 'short' WHERE a = 1500"), SQLITE_OK);
    const auto size = static_cast<long long>(std::filesystem::file_size(original));
    EXPECT_GT(overlay.keptBytes(), 0);
    EXPECT_LT(overlay.keptBytes() * 20, size);
}

TEST(OverlayFileTest, ACopyCutAndGrownOverAGapReadsZerosThereAsAFileDoes) {
    TempDir dir;
    const std::string original = dir.file("f.db");
    makeFile(original, 4096);
    const std::string whole = dir.file("whole.db");
    std::filesystem::copy_file(original, whole);
    const std::string copy = dir.file("copy.db");
    testing_support::writeFile(copy, "");
    const db::OverlayFile overlay(copy, original, dir.file("copy.db-pages"));
    db::Connection onCopy = connect(copy);
    db::Connection onWhole = connect(whole);
    // Each connection first runs a query so that its file is open before the raw writes go through
    // its VFS file object.
    ASSERT_EQ(run(onCopy.get(), "SELECT count(*) FROM t"), SQLITE_OK);
    ASSERT_EQ(run(onWhole.get(), "SELECT count(*) FROM t"), SQLITE_OK);
    const std::string written(3000, 'w');
    const std::string grown(100, 'g');
    for (sqlite3* handle : {onCopy.get(), onWhole.get()}) {
        sqlite3_file* file = nullptr;
        ASSERT_EQ(sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file),
                  SQLITE_OK);
        // Written across a piece's edge, cut in the middle of what was
        // written, grown far past the cut.
        ASSERT_EQ(file->pMethods->xWrite(file, written.data(), 3000, 4500), SQLITE_OK);
        // 3000 bytes at 4500 reach 7500, and 3000 bytes at 9000 reach 12000. Cutting at 5000 drops
        // the second write and the end of the first, and 100 bytes at 30000 grow the file to
        // 30100.
        ASSERT_EQ(file->pMethods->xWrite(file, written.data(), 3000, 9000), SQLITE_OK);
        ASSERT_EQ(file->pMethods->xTruncate(file, 5000), SQLITE_OK);
        ASSERT_EQ(file->pMethods->xWrite(file, grown.data(), 100, 30000), SQLITE_OK);
    }
    const std::string bytes = bytesOf(onCopy.get());
    // The plain file, changed alike, is the reference. Bytes 5000 up to 30000 must read as zeros
    // there and in the copy.
    EXPECT_EQ(bytes, readFile(whole));
    ASSERT_EQ(bytes.size(), 30100u);
    EXPECT_EQ(bytes.substr(5000, 25000), std::string(25000, '\0'));
}

// A lazy, mirroring snapshot starts as an empty file over the original, so the original must not
// change while the snapshot lives.
TEST(OverlayFileTest, ALazySnapshotHoldsTheFileAgainstWritersUntilItGoes) {
    TempDir dir;
    const std::string original = dir.file("f.db");
    makeFile(original, 4096);
    db::Connection writer = connect(original);
    db::Snapshot::Options lazy;
    lazy.busyMs = 1000;
    lazy.lazy = true;
    lazy.mirror = true;
    {
        const db::Snapshot snapshot(original, lazy);
        EXPECT_EQ(std::filesystem::file_size(snapshot.path()), 0u);
        // The copy reads the file's pages: a write to the file meanwhile
        // would change what the copy reads.
        EXPECT_EQ(run(writer.get(), "DELETE FROM t WHERE a < 10") & 0xff, SQLITE_BUSY);
        db::Connection onCopy = connect(snapshot.path());
        // Writes through the snapshot's own path still succeed while the original is held.
        ASSERT_EQ(run(onCopy.get(), "DELETE FROM t WHERE a > 10"), SQLITE_OK);
    }
    // Once the snapshot is gone at the end of the block, the same delete goes through.
    EXPECT_EQ(run(writer.get(), "DELETE FROM t WHERE a < 10"), SQLITE_OK);
}

TEST(OverlayFileTest, AFileWithAJournalLeftBesideIsCopiedWholeAndRecovered) {
    TempDir dir;
    const std::string original = dir.file("f.db");
    makeFile(original, 4096);
    {
        // The journal of a program killed in mid-write, over half-written
        // pages: the copy must read the file as it was before that write.
        db::Connection killed = connect(original);
        // cache_size=1 makes SQLite spill changed pages into the file before the transaction ends.
        // The file and its journal are then copied in the middle of the update, and the rollback
        // restores the live file.
        ASSERT_EQ(run(killed.get(), "PRAGMA cache_size=1; BEGIN; UPDATE t SET b = 'torn';"),
                  SQLITE_OK);
        std::filesystem::copy_file(db::rollbackJournalOf(original), dir.file("journal"));
        std::filesystem::copy_file(original, dir.file("torn"));
        ASSERT_EQ(run(killed.get(), "ROLLBACK"), SQLITE_OK);
    }
    // The torn file and its journal are put back in place of the original, so a hot journal lies
    // beside it.
    testing_support::writeFile(original, readFile(dir.file("torn")));
    testing_support::writeFile(db::rollbackJournalOf(original), readFile(dir.file("journal")));
    db::Snapshot::Options lazy;
    lazy.busyMs = 1000;
    lazy.lazy = true;
    const db::Snapshot snapshot(original, lazy);
    // Because of the journal, the lazy snapshot is a full copy rather than an empty overlay, so
    // its size is above zero.
    EXPECT_GT(std::filesystem::file_size(snapshot.path()), 0u);
    db::Connection onCopy = connect(snapshot.path());
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(onCopy.get(), "SELECT count(*) FROM t WHERE b = 'torn'", -1, &raw,
                                 nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(raw), SQLITE_ROW);
    // No row reads 'torn', so the copy holds the file as it was before the interrupted update.
    EXPECT_EQ(sqlite3_column_int(raw, 0), 0);
    // The raw statement is not owned by any wrapper, so it is finalized by hand.
    sqlite3_finalize(raw);
}
