// A record set opened on a file its connection holds alone reads its row ids
// only when it must. Each test runs the same steps on such a set and on a set
// of a twin file that is not held (which reads them at opening), and the two
// must answer alike at every step.
#include "tests/platform/db/DbFixture.h"

#include <gmock/gmock.h>

using db::Recordset;
using db::Value;
using testing::HasSubstr;
using namespace testing_support;

namespace {

class DeferredKeysTest : public VarnholtFileTest {
protected:
    void SetUp() override {
        VarnholtFileTest::SetUp();
        twin = db::Database::create(dir.file("Twin.mdb"), VarnholtPassword);
        makeVarnholtTables(*twin);
        // Row ids 1..6; two pairs of keys equal but for letter case, key
        // order unlike row id order, and a town (F2) that two share.
        const std::string rows = "INSERT INTO Lodges (F1, F2) VALUES ('b', 'Ely'), ('A', 'a1'), "
                                 "('c', 'c1'), ('B', 'b2'), ('e', 'e1'), ('D', 'Ely')";
        database->exec(rows, "test setup");
        twin->exec(rows, "test setup");
    }

    void open(const std::string& query = "SELECT * FROM Lodges ORDER BY F1") {
        database->holdExclusively();
        deferred = std::make_unique<Recordset>(database, query);
        eager = std::make_unique<Recordset>(twin, query);
        ASSERT_TRUE(eager->rowIdsRead());
    }

    // What a set tells after a step: whether the search matched, and the
    // current record's row id and fields.
    static std::string state(Recordset& records) {
        std::string shown = records.NoMatch() ? "no match" : "match";
        try {
            shown += " " + std::to_string(records.currentRowId()) + " " +
                     records.Fields("F1").Value().toText() + " " +
                     records.Fields("F2").Value().toText();
        } catch (const db::DbError& e) {
            shown += std::string(" no current record: ") + e.what();
        }
        return shown;
    }

    // Runs `step` on both sets; both must tell the same after it.
    void both(const std::string& what, const std::function<void(Recordset&)>& step) {
        step(*deferred);
        step(*eager);
        EXPECT_EQ(state(*deferred), state(*eager)) << what;
    }

    void find(const std::string& key) {
        both("FindFirst " + key, [&](Recordset& r) { r.FindFirst("F1 = '" + key + "'"); });
    }

    void add(const std::string& key, const std::string& f2) {
        both("AddNew " + key, [&](Recordset& r) {
            r.AddNew();
            r.Fields("F1") = Value::text(key);
            r.Fields("F2") = Value::text(f2);
            r.Update();
        });
        EXPECT_EQ(deferred->lastRowId(), eager->lastRowId());
    }

    void edit(const std::string& field, const std::string& value) {
        both("Edit " + field + " " + value, [&](Recordset& r) {
            r.Edit();
            r.Fields(field) = Value::text(value);
            r.Update();
        });
    }

    // Both sets walked from the first record to the end: the same records,
    // the same row ids, in the same order, and then the files alike.
    void expectSameWalk() {
        ASSERT_EQ(deferred->RecordCount(), eager->RecordCount());
        EXPECT_TRUE(deferred->rowIdsRead());
        const auto rows = [](Recordset& r) {
            std::vector<std::string> seen;
            for (r.MoveFirst(); !r.Eof(); r.MoveNext())
                seen.push_back(state(r));
            return seen;
        };
        EXPECT_EQ(rows(*deferred), rows(*eager));
        const std::string all = "SELECT _rowid_, F1, F2 FROM Lodges ORDER BY _rowid_";
        EXPECT_EQ(rowsOf(*database, all), rowsOf(*twin, all));
    }

    std::shared_ptr<db::Database> twin;
    std::unique_ptr<Recordset> deferred, eager;
};

TEST_F(DeferredKeysTest, SearchesAddsAndChangesAnswerAsASetThatReadItsRowIdsAtOpening) {
    open();
    EXPECT_FALSE(deferred->rowIdsRead());
    find("a");
    edit("F2", "a2");
    edit("F1", "a"); // letter case only: the record keeps its place
    add("f", "f1");
    add("A", "a3"); // the key of a record the table held: that one stays first
    find("a");
    find("f");
    find("none"); // the current record stays where it was
    add("g", "g1");
    add("G", "g2");
    find("g");
    edit("F2", "g3");
    EXPECT_FALSE(deferred->rowIdsRead()) << "nothing above needs the row ids";
    // Two records of the table at opening, found in row id order (no index
    // serves the search): the row ids are read to tell which comes first.
    both("FindFirst F2 Ely", [](Recordset& r) { r.FindFirst("F2 = 'Ely'"); });
    EXPECT_TRUE(deferred->rowIdsRead());
    find("b");
    find("g");
    expectSameWalk();
}

TEST_F(DeferredKeysTest, AChangeThatMovesARecordReadsTheRowIdsBeforeIt) {
    open();
    find("c");
    edit("F1", "a0"); // c moves before A in key order, but not in the set
    EXPECT_TRUE(deferred->rowIdsRead());
    find("a0");
    expectSameWalk();
}

TEST_F(DeferredKeysTest, OnlyASetOfAWholeTableInTheOrderOfOneFieldWaits) {
    database->holdExclusively();
    for (const char* query : {"SELECT * FROM Lodges", "SELECT * FROM Lodges ORDER BY F1 DESC",
                              "SELECT * FROM Lodges WHERE F2 <> 'x' ORDER BY F1",
                              "SELECT F1, F2 FROM Lodges ORDER BY F1",
                              "SELECT * FROM Lodges ORDER BY F2",  // no index gives this order
                              "SELECT * FROM Issues ORDER BY F1"}) // empty
        EXPECT_TRUE(Recordset(database, query).rowIdsRead()) << query;
    EXPECT_FALSE(Recordset(database, "SELECT * FROM Lodges ORDER BY F1 ASC;").rowIdsRead());
    database->releaseExclusively();
    EXPECT_TRUE(Recordset(database, "SELECT * FROM Lodges ORDER BY F1").rowIdsRead());
}

TEST_F(DeferredKeysTest, ASetLetGoOfReadsItsRowIdsAtItsNextUseUnlessAnotherProgramWrote) {
    open();
    find("e");
    add("h", "h1");
    database->releaseExclusively();
    find("b");
    expectSameWalk();

    open();
    find("e");
    database->releaseExclusively();
    auto other = db::Database::open(path, VarnholtPassword, db::OpenMode::ReadWrite);
    other->exec("INSERT INTO Lodges (F1) VALUES ('a')", "another program's write");
    const auto error = dbErrorOf([&] { deferred->FindFirst("F1 = 'e'"); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr("changed other than through it"));
    EXPECT_TRUE(dbErrorOf([&] { deferred->RecordCount(); }));
}

TEST_F(DeferredKeysTest, AChangeMadeOtherThanThroughTheSetIsAnErrorNotAWrongAnswer) {
    open();
    find("e");
    database->exec("INSERT INTO Lodges (F1) VALUES ('e')", "a write beside the set");
    const auto error = dbErrorOf([&] { deferred->FindFirst("F1 = 'e'"); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr("Open it again"));
    EXPECT_TRUE(dbErrorOf([&] { deferred->AddNew(), deferred->Update(); }));
}

} // namespace
