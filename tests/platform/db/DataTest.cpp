/*
 * Tests db::Data: the password it takes from a connect text, and how Refresh opens the file named
 * by DatabaseName and runs RecordSource into a record set. The first group checks
 * db::passwordFromConnect alone. The DataTest fixture fills a Varnholt file with two lodges,
 * closes its own connection and sets up `data`, so each test needs only Refresh, Close or one
 * changed setting. The tests check the records read, what is left on disk after Close or after a
 * failure, and when Refresh keeps its open connection.
 */
#include "platform/db/Data.h"

#include "platform/db/ConnectText.h"
#include "tests/platform/db/DbFixture.h"

#include <gmock/gmock.h>

using db::Data;
using db::Value;
using testing::HasSubstr;
using testing::IsEmpty;
using namespace testing_support;

namespace {

// Built from the fixture's own password, so Refresh opens the file with the key it was created
// with.
const std::string VarnholtConnect = "MS Access;PWD=" + VarnholtPassword + ";";

// ---- connect texts ----

TEST(ConnectText, PasswordRunsToTheFinalSemicolon) {
    EXPECT_EQ(db::passwordFromConnect(VarnholtConnect), VarnholtPassword);
    EXPECT_EQ(db::passwordFromConnect("ms access;pwd=Kor240853;"), "Kor240853");
    EXPECT_EQ(db::passwordFromConnect("MS Access;PWD=a'b;c\"d;"), "a'b;c\"d");
    EXPECT_EQ(db::passwordFromConnect("MS Access;PWD=ends in;;"), "ends in;");
}

// Each of these forms gives the empty password, which a later test uses to open an unencrypted
// file.
TEST(ConnectText, FormsWithoutAPasswordGiveAnEmptyOne) {
    for (const std::string connect : {"", "Access", "MS Access;", "MS Access;PWD=;"})
        EXPECT_EQ(db::passwordFromConnect(connect), "") << connect;
}

// Each text here is neither a password-less form nor a well-formed "MS Access;PWD=...;" one:
// another driver, UID in place of PWD, or no semicolon after "MS Access".
TEST(ConnectText, OtherTextsAreAnErrorQuotingThem) {
    for (const std::string connect :
         {"ODBC;DSN=Varnholt", "MS Access;UID=admin;", "Excel 8.0;", "MS Access PWD=x;"}) {
        SCOPED_TRACE(connect);
        // The returned password is thrown away; only the error matters.
        const auto error = dbErrorOf([&] { db::passwordFromConnect(connect); });
        ASSERT_TRUE(error);
        EXPECT_THAT(error->message, HasSubstr("\"" + connect + "\""));
    }
}

// ---- data connections ----

class DataTest : public VarnholtFileTest {
protected:
    void SetUp() override {
        VarnholtFileTest::SetUp();
        // Inserted out of key order, so the ORDER BY F1 of RecordSource puts 'A' (Oslo) first.
        exec("INSERT INTO Lodges (F1, F2) VALUES ('B', 'Bergen'), ('A', 'Oslo')");
        // Leaves the connection that `data` makes on Refresh as the only one on the file.
        database->Close();
        data.Connect = VarnholtConnect;
        data.DatabaseName = path;
        data.RecordSource = "SELECT * FROM Lodges ORDER BY F1";
    }

    Data data{"Data1"};
};

TEST_F(DataTest, RefreshOpensWithThePasswordOfTheConnectTextAndStandsOnTheFirstRecord) {
    data.Refresh();
    EXPECT_EQ(data.Recordset().RecordCount(), 2);
    // After Refresh the current record is the first one: 'A' sorts before 'B', so F2 is Oslo.
    EXPECT_EQ(data.Recordset().Fields("F2").Value(), Value::text("Oslo"));
    EXPECT_EQ(data.Database().path(), path);
}

TEST_F(DataTest, SavedRecordsAreInTheFileAndCloseRestoresTheJournalMode) {
    data.Refresh();
    data.Recordset().AddNew();
    data.Recordset().Fields("F1") = Value::text("C");
    data.Recordset().Update();
    data.Close();
    // Close must leave no side files and put the journal mode on disk back to "delete".
    EXPECT_THAT(sideFilesOf(path), IsEmpty());
    EXPECT_EQ(testing_support::journalModeOnDisk(path), "delete");
    database = openFile(db::OpenMode::ReadOnly);
    EXPECT_EQ(rowsOf(*database, "SELECT count(*) FROM Lodges WHERE F1 = 'C'")[0][0],
              Value::integer(1));
}

// An exclusive connection holds its file from before its query runs, so that
// its record set can leave its row ids unread; a query that fails lets go.
TEST_F(DataTest, AnExclusiveConnectionHoldsTheFileBeforeItsQueryAndLetsGoWhenTheQueryFails) {
    data.Exclusive = true;
    data.RecordSource = "SELECT * FROM Nowhere ORDER BY F1";
    // The table does not exist, so the query fails after the exclusive hold was taken, and the
    // hold has to be let go.
    EXPECT_TRUE(dbErrorOf([&] { data.Refresh(); }));
    EXPECT_FALSE(data.Database().heldExclusively());
    // This write from another connection succeeds only because the failed Refresh released the
    // file.
    openFile()->exec("INSERT INTO Lodges (F1) VALUES ('C')", "another program's write");

    data.RecordSource = "SELECT * FROM Lodges ORDER BY F1";
    data.Refresh();
    EXPECT_TRUE(data.Database().heldExclusively());
    EXPECT_FALSE(data.Recordset().rowIdsRead());
    // The count of 3 includes the row that the other connection wrote.
    EXPECT_EQ(data.Recordset().RecordCount(), 3);
}

TEST_F(DataTest, PasswordWithQuotesAndSemicolonsWorksEndToEnd) {
    const std::string password = "a'b;c\"d";
    const std::string file = dir.file("Quoted.mdb");
    // A separate file, so the quoting and semicolons of this password must reach the key
    // unchanged.
    testing_support::makeVarnholtTables(*db::Database::create(file, password));
    data.DatabaseName = file;
    data.Connect = "MS Access;PWD=a'b;c\"d;";
    data.Refresh();
    data.Recordset().AddNew();
    data.Recordset().Fields("F1") = Value::text("Q");
    data.Recordset().Update();
    data.Close();
    EXPECT_EQ(rowsOf(*db::Database::open(file, password, db::OpenMode::ReadOnly),
                     "SELECT F1 FROM Lodges")[0][0],
              Value::text("Q"));
}

TEST_F(DataTest, UnreadableConnectTextIsAnErrorQuotingItAndTheFileIsNotTouched) {
    const std::string before = readFile(path);
    // An ODBC text is refused before any file is opened, so the bytes stay the same and no record
    // set exists.
    data.Connect = "ODBC;DSN=Varnholt;PWD=" + VarnholtPassword;
    const auto error = dbErrorOf([&] { data.Refresh(); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr("\"" + data.Connect + "\""));
    EXPECT_FALSE(data.hasRecordset());
    EXPECT_EQ(readFile(path), before);
}

TEST_F(DataTest, WrongPasswordIsReportedAndLeavesTheFileByteForByte) {
    const std::string before = readFile(path);
    // A password that differs from the one the file was made with.
    data.Connect = "MS Access;PWD=Kor240854;";
    const auto error = dbErrorOf([&] { data.Refresh(); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr(path));
    EXPECT_THAT(error->message,
                HasSubstr("the password is wrong, or the file is not a Varnholt database"));
    EXPECT_EQ(readFile(path), before);
    EXPECT_THAT(sideFilesOf(path), IsEmpty());
}

TEST_F(DataTest, MissingFileIsReportedAndNotCreated) {
    data.DatabaseName = dir.file("Elsewhere.mdb");
    const auto error = dbErrorOf([&] { data.Refresh(); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr("does not exist"));
    EXPECT_FALSE(std::filesystem::exists(data.DatabaseName));
}

TEST_F(DataTest, ConnectTextsWithoutPasswordOpenAnUnencryptedFile) {
    const std::string plain = dir.file("Plain.mdb");
    {
        auto unencrypted = db::Database::create(plain, "");
        testing_support::makeVarnholtTables(*unencrypted);
        unencrypted->exec("INSERT INTO Lodges (F1) VALUES ('P')", "test setup");
    }
    // A default Data has Connect "Access"; the same object is refreshed once for each
    // password-less form.
    Data plainData;
    EXPECT_EQ(plainData.Connect, "Access");
    plainData.DatabaseName = plain;
    plainData.RecordSource = "SELECT * FROM Lodges";
    for (const std::string connect : {"Access", "", "MS Access;", "MS Access;PWD=;"}) {
        SCOPED_TRACE(connect);
        plainData.Connect = connect;
        ASSERT_FALSE(dbErrorOf([&] { plainData.Refresh(); }));
        EXPECT_EQ(plainData.Recordset().Fields("F1").Value(), Value::text("P"));
    }
}

TEST_F(DataTest, ReadOnlyConnectionRefusesChangesAndLeavesTheFileByteForByte) {
    const std::string before = readFile(path);
    data.ReadOnly = true;
    data.Refresh();
    db::Recordset& records = data.Recordset();
    // A lower-case 'b' in the criterion still finds the record 'B'.
    records.FindFirst("F1 = 'b'");
    EXPECT_EQ(records.Fields("F2").Value(), Value::text("Bergen"));
    EXPECT_TRUE(dbErrorOf([&] { records.Edit(); }));
    EXPECT_TRUE(dbErrorOf([&] { records.AddNew(); }));
    data.Close();
    EXPECT_EQ(readFile(path), before);
    EXPECT_THAT(sideFilesOf(path), IsEmpty());
}

// A temporary table lives only as long as its connection: finding it again
// after Refresh proves the connection was kept.
bool connectionKept(Data& data) {
    // sqlite_temp_master lists only the temporary tables of this connection.
    return rowsOf(data.Database(),
                  "SELECT count(*) FROM sqlite_temp_master WHERE name = 'marker'")[0][0] ==
           Value::integer(1);
}

TEST_F(DataTest, RefreshKeepsTheOpenDatabaseOnlyForTheSameFilePasswordAndMode) {
    data.Refresh();
    data.Database().exec("CREATE TEMP TABLE marker (x)", "test setup");
    data.RecordSource = "SELECT * FROM Lodges ORDER BY F1 DESC";
    // Only RecordSource changed, so the connection is kept, and DESC makes 'B' the current record.
    data.Refresh();
    EXPECT_TRUE(connectionKept(data));
    EXPECT_EQ(data.Recordset().Fields("F1").Value(), Value::text("B"));

    data.ReadOnly = true;
    // A change of mode makes Refresh open a new read-only connection, so the marker is gone and
    // AddNew fails.
    data.Refresh();
    EXPECT_FALSE(connectionKept(data));
    EXPECT_TRUE(data.Database().readOnly());
    EXPECT_TRUE(dbErrorOf([&] { data.Recordset().AddNew(); }));
}

} // namespace
