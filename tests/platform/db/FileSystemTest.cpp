// What each system's file layer answers, the same on Linux and on Windows:
// paths with spaces and non-ASCII letters, files that are there or not,
// two names of one file, a folder where a file is asked for.
#include "platform/db/FileSystem.h"

#include "platform/db/DbError.h"
#include "platform/db/Path.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// A name no code page but UTF-8 spells: German, Greek and a check mark.
const std::string Unusual = "Sammlung J\xc3\xbcrgen \xce\xb1\xce\xb2 \xe2\x9c\x93";

TEST(FileSystem, AFileWithANonAsciiNameIsMadeFoundAndRemovedUnderThatName) {
    TempDir dir;
    const std::string folder = dir.file(Unusual);
    fs::create_directory(db::pathOf(folder));
    const std::string file = db::textOf(db::pathOf(folder) / db::pathOf("Varnholt 2000.mdb"));

    EXPECT_TRUE(db::createNewFile(file));
    EXPECT_FALSE(db::createNewFile(file)) << "made again over itself";
    // The file the system holds has the name as it was given, byte for byte.
    bool listed = false;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        listed = listed || db::textOf(entry.path().filename()) == Unusual;
    EXPECT_TRUE(listed);
    EXPECT_TRUE(db::isReadableFile(file));
    EXPECT_TRUE(db::mayWrite(file));
    EXPECT_TRUE(db::mayWrite(folder));
    EXPECT_EQ(db::folderOf(file), folder);
    EXPECT_NO_THROW(db::requireExists(file, "The database file"));

    db::writeDurably(file, "delete\n");
    EXPECT_EQ(db::readLine(file), "delete");
    EXPECT_EQ(db::sizeOf(file), 7u);
    EXPECT_TRUE(db::removeDurably(file));
    EXPECT_TRUE(db::removeDurably(file)) << "a file already gone is removed";
    EXPECT_FALSE(db::isReadableFile(file));
    EXPECT_EQ(db::readLine(file), std::nullopt);
    EXPECT_THROW(db::requireExists(file, "The database file"), db::DbError);
}

TEST(FileSystem, AFolderIsNoFileAndIsNotOverwrittenByOne) {
    TempDir dir;
    const std::string folder = dir.file("Varnholt.mdb");
    fs::create_directory(db::pathOf(folder));
    EXPECT_FALSE(db::isReadableFile(folder));
    EXPECT_FALSE(db::createNewFile(folder)) << "a file made where a folder is";
    EXPECT_TRUE(fs::is_directory(db::pathOf(folder)));
}

TEST(FileSystem, TwoSpellingsOfOneFileAreOneFileAndTwoFilesAreTwo) {
    TempDir dir;
    const std::string file = dir.file("Varnholt.mdb");
    const std::string other = dir.file("VHUpdate.mdb");
    ASSERT_TRUE(db::createNewFile(file));
    ASSERT_TRUE(db::createNewFile(other));
    const std::string dotted =
        db::textOf(dir.path() / ".." / dir.path().filename() / "Varnholt.mdb");
    EXPECT_TRUE(db::sameFile(file, dotted));
    EXPECT_FALSE(db::sameFile(file, other));
    EXPECT_FALSE(db::sameFile(file, dir.file("missing.mdb")));
#ifdef _WIN32
    // Windows names a file in any letter case.
    EXPECT_TRUE(db::sameFile(file, dir.file("VARNHOLT.MDB")));
#endif
}

TEST(FileSystem, PrivateFoldersAreNewEachTimeAndNeedTheirParent) {
    TempDir dir;
    EXPECT_THROW(db::makePrivateFolder(dir.file(Unusual + "-missing"), "copy-"), db::DbError);
    const std::string first = db::makePrivateFolder(db::textOf(dir.path()), "copy-");
    const std::string second = db::makePrivateFolder(db::textOf(dir.path()), "copy-");
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::is_directory(db::pathOf(first)));
    EXPECT_TRUE(fs::is_directory(db::pathOf(second)));
    EXPECT_EQ(db::textOf(db::pathOf(first).filename()).rfind("copy-", 0), 0u);
    EXPECT_FALSE(db::diskNearlyFull(db::textOf(db::pathOf(first) / "file"))) << "a test disk full";
}

TEST(FileSystem, AFileThatMayOnlyBeReadIsNotWritable) {
#ifndef _WIN32
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
#endif
    TempDir dir;
    const std::string file = dir.file("Varnholt.mdb");
    ASSERT_TRUE(db::createNewFile(file));
    fs::permissions(db::pathOf(file), fs::perms::owner_read);
    EXPECT_FALSE(db::mayWrite(file));
    EXPECT_TRUE(db::isReadableFile(file));
    fs::permissions(db::pathOf(file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(db::mayWrite(file));
}

} // namespace
