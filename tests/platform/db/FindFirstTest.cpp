/*
 * Tests Recordset::FindFirst, which lands on the first record, in the record set's own order,
 * whose fields meet a criteria string or a list of parsed terms, and sets NoMatch when none does.
 * The criteria it reads form a narrow grammar: a field or Str(field) equal to single-quoted text,
 * or a field Is Null, with terms joined by AND and text compared regardless of ASCII letter case.
 * Anything else is a DbError that quotes the text. Most tests share one database that
 * SetUpTestSuite builds once and that the tests only read. Tests that add rows use the per-test
 * VarnholtFileTest fixture instead. The find helper reduces each search to F3 of the found record
 * or "no match", so each expectation is a short string.
 */
#include "platform/db/Criteria.h"
#include "tests/platform/db/DbFixture.h"

#include <gmock/gmock.h>

using db::Recordset;
using db::Value;
using testing::HasSubstr;
using namespace testing_support;

namespace {

// Activities with repeated keys, mixed letter case, quotes in texts, and
// numbers of every sign; F3 tells the records apart. The searches only read,
// so the whole suite shares one file and one connection.
class FindFirstTest : public ::testing::Test {
protected:
    // Runs once before any test of the suite. The file sits in a temporary folder held by the
    // suite, so TearDownTestSuite can drop both.
    static void SetUpTestSuite() {
        folder = std::make_unique<TempDir>();
        database = db::Database::create(folder->file("Varnholt.mdb"), VarnholtPassword);
        testing_support::makeVarnholtTables(*database);
        // Rows 1 and 2 share F1 and F2, so order alone decides which one is found. Row 3 holds
        // lower case, and rows 4 and 8 hold quotes. F6 covers negative, whole, whole stored as
        // 12.0, fractional, zero and NULL values. Prices has a REAL column and an untyped one,
        // both holding 12.0, for the Str test.
        database->exec(R"(INSERT INTO Activities (rowid, F1, F2, F3, F4, F6) VALUES
            (1, 'ABC', 'X1', 'first', NULL, -12),
            (2, 'ABC', 'X1', 'second', 'note', 12.0),
            (3, 'abc', 'x2', 'Mint', NULL, 12),
            (4, 'DEF', 'X1', 'O''Brien', 'say "hi"', -3),
            (5, 'DEF', 'X2', 'zero', 'n', 0),
            (6, 'GHI', 'X1', 'half', 'n', 2.5),
            (7, 'GHI', 'X2', 'none', 'n', NULL),
            (8, 'JKL', 'X1', 'x'' OR 1=1 --', 'n', NULL);
            INSERT INTO Lodges (F1) VALUES ('ABC'), ('DEF');
            CREATE TABLE Prices (K TEXT, V REAL, W);
            INSERT INTO Prices VALUES ('k', 12.0, 12.0))",
                       "test setup");
    }

    // The connection goes before the folder, so the file is closed by the time its folder is
    // removed.
    static void TearDownTestSuite() {
        database.reset();
        folder.reset();
    }

    // F3 of the record FindFirst stands on, or "no match".
    static std::string find(Recordset& records, const std::string& criteria) {
        records.FindFirst(criteria);
        // The value is turned to text so results compare as plain strings. NoMatch is checked
        // first, and "no match" stands for a failed search.
        return records.NoMatch() ? "no match" : records.Fields("F3").Value().toText();
    }

    // Opens a new record set in rowid order on every call. This gives a reference result that no
    // earlier search can have touched, and the repeated-search tests compare against it.
    static std::string findInRowidOrder(const std::string& criteria) {
        Recordset records(database, "SELECT * FROM Activities ORDER BY rowid");
        return find(records, criteria);
    }

    // Inline static members give one folder and one connection to every test of the suite. Both
    // are set in SetUpTestSuite and released in TearDownTestSuite.
    static inline std::unique_ptr<TempDir> folder;
    static inline std::shared_ptr<db::Database> database;
};

// ---- which record is found ----

TEST_F(FindFirstTest, PicksFirstMatchInRecordSetOrderNotRowIdOrder) {
    // Within ABC/X1, F3 descending puts 'second' before 'first', so the search finds 'second'.
    // Rowid order would give 'first', which is what the ascending set finds.
    Recordset descending(database, "SELECT * FROM Activities ORDER BY F1, F3 DESC");
    EXPECT_EQ(find(descending, "F1 = 'ABC' AND F2 = 'X1'"), "second");
    Recordset ascending(database, "SELECT * FROM Activities ORDER BY F1, F3");
    EXPECT_EQ(find(ascending, "F1 = 'ABC' AND F2 = 'X1'"), "first");
}

TEST_F(FindFirstTest, FindsOnlyRecordsOfTheRecordSet) {
    // The WHERE keeps only rows with F6 above zero, so row 1 (F6 -12) is not in the set and
    // 'second' is the only ABC/X1 record left. F3 = 'first' then finds nothing, though the table
    // holds it.
    Recordset records(database, "SELECT * FROM Activities WHERE F6 > 0 ORDER BY F3");
    EXPECT_EQ(find(records, "F1 = 'ABC' AND F2 = 'X1'"), "second");
    EXPECT_EQ(find(records, "F3 = 'first'"), "no match");
}

// NoMatch reflects the last search only. A miss followed by a hit must report a hit and stand on
// row 5, whose F1 is DEF.
TEST_F(FindFirstTest, NoMatchIsSetAndClearedByEachSearch) {
    Recordset records(database, "SELECT * FROM Activities ORDER BY rowid");
    records.FindFirst("F3 = 'absent'");
    EXPECT_TRUE(records.NoMatch());
    records.FindFirst("F3 = 'zero'");
    EXPECT_FALSE(records.NoMatch());
    EXPECT_EQ(records.Fields("F1").Value(), Value::text("DEF"));
}

using FindFirstAfterAddNewTest = VarnholtFileTest;

// Uses a file of its own because it writes. In F3 order the two inserted rows read 'b', then
// 'first'. The added 'a' would sort before both but is placed after them, so the ABC/X1 search
// still finds 'b'. After 'a' is found, one MoveNext reaches the end, which shows 'a' is the last
// record.
TEST_F(FindFirstAfterAddNewTest, RecordAddedThroughTheRecordSetIsFoundAfterTheOthers) {
    exec("INSERT INTO Activities (F1, F2, F3) VALUES ('ABC', 'X1', 'first'), ('ABC', 'X1', 'b')");
    Recordset records(database, "SELECT * FROM Activities ORDER BY F3");
    records.AddNew();
    records.Fields("F1") = Value::text("ABC");
    records.Fields("F2") = Value::text("X1");
    records.Fields("F3") = Value::text("a");
    records.Update();
    records.FindFirst("F1 = 'ABC' AND F2 = 'X1'");
    EXPECT_EQ(records.Fields("F3").Value(), Value::text("b"));
    records.FindFirst("F3 = 'a'");
    ASSERT_FALSE(records.NoMatch());
    records.MoveNext();
    EXPECT_TRUE(records.Eof());
}

// ---- keys compared whole ----

using WholeTextTest = VarnholtFileTest;

TEST_F(WholeTextTest, TextComparesEveryCharacterPastANulIgnoringOnlyAsciiLetterCase) {
    using namespace std::string_literals;
    // One prepared insert serves every key. Calling reset after each run lets it run again with
    // new bindings.
    db::Statement insert(database->handle(), "INSERT INTO Lodges (F1, F2) VALUES (?, ?)");
    for (const auto& [key, tag] : std::vector<std::pair<std::string, std::string>>{
             {"A\0BC"s, "nul"}, {"\xc3\x89t\xc3\xa9"s, "accented"}, {"plain"s, "plain"}}) {
        // Binding the whole std::string keeps the embedded NUL and the bytes after it as part of
        // the stored text.
        insert.bind(1, Value::text(key));
        insert.bind(2, Value::text(tag));
        insert.run("test setup");
        insert.reset();
    }
    Recordset records(database, "SELECT * FROM Lodges ORDER BY F1");
    // The key goes into the criteria between quotes, NUL included. A search can match only if the
    // whole string, past the NUL, reaches the comparison.
    const auto found = [&](const std::string& key) {
        records.FindFirst("F1 = '" + key + "'");
        return records.NoMatch() ? "no match" : records.Fields("F2").Value().toText();
    };
    EXPECT_EQ(found("A\0BC"s), "nul");
    EXPECT_EQ(found("a\0bc"s), "nul");
    EXPECT_EQ(found("A\0BD"s), "no match"); // same length, differs after the NUL
    // The key cut short, the key with a trailing NUL and the part before the NUL each differ in
    // length from the stored key, and none of them matches.
    EXPECT_EQ(found("A\0B"s), "no match");
    EXPECT_EQ(found("A\0BC\0"s), "no match");
    EXPECT_EQ(found("A"), "no match");
    EXPECT_EQ(found("\xc3\x89t\xc3\xa9"s), "accented");
    // The comparison folds case for ASCII letters only, so this spelling, which differs in bytes
    // outside ASCII, finds nothing.
    EXPECT_EQ(found("\xc3\xa9t\xc3\xa9"s), "no match"); // not an ASCII letter
    EXPECT_EQ(found("PLAIN"), "plain");
}

TEST_F(WholeTextTest, KeySearchesAreServedByTheKeyIndexes) {
    // Builds the WHERE clause that FindFirst's criteria turn into and asks SQLite, through EXPLAIN
    // QUERY PLAN, how it would run it. The last column of each plan row is its detail text, joined
    // here so the expectations can look for the index use.
    const auto plan = [&](const std::string& table, const std::string& criteria) {
        const std::string condition =
            db::sqlCondition(db::parseCriteria(criteria), db::quoteIdentifier);
        std::string detail;
        for (const auto& row : rowsOf(*database, "EXPLAIN QUERY PLAN SELECT _rowid_ FROM " + table +
                                                     " WHERE " + condition))
            detail += row.back().asText() + "\n";
        return detail;
    };
    EXPECT_THAT(plan("Lodges", "F1 = 'x'"), HasSubstr("INDEX Lodges_key (F1=?)"));
    EXPECT_THAT(plan("Issues", "F1 = 'x' AND F2 = 'y'"),
                HasSubstr("INDEX Issues_key (F1=? AND F2=?)"));
    // An Is Null term on a key field still reaches the index as an equality, shown as F2=? in the
    // plan.
    EXPECT_THAT(plan("Issues", "F1 = 'x' AND F2 Is Null"),
                HasSubstr("INDEX Issues_key (F1=? AND F2=?)"));
    // A Str() term cannot use the index, but the two key terms before it still narrow the search
    // through it.
    EXPECT_THAT(plan("Activities", "F1 = 'x' AND F2 = 'y' AND Str(F6) = ' 1'"),
                HasSubstr("INDEX Activities_key (F1=? AND F2=?)"));
    EXPECT_THAT(plan("MValues", "IDNUM = 'x' AND ISSUE = 'y'"),
                HasSubstr("INDEX MValues_key (IDNUM=? AND ISSUE=?)"));
}

// One record set searched again and again, by terms that differ from the
// last search's in a field or a kind only: each search finds what a record
// set of its own finds.
TEST_F(FindFirstTest, EachSearchOfOneRecordSetFindsWhatAFreshOneFinds) {
    // The same record set is reused for every criterion and compared with a fresh one from
    // findInRowidOrder. Both are in rowid order, so any state left by one search would show as a
    // different answer. Some criteria find nothing, such as F3 = 'DEF'. Others swap the order of
    // the terms or write a field name in lower case.
    Recordset records(database, "SELECT * FROM Activities ORDER BY rowid");
    for (const char* criteria :
         {"F1 = 'DEF'", "F3 = 'DEF'", "F3 = 'zero'", "F4 Is Null", "F4 = 'n'", "Str(F6) = ' 0'",
          "F6 Is Null", "f3 = 'half'", "F1 = 'GHI' AND F2 = 'X2'", "F1 = 'GHI' AND F2 Is Null",
          "F1 = 'GHI' AND F2 = 'X1'", "F2 = 'X1' AND F1 = 'GHI'", "F1 = 'GHI'"})
        EXPECT_EQ(find(records, criteria), findInRowidOrder(criteria)) << criteria;
}

// Terms handed over as they are find what their text finds; a failure quotes
// them as text that reads back as the same terms.
TEST_F(FindFirstTest, TermsFindWhatTheirTextFindsAndAreQuotedAsText) {
    Recordset records(database, "SELECT * FROM Activities ORDER BY rowid");
    for (const char* criteria : {"F3 = 'O''Brien'", "F1 = 'abc' AND F2 = 'X2'", "Str(F6) = '-3'",
                                 "F1 = 'GHI' AND F6 Is Null", "F3 = 'x'' OR 1=1 --'", "F3 = ''"}) {
        // The terms overload must find what the string overload finds. criteriaText must give back
        // the original text, with the quote inside 'O''Brien' doubled again. F3 = '' is an empty
        // literal, and it finds nothing here.
        const std::vector<db::CriteriaTerm> terms = db::parseCriteria(criteria);
        records.FindFirst(terms);
        EXPECT_EQ(records.NoMatch() ? "no match" : records.Fields("F3").Value().toText(),
                  findInRowidOrder(criteria))
            << criteria;
        EXPECT_EQ(db::criteriaText(terms), criteria);
    }
    // A hand-built term names a field Activities lacks and carries a quote in its text. The error
    // shows the term as criteria text, with the quote doubled.
    std::vector<db::CriteriaTerm> unknown(1);
    unknown[0].field = "Colour";
    unknown[0].text = "it's red";
    const auto error = dbErrorOf([&] { records.FindFirst(unknown); });
    ASSERT_TRUE(error);
    EXPECT_THAT(error->message, HasSubstr("Colour = 'it''s red'"));
    // An empty list of terms is refused, with a message that says it is empty.
    const auto none = dbErrorOf([&] { records.FindFirst(std::vector<db::CriteriaTerm>{}); });
    ASSERT_TRUE(none);
    EXPECT_THAT(none->message, HasSubstr("empty"));
}

// ---- the criteria ----

TEST_F(FindFirstTest, TextComparisonIgnoresLetterCaseEvenWithoutNocaseColumn) {
    EXPECT_EQ(findInRowidOrder("F3 = 'MINT'"), "Mint");
    EXPECT_EQ(findInRowidOrder("F3 = 'mint'"), "Mint");
    // Row 3 stores 'abc' and 'x2', so both key fields match across letter case as well.
    EXPECT_EQ(findInRowidOrder("F1 = 'abc' AND F2 = 'X2'"), "Mint");
}

TEST_F(FindFirstTest, QuotedTextTakesADoubledQuoteForOne) {
    EXPECT_EQ(findInRowidOrder("F3 = 'O''Brien'"), "O'Brien");
    // Double quotes inside single-quoted text are ordinary characters. Row 4's F4 holds them.
    EXPECT_EQ(findInRowidOrder("F4 = 'say \"hi\"'"), "O'Brien");
}

TEST_F(FindFirstTest, FieldNamesAndKeywordsIgnoreLetterCase) {
    // Lower-case field names, 'and' and 'str' are all accepted, and the spaces around = may be
    // left out.
    EXPECT_EQ(findInRowidOrder("f3 = 'half' and f1='GHI'"), "half");
    EXPECT_EQ(findInRowidOrder("str(f6) = ' 2.5'"), "half");
}

TEST_F(FindFirstTest, IsNull) {
    // Row 1 is the first with F4 NULL. F6 is NULL in rows 7 and 8, and row 7 comes first in rowid
    // order.
    EXPECT_EQ(findInRowidOrder("F4 Is Null"), "first");
    EXPECT_EQ(findInRowidOrder("F6 is null"), "none");
    EXPECT_EQ(findInRowidOrder("F1 = 'GHI' AND F6 IS NULL"), "none");
}

TEST_F(FindFirstTest, StrGivesABlankBeforeZeroAndPositiveNumbersAndAMinusBeforeNegative) {
    // Row 2's 12.0 gives ' 12', with a leading blank, and row 3's 12 would too. The ABC/X1 terms
    // pick row 2, and without the blank '12' matches no record.
    EXPECT_EQ(findInRowidOrder("F1 = 'ABC' AND F2 = 'X1' AND Str(F6) = ' 12'"), "second");
    EXPECT_EQ(findInRowidOrder("Str(F6) = '-12'"), "first");
    EXPECT_EQ(findInRowidOrder("Str(F6) = '-3'"), "O'Brien");
    EXPECT_EQ(findInRowidOrder("Str(F6)='-3'"), "O'Brien");
    EXPECT_EQ(findInRowidOrder("Str(F6) = ' 0'"), "zero");
    EXPECT_EQ(findInRowidOrder("Str(F6) = ' 2.5'"), "half");
    EXPECT_EQ(findInRowidOrder("str(F6) = '12'"), "no match");
}

TEST_F(FindFirstTest, StrOfAWholeNumberStoredAsRealHasNoDecimals) {
    // V is declared REAL and W has no declared type. Both hold 12.0, and Str must give ' 12' for
    // each, with no decimals.
    Recordset records(database, "SELECT * FROM Prices");
    records.FindFirst("Str(V) = ' 12' AND Str(W) = ' 12'");
    EXPECT_FALSE(records.NoMatch());
}

// Literals are bound, never pasted into the SQL: a text that reads like SQL
// only ever matches itself.
TEST_F(FindFirstTest, LiteralThatReadsLikeSqlMatchesOnlyThatText) {
    // The doubled quote makes the literal x' OR 1=1 --, which matches row 8's F3 alone. The row
    // count stays 8 afterwards.
    EXPECT_EQ(findInRowidOrder("F3 = 'x'' OR 1=1 --'"), "x' OR 1=1 --");
    EXPECT_EQ(rowsOf(*database, "SELECT count(*) FROM Activities")[0][0], Value::integer(8));
}

// ---- criteria that cannot be used ----

TEST_F(FindFirstTest, CriteriaThatDoNotParseAreAnErrorQuotingThem) {
    // Each text is refused before any search, and the message quotes it whole between double
    // quotes. The row count at the end shows that no text, the one naming DROP TABLE included,
    // changed the table.
    Recordset records(database, "SELECT * FROM Activities ORDER BY rowid");
    for (const std::string criteria : {
             "F3 = 'Mint",
             "F3 = \"Mint",
             "F3 =",
             "F3 = 'Mint' extra",
             "F3 = 'Mint')",
             "(F3 = 'Mint'",
             "F3 'Mint'",
             "F3 = 'a' AND",
             "F3 = AND F1 = 'ABC'",
             "F3 == 'Mint'",
             "F3 Is Empty",
             "Left(F3, 1) = 'M'",
             "F3 = 'Mint'; DROP TABLE Activities",
             // Only what the merges write is read: no other operator, no OR,
             // NOT or parentheses, text only in single quotes.
             "F3 = 'zero' OR F3 = 'half'",
             "NOT F1 = 'ABC'",
             "(F1 = 'DEF') AND F2 = 'X2'",
             "F6 <> 12",
             "F6 > 0",
             "F6 = 12",
             "F3 = \"Mint\"",
             "[F3] = 'half'",
             "F4 Is Not Null",
             "Str(F6) Is Null",
             "",
             "   ",
         }) {
        SCOPED_TRACE(criteria);
        const auto error = dbErrorOf([&] { records.FindFirst(criteria); });
        ASSERT_TRUE(error);
        EXPECT_THAT(error->message, HasSubstr("\"" + criteria + "\""));
    }
    EXPECT_EQ(rowsOf(*database, "SELECT count(*) FROM Activities")[0][0], Value::integer(8));
}

TEST_F(FindFirstTest, UnknownFieldIsAnErrorNamingIt) {
    // The record set selects only F1, F2 and F3, so F6 is unknown to it though the table has it.
    // 'Founded' is in no table at all.
    Recordset records(database, "SELECT F1, F2, F3 FROM Activities");
    for (const std::string criteria : {"Founded = 'x'", "Str(F6) = ' 12'"}) {
        SCOPED_TRACE(criteria);
        const auto error = dbErrorOf([&] { records.FindFirst(criteria); });
        ASSERT_TRUE(error);
        EXPECT_THAT(error->message, HasSubstr(criteria));
    }
}

} // namespace
