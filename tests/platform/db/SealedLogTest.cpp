// A log of sealed records: what was appended reads back in order, and
// whatever a stopped program or another hand left at its end reads as its
// end, never as a record.
#include "platform/db/SealedLog.h"

#include "platform/db/DbError.h"
#include "platform/db/Path.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;
using Records = std::vector<std::pair<std::int64_t, std::string>>;

Records readAll(const std::string& path, const std::string& keys) {
    Records records;
    db::SealedLog::read(
        path, keys,
        [&](std::int64_t number, std::string_view bytes) {
            records.emplace_back(number, std::string(bytes));
            return true;
        },
        "test");
    return records;
}

class SealedLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        keys = db::SealedLog::newKeys();
        // Sizes around the AES block, none, and one of many blocks; a byte
        // of every value.
        std::string all;
        for (int i = 0; i < 256; ++i)
            all += static_cast<char>(i);
        written = {{1, ""},
                   {2, std::string(15, 'a')},
                   {3, std::string(16, 'b')},
                   {4, "Lodge L1 in plain sight"},
                   {7, all + all + all}};
        db::SealedLog log = db::SealedLog::create(path, keys, "test");
        for (const auto& [number, bytes] : written)
            log.append(number, bytes, "test");
    }

    TempDir dir;
    std::string path = dir.file("update.undo-notes");
    std::string keys;
    Records written;
};

TEST_F(SealedLogTest, RecordsReadBackInOrderAndNothingOfThemShowsInTheFile) {
    EXPECT_EQ(db::SealedLog::newKeys().size(), db::SealedLog::KeyBytes);
    EXPECT_NE(db::SealedLog::newKeys(), keys);
    EXPECT_EQ(readAll(path, keys), written);
    EXPECT_EQ(readFile(path).find("plain sight"), std::string::npos);

    // A record is in the file once appended, the file still open.
    db::SealedLog more = db::SealedLog::create(dir.file("more"), keys, "test");
    more.append(1, "first", "test");
    EXPECT_EQ(readAll(dir.file("more"), keys), (Records{{1, "first"}}));
    more.close();
    EXPECT_THROW(more.append(2, "after", "test"), db::DbError);

    EXPECT_TRUE(db::SealedLog::remove(path));
    EXPECT_FALSE(db::SealedLog::exists(path));
    EXPECT_TRUE(db::SealedLog::remove(path)) << "nothing there is removed";
}

// The bytes a record of `size` bytes takes in the log.
std::size_t recordBytes(std::size_t size) {
    return 4 + 8 + 16 + (size / 16 + 1) * 16 + 20;
}

TEST_F(SealedLogTest, ManyMegabytesOfRecordsReadBackWhereverTheyFall) {
    // Records of sizes that fall across every boundary the log keeps.
    db::SealedLog log = db::SealedLog::create(dir.file("long"), keys, "test");
    Records many;
    for (int i = 1; i <= 6000; ++i) {
        many.emplace_back(i, std::string(static_cast<std::size_t>(1 + (i * 131) % 1500),
                                         static_cast<char>('a' + i % 26)));
        log.append(i, many.back().second, "test");
    }
    EXPECT_EQ(readAll(dir.file("long"), keys), many);
    log.close();
    EXPECT_EQ(readAll(dir.file("long"), keys), many);
}

TEST_F(SealedLogTest, ARecordCutShortChangedOrSealedWithOtherKeysEndsTheLog) {
    std::size_t end = 16;
    for (const auto& [number, bytes] : written)
        end += recordBytes(bytes.size());
    // Only zeros follow the records, where the file was made ready for more.
    const std::string file = readFile(path);
    ASSERT_GE(file.size(), end);
    EXPECT_EQ(file.find_first_not_of('\0', end), std::string::npos);
    const std::string whole = file.substr(0, end);
    const Records allButLast(written.begin(), written.end() - 1);
    // A program stopped while writing the last record, at any byte of it.
    const std::size_t last = whole.size() - recordBytes(written.back().second.size());
    for (std::size_t size = last; size < whole.size(); size += 97) {
        writeFile(path, whole.substr(0, size));
        EXPECT_EQ(readAll(path, keys), allButLast) << size;
    }
    // A byte changed in the third record, in its size, number, IV, body or
    // signature: the two before it stand.
    const std::size_t third = 16 + recordBytes(0) + recordBytes(15);
    for (const std::size_t at : {third, third + 4, third + 12, third + 30, third + 60}) {
        std::string changed = whole;
        changed[at] = static_cast<char>(changed[at] ^ 0x10);
        writeFile(path, changed);
        EXPECT_EQ(readAll(path, keys), Records(written.begin(), written.begin() + 2)) << at;
    }
    writeFile(path, whole);
    EXPECT_THAT(readAll(path, db::SealedLog::newKeys()), testing::IsEmpty());
    EXPECT_THAT(readAll(path, "short"), testing::IsEmpty());
    writeFile(path, "not a log at all, but long enough to look like one at first");
    EXPECT_THAT(readAll(path, keys), testing::IsEmpty());
}

TEST_F(SealedLogTest, ReadingStopsWhereTheReaderSaysAndALogIsNeverWrittenOver) {
    Records taken;
    db::SealedLog::read(
        path, keys,
        [&](std::int64_t number, std::string_view bytes) {
            taken.emplace_back(number, std::string(bytes));
            return number < 2;
        },
        "test");
    EXPECT_EQ(taken, Records(written.begin(), written.begin() + 2));

    const std::string whole = readFile(path);
    try {
        db::SealedLog::create(path, keys, "Cannot make the log.");
        ADD_FAILURE() << "an existing log was made again";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.message(), "Cannot make the log.");
    }
    EXPECT_EQ(readFile(path), whole);
    try {
        db::SealedLog::read(
            dir.file("missing"), keys, [](auto, auto) { return true; }, "Cannot read the log.");
        ADD_FAILURE() << "a missing log was read";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.message(), "Cannot read the log.");
    }
}

} // namespace
