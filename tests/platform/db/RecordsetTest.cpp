/*
 * Tests db::Recordset, a cursor over a one-table SELECT. The tests cover record order, moving and
 * the end of the set, field lookup, saving changes, conversion of values by declared column type,
 * and which record sources are refused. Each test gets its own file from VarnholtFileTest and adds
 * rows with exec. It then works through a Recordset and checks the file directly with rowsOf or
 * column, comparing what the record set reports with what was stored. A change takes Edit or
 * AddNew, then field assignments, then Update, and moving in between drops the pending change.
 * Errors come as db::DbError, caught with dbErrorOf so their messages can be checked.
 */
#include "tests/platform/db/DbFixture.h"

#include <gmock/gmock.h>
#include <set>

using db::Recordset;
using db::Value;
using testing::ElementsAre;
using testing::HasSubstr;
using namespace testing_support;

namespace {

// Adds one helper only. The file, its path, the database and exec come from VarnholtFileTest.
class RecordsetTest : public VarnholtFileTest {
protected:
    // The first column of `sql` as text, row by row, run straight on the file.
    std::vector<std::string> column(const std::string& sql) {
        // Reads the file directly, not through a Recordset, so it shows what is stored.
        std::vector<std::string> values;
        for (const auto& row : rowsOf(*database, sql))
            values.push_back(row[0].toText());
        return values;
    }
};

Value date(const char* text) {
    // Dereferences the parse result without a check, so it is only given valid date texts.
    return Value::date(*db::DateTime::parse(text));
}

// ---- order and membership ----

TEST_F(RecordsetTest, RecordsComeInQueryOrder) {
    // Rows are inserted out of order, which shows that the order comes from ORDER BY. RecordCount
    // is checked after a walk, when every record has been reached.
    exec("INSERT INTO Lodges (F1) VALUES ('C'), ('A'), ('B')");
    Recordset ascending(database, "SELECT * FROM Lodges ORDER BY F1");
    EXPECT_THAT(walk(ascending, "F1"), ElementsAre("A", "B", "C"));
    Recordset descending(database, "SELECT * FROM Lodges ORDER BY F1 DESC");
    EXPECT_THAT(walk(descending, "F1"), ElementsAre("C", "B", "A"));
    EXPECT_EQ(descending.RecordCount(), 3);
}

// The key index holds every row id, so SQLite may read row ids through it in
// key order while the query itself reads the table in row id order.
TEST_F(RecordsetTest, WithoutOrderByRecordsComeAsTheQueryGivesThem) {
    exec("INSERT INTO Lodges (F1) VALUES ('C'), ('B'), ('A')");
    const std::string query = "SELECT * FROM Lodges";
    Recordset records(database, query);
    // The expected order is whatever the same query gives when run straight on the file, so the
    // test holds whichever order SQLite picks.
    EXPECT_EQ(walk(records, "F1"), column(query));
}

TEST_F(RecordsetTest, OrderByColumnNumberKeepsQueryOrder) {
    exec("INSERT INTO Lodges (F1, F2) VALUES ('L1', 'c'), ('L2', 'a'), ('L3', 'b')");
    // ORDER BY 1 sorts by the first selected column, F2. Its values a, b, c put L2, L3 and L1 in
    // that order.
    Recordset records(database, "SELECT F2, F1 FROM Lodges ORDER BY 1");
    EXPECT_THAT(walk(records, "F1"), ElementsAre("L2", "L3", "L1"));
}

TEST_F(RecordsetTest, OrderByAnAliasStaysUpdatable) {
    exec("INSERT INTO Lodges (F1, F2) VALUES ('L1', 'b'), ('L2', 'a')");
    Recordset records(database, "SELECT F1, F2 AS Town FROM Lodges ORDER BY Town");
    EXPECT_THAT(walk(records, "F1"), ElementsAre("L2", "L1"));
    records.MoveFirst();
    records.Edit();
    // Town is an alias of F2, so saving it must write F2 of the first record in Town order, which
    // is L2.
    records.Fields("Town") = Value::text("c");
    records.Update();
    EXPECT_THAT(column("SELECT F2 FROM Lodges WHERE F1 = 'L2'"), ElementsAre("c"));
}

TEST_F(RecordsetTest, RecordsAddedAfterOpeningAreNotInIt) {
    exec("INSERT INTO Lodges (F1) VALUES ('A')");
    Recordset records(database, "SELECT * FROM Lodges");
    // The record set keeps the rows it had when opened. B, inserted afterwards, is neither counted
    // nor walked.
    exec("INSERT INTO Lodges (F1) VALUES ('B')");
    EXPECT_EQ(records.RecordCount(), 1);
    EXPECT_THAT(walk(records, "F1"), ElementsAre("A"));
}

TEST_F(RecordsetTest, AddNewAppendsAtTheEndNotInSortOrder) {
    exec("INSERT INTO Lodges (F1) VALUES ('C'), ('B')");
    Recordset records(database, "SELECT * FROM Lodges ORDER BY F1");
    records.AddNew();
    records.Fields("F1") = Value::text("A");
    records.Update();
    EXPECT_EQ(records.RecordCount(), 3);
    // A sorts first but is walked last, so an added record goes after the existing ones, not into
    // sort order.
    EXPECT_THAT(walk(records, "F1"), ElementsAre("B", "C", "A"));
}

TEST_F(RecordsetTest, AfterAddNewTheCurrentRecordIsTheOneBefore) {
    exec("INSERT INTO Lodges (F1, F2) VALUES ('A', 'first'), ('B', 'second')");
    Recordset records(database, "SELECT * FROM Lodges ORDER BY F1");
    records.MoveNext();
    records.AddNew();
    // The new record starts empty, whatever the current record holds.
    EXPECT_TRUE(records.Fields("F2").Value().isNull());
    records.Fields("F1") = Value::text("C");
    records.Update();
    // The record set stood on B before AddNew and stands on B again after Update, so F2 reads
    // 'second' rather than the new record's empty F2.
    EXPECT_EQ(records.Fields("F2").Value(), Value::text("second"));
}

TEST_F(RecordsetTest, TellsTheRowIdOfTheCurrentRecordAndOfTheRecordJustAdded) {
    exec("INSERT INTO Lodges (F1) VALUES ('C'), ('A'), ('B')");
    Recordset records(database, "SELECT * FROM Lodges ORDER BY F1");
    // The search folds case, so 'b' finds B, whose row id is 3.
    records.FindFirst("F1 = 'b'");
    EXPECT_EQ(records.currentRowId(), 3); // row ids 1 C, 2 A, 3 B
    records.AddNew();
    records.Fields("F1") = Value::text("D");
    records.Update();
    // lastRowId gives the added row's id, 4, while the current record stays B.
    EXPECT_EQ(records.lastRowId(), 4);
    EXPECT_EQ(records.currentRowId(), 3);
    EXPECT_EQ(column("SELECT _rowid_ FROM Lodges WHERE F1 = 'D'"), std::vector<std::string>{"4"});
    records.MoveLast();
    records.MoveNext();
    // Past the end there is no current row id, and a record set that has added nothing has no last
    // one. Both calls throw DbError.
    EXPECT_THROW(records.currentRowId(), db::DbError);
    Recordset empty(database, "SELECT * FROM Issues");
    EXPECT_THROW(empty.lastRowId(), db::DbError);
}

// A merge walks a record set to its end and adds what it did not find; the
// record it adds must not put the walk back on a record.
TEST_F(RecordsetTest, AddNewAtTheEndLeavesTheRecordSetAtItsEnd) {
    exec("INSERT INTO Lodges (F1) VALUES ('A')");
    Recordset records(database, "SELECT * FROM Lodges");
    // Stepping past the only record reaches the end. Adding B there must leave Eof true while the
    // count grows to 2.
    records.MoveNext();
    ASSERT_TRUE(records.Eof());
    records.AddNew();
    records.Fields("F1") = Value::text("B");
    records.Update();
    EXPECT_TRUE(records.Eof());
    EXPECT_EQ(records.RecordCount(), 2);
}

// ---- moving ----

TEST_F(RecordsetTest, EmptyRecordSetIsAtItsEndAndRefusesMovesAndReads) {
    Recordset records(database, "SELECT * FROM Lodges");
    EXPECT_EQ(records.RecordCount(), 0);
    EXPECT_TRUE(records.Eof());
    // With no records there is no current record, so MoveFirst, MoveLast, MoveNext, reading a
    // field and Edit all fail.
    EXPECT_TRUE(dbErrorOf([&] { records.MoveFirst(); }));
    EXPECT_TRUE(dbErrorOf([&] { records.MoveLast(); }));
    EXPECT_TRUE(dbErrorOf([&] { records.MoveNext(); }));
    EXPECT_TRUE(dbErrorOf([&] { records.Fields("F1").Value(); }));
    EXPECT_TRUE(dbErrorOf([&] { records.Edit(); }));
}

TEST_F(RecordsetTest, MovesWalkTheRecordsAndStopPastTheEnd) {
    exec("INSERT INTO Lodges (F1) VALUES ('A'), ('B'), ('C')");
    Recordset records(database, "SELECT * FROM Lodges ORDER BY F1");
    // A record set opens on its first record, so F1 reads A with no move made.
    EXPECT_EQ(records.Fields("F1").Value(), Value::text("A"));
    records.MoveLast();
    EXPECT_EQ(records.Fields("F1").Value(), Value::text("C"));
    records.MoveNext();
    EXPECT_TRUE(records.Eof());
    // At the end, reading a field and moving on both fail, but MoveFirst goes back to the first
    // record.
    EXPECT_TRUE(dbErrorOf([&] { records.Fields("F1").Value(); }));
    EXPECT_TRUE(dbErrorOf([&] { records.MoveNext(); }));
    records.MoveFirst();
    EXPECT_EQ(records.Fields("F1").Value(), Value::text("A"));
    records.MoveNext();
    EXPECT_EQ(records.Fields("F1").Value(), Value::text("B"));
}

// ---- fields, tables and queries that are not there ----

TEST_F(RecordsetTest, FieldNamesIgnoreLetterCaseAndUnknownOnesNameTableAndField) {
    exec("INSERT INTO Lodges (F1) VALUES ('A')");
    Recordset records(database, "SELECT * FROM Lodges");
    EXPECT_EQ(records.Fields("f1").Value(), Value::text("A"));
    // Looking up a field by name folds case, and an unknown name fails with both the table and the
    // field in the message.
    const auto error = dbErrorOf([&] { records.Fields("Founded"); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr("Lodges"));
    EXPECT_THAT(error->message, HasSubstr("Founded"));

    // Two fields of one name: the name reaches the first, however the
    // fields were reached before.
    Recordset twice(database, "SELECT F2 AS Town, F1, F1 AS town FROM Lodges");
    // The fields are Town (F2, NULL here), then F1, then F1 again as town. Every spelling of town
    // reaches Town's null value, and F1 reaches A, whatever name was asked before.
    for (const char* name : {"F1", "TOWN", "F1", "town", "Town"})
        EXPECT_EQ(twice.Fields(name).Value(), *name == 'F' ? Value::text("A") : Value()) << name;
}

TEST_F(RecordsetTest, MissingTableIsNamedWithTheFile) {
    // Opening fails in the constructor, and the message names the missing table and the file's
    // path.
    const auto error = dbErrorOf([&] { Recordset records(database, "SELECT * FROM Chapters"); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr("Chapters"));
    EXPECT_THAT(error->message, HasSubstr(path));
}

TEST_F(RecordsetTest, MissingFieldInTheQueryIsNamed) {
    const auto error =
        dbErrorOf([&] { Recordset records(database, "SELECT F1, Founded FROM Lodges"); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr("Founded"));
}

// A record source is read, never run for its effect: a statement that would
// change the file must not empty a table on the way to an error.
TEST_F(RecordsetTest, RecordSourceThatChangesTheFileIsRefusedAndChangesNothing) {
    exec("INSERT INTO Lodges (F1) VALUES ('A'), ('B')");
    // A DELETE given as a record source fails, and both rows remain.
    EXPECT_TRUE(dbErrorOf([&] { Recordset records(database, "DELETE FROM Lodges"); }));
    EXPECT_THAT(column("SELECT F1 FROM Lodges ORDER BY F1"), ElementsAre("A", "B"));
}

// ---- changing records ----

TEST_F(RecordsetTest, EditSavesOnlyTheFieldsThatWereSet) {
    exec("INSERT INTO Activities (F1, F2, F3, F4) VALUES ('L1', 'X1', 'old', 'old')");
    Recordset records(database, "SELECT * FROM Activities");
    ASSERT_EQ(records.Fields("F4").Value(), Value::text("old"));
    // F4 changes behind the record set's back; the value it read must not be
    // written back over it.
    exec("UPDATE Activities SET F4 = 'theirs'");
    // Only fields set after Edit are written. F4, changed to 'theirs' behind the record set, keeps
    // that value instead of getting back the 'old' the record set read.
    records.Edit();
    records.Fields("F3") = Value::text("mine");
    // A field that is set but not yet saved reads back the new value, and it still does after
    // Update.
    EXPECT_EQ(records.Fields("F3").Value(), Value::text("mine"));
    records.Update();
    EXPECT_EQ(records.Fields("F3").Value(), Value::text("mine"));
    const auto rows = rowsOf(*database, "SELECT F3, F4 FROM Activities");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], Value::text("mine"));
    EXPECT_EQ(rows[0][1], Value::text("theirs"));
}

TEST_F(RecordsetTest, AddNewSavesOnlyTheFieldsThatWereSet) {
    exec("CREATE TABLE Notes (K TEXT, Body TEXT DEFAULT 'none', Stamp DATETIME)");
    Recordset records(database, "SELECT * FROM Notes");
    records.AddNew();
    records.Fields("K") = Value::text("k1");
    records.Update();
    const auto rows = rowsOf(*database, "SELECT K, Body, Stamp FROM Notes");
    ASSERT_EQ(rows.size(), 1u);
    // Only K is set, so Body gets its column default 'none' and Stamp stays NULL. Unset fields are
    // left out of the insert.
    EXPECT_EQ(rows[0][1], Value::text("none"));
    EXPECT_TRUE(rows[0][2].isNull());
}

TEST_F(RecordsetTest, MovingCancelsAPendingEdit) {
    exec("INSERT INTO Lodges (F1, F2) VALUES ('A', 'kept'), ('B', 'kept')");
    Recordset records(database, "SELECT * FROM Lodges ORDER BY F1");
    records.Edit();
    records.Fields("F2") = Value::text("dropped");
    records.MoveNext();
    // Moving to B dropped the edit, so Update finds nothing pending and fails. A still holds
    // 'kept', as does every row in the file.
    EXPECT_TRUE(dbErrorOf([&] { records.Update(); }));
    records.MoveFirst();
    EXPECT_EQ(records.Fields("F2").Value(), Value::text("kept"));
    EXPECT_THAT(column("SELECT F2 FROM Lodges"), ElementsAre("kept", "kept"));
}

TEST_F(RecordsetTest, FieldsCanOnlyBeSetBetweenEditOrAddNewAndUpdate) {
    exec("INSERT INTO Lodges (F1) VALUES ('A')");
    Recordset records(database, "SELECT * FROM Lodges");
    // Setting a field before Edit fails and names the field. Update with nothing pending fails
    // too.
    const auto error = dbErrorOf([&] { records.Fields("F2") = Value::text("x"); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr("F2"));
    EXPECT_TRUE(dbErrorOf([&] { records.Update(); }));
    records.Edit();
    records.Fields("F2") = Value::text("x");
    records.MoveFirst(); // leaves the edit unsaved
    // After a move no edit is pending, so setting a field fails again.
    EXPECT_TRUE(dbErrorOf([&] { records.Fields("F2") = Value::text("y"); }));
    // F2 was never saved, so it still holds what the insert left.
    EXPECT_THAT(column("SELECT F2 FROM Lodges"), ElementsAre(""));
}

// ---- values by the type the column declares ----

TEST_F(RecordsetTest, DateFieldReadsStoredTextInAllThreeSpellings) {
    exec("INSERT INTO Activities (F1, F5) VALUES ('a', '2024-03-01'), "
         "('b', '2024-03-01T10:11:12'), ('c', '2024-03-01 10:11:12'), ('d', NULL)");
    // The four rows sort a, b, c, d. Date-only text, text with a T and text with a space all read
    // as dates, and NULL reads as an empty Value.
    Recordset records(database, "SELECT * FROM Activities ORDER BY F1");
    std::vector<Value> seen;
    for (; !records.Eof(); records.MoveNext())
        seen.push_back(records.Fields("F5").Value());
    EXPECT_THAT(seen, ElementsAre(date("2024-03-01"), date("2024-03-01 10:11:12"),
                                  date("2024-03-01 10:11:12"), Value()));
}

TEST_F(RecordsetTest, DateFieldHoldingJunkIsAnErrorNamingTableFieldAndValue) {
    exec("INSERT INTO Activities (F1, F5) VALUES ('L1', 'next Tuesday')");
    Recordset records(database, "SELECT * FROM Activities");
    // F1 still reads. Only reading F5 fails, and the message holds the table, the field and the
    // stored text.
    EXPECT_EQ(records.Fields("F1").Value(), Value::text("L1"));
    const auto error = dbErrorOf([&] { records.Fields("F5").Value(); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr("Activities"));
    EXPECT_THAT(error->message, HasSubstr("F5"));
    EXPECT_THAT(error->message, HasSubstr("next Tuesday"));
}

// SQLite gives DATETIME columns numeric affinity, so a stray "45000" or
// "2024" lands there as a number; it is no more a date than a stray word.
TEST_F(RecordsetTest, DateFieldHoldingANumberIsAnErrorNamingTableFieldAndValue) {
    exec("INSERT INTO Activities (F1, F5) VALUES ('L1', '45000')");
    // typeof shows that '45000' was stored as an integer, so the case tested is a number in a date
    // column.
    ASSERT_EQ(rowsOf(*database, "SELECT typeof(F5) FROM Activities")[0][0], Value::text("integer"));
    Recordset records(database, "SELECT * FROM Activities");
    const auto error = dbErrorOf([&] { records.Fields("F5").Value(); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr("Activities"));
    EXPECT_THAT(error->message, HasSubstr("F5"));
    EXPECT_THAT(error->message, HasSubstr("45000"));
}

TEST_F(RecordsetTest, DateFieldIsWrittenInTheFullFormAndRefusesNonDates) {
    exec("INSERT INTO Activities (F1) VALUES ('L1')");
    Recordset records(database, "SELECT * FROM Activities");
    records.Edit();
    // Text that is not a date and a plain integer are both refused at Update. The message names
    // the field and the value, and F5 stays NULL.
    for (const Value& refused : {Value::text("soon"), Value::integer(45000)}) {
        const auto error = dbErrorOf([&] {
            records.Fields("F5") = refused;
            records.Update();
        });
        ASSERT_TRUE(error) << refused.describe();
        EXPECT_THAT(error->message, HasSubstr("F5"));
        EXPECT_THAT(error->message, HasSubstr(refused.toText()));
    }
    EXPECT_TRUE(rowsOf(*database, "SELECT F5 FROM Activities")[0][0].isNull());

    // MoveFirst drops the edit left pending by the refused values before a new Edit starts.
    records.MoveFirst();
    records.Edit();
    records.Fields("F5") = date("2024-03-01");
    records.Update();
    // A date is stored as date and time with a space between them. Date text with a T is rewritten
    // to that form, and after Update the field reads back as a date.
    EXPECT_THAT(column("SELECT F5 FROM Activities"), ElementsAre("2024-03-01 00:00:00"));
    records.Edit();
    records.Fields("F5") = Value::text("2024-03-02T10:11:12");
    records.Update();
    EXPECT_THAT(column("SELECT F5 FROM Activities"), ElementsAre("2024-03-02 10:11:12"));
    EXPECT_EQ(records.Fields("F5").Value(), date("2024-03-02 10:11:12"));
}

TEST_F(RecordsetTest, NumericFieldTakesNumbersAndNumericTextOnly) {
    exec("INSERT INTO Activities (F1) VALUES ('L1')");
    Recordset records(database, "SELECT * FROM Activities");
    records.Edit();
    // A word and a date are both refused for F6, with the field and the value in the message.
    for (const Value& refused : {Value::text("twelve"), date("2024-03-01")}) {
        const auto error = dbErrorOf([&] {
            records.Fields("F6") = refused;
            records.Update();
        });
        ASSERT_TRUE(error) << refused.describe();
        EXPECT_THAT(error->message, HasSubstr("F6"));
        EXPECT_THAT(error->message, HasSubstr(refused.toText()));
    }
    records.MoveFirst();
    records.Edit();
    records.Fields("F6") = Value::text("12.5");
    records.Update();
    // Numeric text '12.5' is accepted and stored as the real 12.5, not as text.
    const auto stored = rowsOf(*database, "SELECT F6, typeof(F6) FROM Activities")[0];
    EXPECT_EQ(stored[0], Value::number(12.5));
    EXPECT_EQ(stored[1], Value::text("real"));
}

TEST_F(RecordsetTest, TextFieldStoresNumbersAsTheirText) {
    exec("INSERT INTO Activities (F1) VALUES ('L1')");
    Recordset records(database, "SELECT * FROM Activities");
    records.Edit();
    // A whole number held as a real is written without ".0", as it reads.
    records.Fields("F3") = Value::number(12.0);
    records.Fields("F4") = Value::number(2.5);
    records.Update();
    // Both numbers are stored with storage class text, and 12.0 is stored as '12'.
    const auto stored =
        rowsOf(*database, "SELECT F3, typeof(F3), F4, typeof(F4) FROM Activities")[0];
    EXPECT_THAT(stored, ElementsAre(Value::text("12"), Value::text("text"), Value::text("2.5"),
                                    Value::text("text")));
}

TEST_F(RecordsetTest, NumbersKeepWhetherTheyWereStoredWhole) {
    exec("INSERT INTO Activities (F1, F6) VALUES ('a', 12), ('b', 2.5)");
    Recordset records(database, "SELECT * FROM Activities ORDER BY F1");
    // 12 stored as an integer reads as an integer Value and 2.5 reads as a number, so the two
    // kinds stay apart when read.
    EXPECT_EQ(records.Fields("F6").Value(), Value::integer(12));
    records.MoveNext();
    EXPECT_EQ(records.Fields("F6").Value(), Value::number(2.5));
}

// A file held alone skips the fields whose stored value an overwrite keeps;
// a file not held writes every field given. Both must end up the same, value
// by value, storage class by storage class, index entry by index entry, and
// the skip must happen exactly where nothing changes.
TEST_F(RecordsetTest, OverwriteThatSkipsUnchangedFieldsLeavesWhatWritingEveryFieldLeaves) {
    // The same schema is built in the test's file and in a second file held exclusively. Each case
    // stores a value in one field, then sets a value through Edit and Update in both files. The
    // unheld file must always change one row, and the held file changes none exactly when the case
    // is marked skipped. Afterwards the stored values and their types, the index entries and the
    // integrity check must agree.
    const std::string schema =
        "CREATE TABLE T (K TEXT COLLATE NOCASE, U, R REAL, I INTEGER, N NUMERIC, X TEXT, "
        "D DATETIME); CREATE INDEX T_key ON T (K); CREATE INDEX T_values ON T (U, R, I, N, D)";
    exec(schema);
    const auto held = db::Database::create(dir.file("held.mdb"), VarnholtPassword);
    held->exec(schema, "test setup");
    held->holdExclusively();

    struct Case {
        const char* field;
        const char* stored; // an SQL literal
        Value written;
        bool skipped; // the record needs no writing at all
    };
    // K is NOCASE, yet 'ABC' given 'abc' is written while 'abc' given 'abc' is skipped. U has no
    // type, so an integer 12 over 12 is skipped, but 12.0, text '12' or the other sign of zero is
    // written. D stored in the full form is skipped for a matching date or date-only text, while
    // the T form is written.
    const std::vector<Case> cases = {
        {"K", "'ABC'", Value::text("abc"), false},
        {"K", "'abc'", Value::text("abc"), true},
        {"U", "12", Value::number(12.0), false},
        {"U", "12.0", Value::integer(12), false},
        {"U", "12", Value::integer(12), true},
        {"U", "'12'", Value::integer(12), false},
        {"U", "12", Value::text("12"), false},
        {"U", "NULL", Value::text(""), false},
        {"U", "''", Value(), false},
        {"U", "0.0", Value::number(-0.0), false},
        {"U", "2.5", Value::number(2.5), true},
        {"R", "12.0", Value::integer(12), false},
        {"R", "12", Value::number(12.0), true},
        {"I", "12", Value::number(12.0), false},
        {"I", "12.5", Value::number(12.5), true},
        {"N", "12", Value::text("12"), true},
        {"N", "12", Value::text("12.0"), false},
        {"X", "'12'", Value::integer(12), true},
        {"X", "'12.0'", Value::number(12.0), false},
        {"D", "'2026-12-10'", date("2026-12-10"), false},
        {"D", "'2026-12-10 00:00:00'", date("2026-12-10"), true},
        {"D", "'2026-12-10 00:00:00'", Value::text("2026-12-10"), true},
        {"D", "'2026-12-10T00:00:00'", date("2026-12-10"), false},
    };
    const std::string stored = "SELECT quote(K), typeof(K), quote(U), typeof(U), quote(R), "
                               "typeof(R), quote(I), typeof(I), quote(N), typeof(N), quote(X), "
                               "typeof(X), quote(D), typeof(D) FROM T";
    // Index entries are read through INDEXED BY, so a difference in what the indexes hold shows
    // even if the table rows agree. The OR lets every row, NULL U included, through T_values.
    const std::string indexed = "SELECT quote(K) FROM T INDEXED BY T_key WHERE K IS NOT NULL "
                                "UNION ALL SELECT quote(U) || quote(R) || quote(I) || quote(N) "
                                "|| quote(D) FROM T INDEXED BY T_values WHERE U IS NOT NULL "
                                "OR U IS NULL";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " holding " + c.stored + ", given " +
                     c.written.describe());
        std::vector<int> changes;
        for (db::Database* file : {database.get(), held.get()}) {
            // Each case starts from the same row, then puts its stored literal in its field with
            // plain SQL.
            file->exec("DELETE FROM T; INSERT INTO T (K, U, R, I, N, X, D) VALUES ('k', 1, 1, "
                       "1, 1, 'x', '2026-01-01 00:00:00')",
                       "test setup");
            file->exec(std::string("UPDATE T SET ") + c.field + " = " + c.stored, "test setup");
            // sqlite3_total_changes counts rows changed on the handle, so the difference after
            // Update is 0 when the write was skipped and 1 when it was done.
            const int before = sqlite3_total_changes(file->handle());
            Recordset records(file == held.get() ? held : database, "SELECT * FROM T");
            ASSERT_FALSE(records.Fields("K").Value().isNull());
            records.Edit();
            records.Fields(c.field) = c.written;
            if (std::string(c.field) != "K")
                records.Fields("K") = Value::text("k"); // the key, as an update gives it
            records.Update();
            changes.push_back(sqlite3_total_changes(file->handle()) - before);
        }
        // Ends the held file's transaction for this case before the two files are compared.
        held->commitTransaction();
        EXPECT_EQ(changes[0], 1);
        EXPECT_EQ(changes[1], c.skipped ? 0 : 1);
        EXPECT_EQ(rowsOf(*held, stored), rowsOf(*database, stored));
        EXPECT_EQ(rowsOf(*held, indexed), rowsOf(*database, indexed));
        EXPECT_EQ(rowsOf(*held, "PRAGMA integrity_check"),
                  rowsOf(*database, "PRAGMA integrity_check"));
    }
}

// ---- record sources a record set refuses ----

TEST_F(RecordsetTest, QueriesOverSeveralTablesGroupsAndViewsAreRefusedSayingWhy) {
    // Joins written either way, grouping, DISTINCT, an aggregate and a view are each refused when
    // the record set is opened. The message quotes the query and says a record set needs one
    // table, and the Activities count shows nothing changed.
    exec("INSERT INTO Lodges (F1) VALUES ('L1'), ('L2')");
    exec("INSERT INTO Activities (F1, F2, F3) VALUES ('L1', 'X1', 'a'), ('L1', 'X2', 'b')");
    exec("CREATE VIEW Towns AS SELECT F1, F2 FROM Lodges WHERE F2 <> 'Oslo'");
    for (const std::string query : {
             "SELECT L.F1, A.F3 FROM Lodges L JOIN Activities A ON A.F1 = L.F1 ORDER BY A.F3",
             "SELECT L.F1, A.F3 FROM Lodges L, Activities A WHERE A.F1 = L.F1",
             "SELECT F1, count(*) AS N FROM Activities GROUP BY F1",
             "SELECT DISTINCT F1 FROM Activities",
             "SELECT max(F1) AS F1 FROM Activities",
             "SELECT * FROM Towns",
         }) {
        SCOPED_TRACE(query);
        const auto error = dbErrorOf([&] { Recordset records(database, query); });
        ASSERT_TRUE(error);
        EXPECT_THAT(error->message, HasSubstr("\"" + query + "\" cannot be opened: "));
        EXPECT_THAT(error->message, HasSubstr("one table"));
    }
    EXPECT_THAT(column("SELECT count(*) FROM Activities"), ElementsAre("2"));
}

// A file only read is read in record set order by a query that steps on;
// however the records are reached, each must come with its own fields.
TEST_F(RecordsetTest, AFileOnlyReadGivesEachRecordItsOwnFieldsHoweverItIsReached) {
    // Towns repeat, so that records of equal order follow each other.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
         "INSERT INTO Lodges (F1, F2) SELECT printf('L%03d', i * 7 % 300), 'T' || (i % 5) FROM n");
    // Closes the test's own connection so that the file is then read only through a read-only
    // connection.
    database->Close();
    const auto file = openFile(db::OpenMode::ReadOnly);
    std::set<std::int64_t> seen;
    // check compares the current record's fields with the row of the same rowid read straight from
    // the file. It also records the rowid, so the set of seen ids shows that all 300 rows were
    // reached.
    const auto check = [&](Recordset& records) {
        const auto own = rowsOf(*file, "SELECT F1, F2 FROM Lodges WHERE rowid = " +
                                           std::to_string(records.currentRowId()));
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(records.Fields("F1").Value(), own[0][0]);
        EXPECT_EQ(records.Fields("f2").Value(), own[0][1]);
        seen.insert(records.currentRowId());
    };

    // Two record sets walked side by side, from the first record to the last.
    Recordset byTown(file, "SELECT * FROM Lodges ORDER BY F2");
    Recordset byName(file, "SELECT F2, F1 FROM Lodges ORDER BY F1 DESC");
    // Both sets hold the same 300 rows, so they end together. byName selects F2 before F1, so
    // fields are found by name, not by position.
    for (; !byTown.Eof(); byTown.MoveNext(), byName.MoveNext()) {
        check(byTown);
        check(byName);
    }
    EXPECT_EQ(seen.size(), 300u);

    // Records passed over, the last read first, a search in between.
    Recordset skipping(file, "SELECT * FROM Lodges ORDER BY F2");
    // The records are reached out of step: last, first, third, a searched-for record, then the
    // rest. 7 and 300 share no factor, so L000 to L299 all exist, L150 among them.
    skipping.MoveLast();
    check(skipping);
    skipping.MoveFirst();
    check(skipping);
    skipping.MoveNext();
    skipping.MoveNext();
    check(skipping);
    skipping.FindFirst("F1 = 'L150'");
    ASSERT_FALSE(skipping.NoMatch());
    check(skipping);
    for (skipping.MoveNext(); !skipping.Eof(); skipping.MoveNext())
        check(skipping);
}

TEST_F(RecordsetTest, ReadOnlyConnectionRefusesChangesAndLeavesTheFileByteForByte) {
    exec("INSERT INTO Lodges (F1) VALUES ('A')");
    database->Close();
    const std::string before = readFile(path);
    {
        // The record set reads and searches on a read-only connection. Edit fails with the file's
        // path in the message, and AddNew fails too.
        Recordset records(openFile(db::OpenMode::ReadOnly), "SELECT * FROM Lodges");
        EXPECT_EQ(records.Fields("F1").Value(), Value::text("A"));
        records.FindFirst("F1 = 'a'");
        EXPECT_FALSE(records.NoMatch());
        const auto error = dbErrorOf([&] { records.Edit(); });
        ASSERT_TRUE(error);
        EXPECT_THAT(error->message, HasSubstr(path));
        EXPECT_TRUE(dbErrorOf([&] { records.AddNew(); }));
    }
    // Once the connection is closed the file is unchanged byte for byte, and no side files remain.
    EXPECT_EQ(readFile(path), before);
    EXPECT_THAT(sideFilesOf(path), testing::IsEmpty());
}

} // namespace
