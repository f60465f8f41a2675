// The pages this program writes are the engine's own pages, byte for byte in
// their layout. On Linux the `sqlcipher` shell, which encrypts with the
// engine's own steps, reads what this program wrote, and this program reads
// what the shell wrote; the Windows build is checked against Linux's files
// both ways by tests/windows/files-both-ways.
#include "platform/db/PageCipher.h"

#include "platform/db/Database.h"
#include "platform/db/Path.h"
#include "platform/db/Statement.h"
#include "tests/support/DbHelpers.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using testing_support::TempDir;
using testing_support::VarnholtPassword;

constexpr int PageSize = 1024;
constexpr int Reserve = 48; // the IV, the HMAC and padding at the end of each page

#ifndef _WIN32
// What the shell prints for `sql` run on the file at `path` with the
// Varnholt password; its errors are printed too.
std::string shell(const TempDir& dir, const std::string& path, const std::string& sql) {
    const std::string input = dir.file("shell.sql");
    const std::string output = dir.file("shell.out");
    testing_support::writeFile(input, "PRAGMA key = '" + VarnholtPassword + "';\n" + sql + "\n");
    const std::string command =
        fmt::format("sqlcipher -batch -bail '{}' < '{}' > '{}' 2>&1", path, input, output);
    EXPECT_EQ(std::system(command.c_str()), 0) << testing_support::readFile(output);
    return testing_support::readFile(output);
}
#endif

// Rows of many sizes: short ones, ones near a page and ones over several.
std::string textOf(int id) {
    return fmt::format("{:0>{}}", id, 1 + (id * 37) % 3000);
}

constexpr const char* Summary =
    "SELECT count(*), sum(n), sum(length(t)), sum(unicode(substr(t, -1))) FROM x;";

std::string summaryHere(db::Database& database) {
    db::Statement statement(database.handle(), Summary);
    EXPECT_TRUE(statement.step("test"));
    return fmt::format("{}|{}|{}|{}\n", statement.columnText(0), statement.columnText(1),
                       statement.columnText(2), statement.columnText(3));
}

std::string integrityHere(db::Database& database) {
    db::Statement statement(database.handle(), "PRAGMA integrity_check");
    EXPECT_TRUE(statement.step("test"));
    return statement.columnText(0);
}

std::string rowsHere(const std::string& path) {
    auto database = db::Database::open(path, VarnholtPassword, db::OpenMode::ReadOnly);
    EXPECT_EQ(integrityHere(*database), "ok");
    db::Statement statement(database->handle(), "SELECT id, n, t FROM x ORDER BY id");
    std::string rows;
    while (statement.step("test"))
        rows += fmt::format("{}|{}|{}\n", statement.columnText(0), statement.columnText(1),
                            statement.columnText(2));
    return rows;
}

TEST(PageCipher, EveryPageThisProgramWroteReadsBackAndHasItsOwnIv) {
    // Where the engine is the one the build is made with, its steps are
    // replaced, which they are only when they give the engine's own results.
    db::preparePageCipher();
    ASSERT_TRUE(db::pageCipherPrepared());
    TempDir dir;
    const std::string path = dir.file("written-here.db");
    {
        auto database = db::Database::create(path, VarnholtPassword, [](db::Database& made) {
            made.exec("CREATE TABLE x (id INTEGER PRIMARY KEY, n, t)", "test");
        });
        // Many commits, each encrypting the pages it changes.
        for (int id = 1; id <= 600; ++id)
            database->exec(
                fmt::format("INSERT INTO x VALUES ({0}, {0} * 3, '{1}')", id, textOf(id)), "test");
        database->exec("UPDATE x SET n = n + 1 WHERE id % 7 = 0", "test");
        EXPECT_EQ(integrityHere(*database), "ok");
        database->Close();
    }
    std::string expected;
    for (int id = 1; id <= 600; ++id)
        expected += fmt::format("{}|{}|{}\n", id, id * 3 + (id % 7 == 0 ? 1 : 0), textOf(id));
    EXPECT_EQ(rowsHere(path), expected);
#ifndef _WIN32
    EXPECT_EQ(shell(dir, path, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(shell(dir, path, "SELECT id, n, t FROM x ORDER BY id;"), expected);
#endif

    // A page's IV is drawn afresh each time it is written: no two pages of
    // the file share one.
    std::ifstream in(db::pathOf(path), std::ios::binary);
    std::vector<char> page(PageSize);
    std::set<std::string> ivs;
    int pages = 0;
    while (in.read(page.data(), PageSize)) {
        ++pages;
        ivs.insert(std::string(page.data() + PageSize - Reserve, 16));
    }
    EXPECT_GT(pages, 600);
    EXPECT_EQ(ivs.size(), static_cast<std::size_t>(pages));
}

// Each connection reads again the pages another one changed, page 1 among
// them, the same page with the same IV again and again.
TEST(PageCipher, TwoConnectionsReadWhatEachOtherWroteTimeAfterTime) {
    db::preparePageCipher();
    TempDir dir;
    const std::string path = dir.file("shared.db");
    auto first = db::Database::create(path, VarnholtPassword, [](db::Database& made) {
        made.exec("CREATE TABLE x (id INTEGER PRIMARY KEY, n, t)", "test");
    });
    auto second = db::Database::open(path, VarnholtPassword, db::OpenMode::ReadWrite);
    for (int id = 1; id <= 40; ++id) {
        db::Database& writer = id % 2 ? *first : *second;
        db::Database& reader = id % 2 ? *second : *first;
        writer.exec(fmt::format("INSERT INTO x VALUES ({0}, {0}, '{1}')", id, textOf(id)), "test");
        db::Statement count(reader.handle(), "SELECT count(*), sum(n) FROM x");
        ASSERT_TRUE(count.step("test"));
        ASSERT_EQ(count.columnText(0) + "|" + count.columnText(1),
                  fmt::format("{}|{}", id, id * (id + 1) / 2));
    }
    EXPECT_EQ(integrityHere(*first), "ok");
    EXPECT_EQ(integrityHere(*second), "ok");
}

constexpr const char* Table = "CREATE TABLE x (id INTEGER PRIMARY KEY, n, t);";
constexpr const char* Rows =
    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000) "
    "INSERT INTO x SELECT i, i * i, substr(hex(zeroblob(1 + (i * 53) % 2500)), 1, "
    "1 + (i * 53) % 2500) FROM c;";

// On Linux the file is the shell's, and this program reads it to the shell's
// sums; on Windows it is written here, Linux's files being read by the
// Windows build in tests/windows/files-both-ways.
TEST(PageCipher, AFileOfTheEngineReadsTheSameAndAPageChangedSinceIsRefused) {
    db::preparePageCipher();
    TempDir dir;
    const std::string path = dir.file("written.db");
#ifndef _WIN32
    const std::string written = shell(dir, path, std::string(Table) + Rows + Summary);
#else
    std::string written;
    {
        auto database = db::Database::create(path, VarnholtPassword,
                                             [](db::Database& made) { made.exec(Table, "test"); });
        database->exec(Rows, "test");
        written = summaryHere(*database);
        database->Close();
    }
#endif
    {
        auto database = db::Database::open(path, VarnholtPassword, db::OpenMode::ReadOnly);
        EXPECT_EQ(integrityHere(*database), "ok");
        EXPECT_EQ(summaryHere(*database), written);
    }

    // One byte changed in a page in the middle of the table.
    {
        std::fstream file(db::pathOf(path), std::ios::binary | std::ios::in | std::ios::out);
        file.seekg(40 * PageSize + 100);
        const char byte = static_cast<char>(file.get() ^ 0x5a);
        file.seekp(40 * PageSize + 100);
        file.put(byte);
    }
    auto database = db::Database::open(path, VarnholtPassword, db::OpenMode::ReadOnly);
    db::Statement statement(database->handle(), Summary);
    EXPECT_TRUE(testing_support::dbErrorOf([&] { statement.step("reading every record"); }))
        << "a page changed after it was written is read as damage, never as other data";
}

} // namespace
