/*
 * Tests the database value type and its helpers: how each kind of value turns to text, how Str
 * reads numbers and numeric text into text with a leading blank or minus, how DateTime parses and
 * prints dates, how dayDifference counts days between dates or date text, and when storesAs treats
 * a new value as already held. Each test stands alone and builds its own values.
 */
#include "platform/db/Value.h"

#include "platform/db/DbError.h"

#include <gtest/gtest.h>

using db::DateTime;
using db::Value;

namespace {

// Builds a date value from text. The optional from DateTime::parse is dereferenced without a
// check, so only spellings that parse may be passed here.
Value date(const char* text) {
    return Value::date(*DateTime::parse(text));
}

TEST(Value, TextFormOfEachKind) {
    // A default Value is empty and reads as empty text. A real with no fraction drops it, so 12.0
    // reads "12", just as the integer 12 does.
    EXPECT_EQ(Value().toText(), "");
    EXPECT_EQ(Value::text("a b").toText(), "a b");
    EXPECT_EQ(Value::integer(-42).toText(), "-42");
    EXPECT_EQ(Value::number(12.0).toText(), "12");
    EXPECT_EQ(Value::number(0.1).toText(), "0.1");
    EXPECT_EQ(Value::number(-2.5).toText(), "-2.5");
    // A date parsed from a date alone prints as the date alone, even though DateTime::text of the
    // same date spells out 00:00:00.
    EXPECT_EQ(date("2024-03-01").toText(), "2024-03-01");
    EXPECT_EQ(date("2024-03-01 07:05:09").toText(), "2024-03-01 07:05:09");
}

TEST(Value, StrLeadsWithBlankOrMinus) {
    // Str puts one blank where the sign of a non-negative number would go, so 12 and 12.0 both
    // give " 12". Negative zero gives " 0", not "-0".
    EXPECT_EQ(*db::Str(Value::integer(12)), " 12");
    EXPECT_EQ(*db::Str(Value::number(12.0)), " 12");
    EXPECT_EQ(*db::Str(Value::integer(0)), " 0");
    EXPECT_EQ(*db::Str(Value::number(-0.0)), " 0");
    EXPECT_EQ(*db::Str(Value::integer(-3)), "-3");
    EXPECT_EQ(*db::Str(Value::number(2.75)), " 2.75");
    EXPECT_EQ(*db::Str(Value::number(-0.5)), "-0.5");
    // An empty value gives no result rather than an error. Only input that is no number throws, as
    // the next test shows.
    EXPECT_FALSE(db::Str(Value()).has_value());
}

// A number held as text (a file whose number field is not declared numeric)
// is the number it spells; text that spells none is no number.
TEST(Value, StrReadsTextAsTheNumberItSpells) {
    // Blanks around the number are allowed and 1e3 becomes 1000, but the whole text must be one
    // finite decimal number.
    EXPECT_EQ(*db::Str(Value::text("12")), " 12");
    EXPECT_EQ(*db::Str(Value::text(" 12")), " 12");
    EXPECT_EQ(*db::Str(Value::text("12.0 ")), " 12");
    EXPECT_EQ(*db::Str(Value::text("1e3")), " 1000");
    EXPECT_EQ(*db::Str(Value::text("-3")), "-3");
    // Each of these throws DbError: blank text, trailing letters, inner blanks, hex, inf, nan, and
    // an exponent too large for a double.
    for (const char* text : {"abc", "", " ", "12abc", "1 2", "0x10", "inf", "nan", "1e999"})
        EXPECT_THROW(db::Str(Value::text(text)), db::DbError) << text;
    // A date is not a number either, so Str throws on it as well.
    EXPECT_THROW(db::Str(date("2024-01-01")), db::DbError);
}

TEST(Value, DatesParseInTheirThreeSpellingsAndRejectTheRest) {
    // Parsing accepts a blank or a T between date and time, a date alone taken as midnight, and
    // hours and minutes without seconds. In each case text() writes all six parts.
    EXPECT_EQ(DateTime::parse("2024-02-29 23:59:59")->text(), "2024-02-29 23:59:59");
    EXPECT_EQ(DateTime::parse("2024-02-29T10:11:12")->text(), "2024-02-29 10:11:12");
    EXPECT_EQ(DateTime::parse("2024-02-29")->text(), "2024-02-29 00:00:00");
    EXPECT_EQ(DateTime::parse("2024-02-29 10:11")->text(), "2024-02-29 10:11:00");
    // Rejected in turn: 29 February outside a leap year, month 13, day 32, parts without leading
    // zeros, hour 24, minute 60, trailing characters, fractional seconds, words, and year 0.
    for (const char* bad :
         {"", "2023-02-29", "2024-13-01", "2024-01-32", "2024-1-1", "2024-01-01 24:00:00",
          "2024-01-01 10:60:00", "2024-01-01x", "2024-01-01 10:00:00.5", "yesterday", "0000-01-01"})
        EXPECT_FALSE(DateTime::parse(bad).has_value()) << bad;
}

TEST(Value, DateTextPutsEachPartInItsPlaceWithLeadingZeros) {
    // The parts are year, month, day, hour, minute and second, in that order. text() pads the year
    // to four digits and each other part to two, and it does not check that they form a real date.
    EXPECT_EQ((DateTime{1, 2, 3, 4, 5, 6}.text()), "0001-02-03 04:05:06");
    EXPECT_EQ((DateTime{9999, 12, 31, 23, 59, 59}.text()), "9999-12-31 23:59:59");
    EXPECT_EQ((DateTime{1987, 10, 20, 10, 1, 30}.text()), "1987-10-20 10:01:30");
    EXPECT_EQ((DateTime{0, 0, 0, 0, 0, 0}.text()), "0000-00-00 00:00:00");
    // Parts that do not fit their places are spelled out whole.
    EXPECT_EQ((DateTime{12345, 1, 2, 3, 4, 5}.text()), "12345-01-02 03:04:05");
    // -5 fills four places with its sign, giving "-005", and a seconds value of 100 keeps all
    // three digits.
    EXPECT_EQ((DateTime{-5, 1, 2, 3, 4, 5}.text()), "-005-01-02 03:04:05");
    EXPECT_EQ((DateTime{2024, 1, 2, 3, 4, 100}.text()), "2024-01-02 03:04:100");
}

TEST(Value, DayDifferenceCountsMidnightsNotHours) {
    // Only calendar days count, not the times. 23:59 to 00:01 on the next day is 1, a whole day
    // within one date is 0, and a later-to-earlier pair gives a negative result.
    EXPECT_EQ(*db::dayDifference(date("2024-01-01 23:59:00"), date("2024-01-02 00:01:00")), 1);
    EXPECT_EQ(*db::dayDifference(date("2024-01-01 00:00:00"), date("2024-01-01 23:59:59")), 0);
    EXPECT_EQ(*db::dayDifference(date("2024-01-02"), date("2024-01-01 23:00:00")), -1);
    // Worked through: 1 day to the end of 2023, then 31 days of January and 29 of February 2024,
    // giving 61.
    EXPECT_EQ(*db::dayDifference(date("2023-12-31"), date("2024-03-01")), 61);
    // Worked through: 2 days to 1900-01-01, then 100 years of 365 days plus 24 leap days (1900 is
    // not one), giving 36526.
    EXPECT_EQ(*db::dayDifference(date("1899-12-30"), date("2000-01-01")), 36526);
    // An empty value on either side gives no result. Text that is no date, and a plain integer
    // such as 45000, throw instead of being taken as a day count.
    EXPECT_FALSE(db::dayDifference(Value(), date("2024-01-01")).has_value());
    EXPECT_FALSE(db::dayDifference(date("2024-01-01"), Value()).has_value());
    EXPECT_THROW(db::dayDifference(Value::text("soon"), date("2024-01-01")), db::DbError);
    EXPECT_THROW(db::dayDifference(Value::integer(45000), date("2024-01-01")), db::DbError);
}

// A date stamp held as text where no date column reads it is read with the
// same rules as a date column's text.
TEST(Value, DayDifferenceReadsTextAsTheDateItSpells) {
    // Date text is read as DateTime::parse reads it. A date alone means midnight, the T spelling
    // works, and an impossible hour such as 25 throws.
    EXPECT_EQ(*db::dayDifference(Value::text("1996-08-03 23:00:00"), Value::text("1996-08-04")), 1);
    EXPECT_EQ(*db::dayDifference(date("1996-08-04"), Value::text("1996-08-04T03:11:44")), 0);
    EXPECT_THROW(db::dayDifference(Value::text("1996-08-04 25:00:00"), date("2024-01-01")),
                 db::DbError);
}

TEST(Value, IntegerAndRealNumbersStayApartButBothAreNumbers) {
    // Both kinds count as numbers, and only the integer counts as an integer. The two values
    // compare unequal, yet asNumber gives the same result for both.
    EXPECT_TRUE(Value::integer(12).isNumber());
    EXPECT_TRUE(Value::number(12).isNumber());
    EXPECT_TRUE(Value::integer(12).isInteger());
    EXPECT_FALSE(Value::number(12).isInteger());
    EXPECT_NE(Value::integer(12), Value::number(12));
    EXPECT_EQ(Value::number(12).asNumber(), Value::integer(12).asNumber());
}

// Numbers copied into text fields are written in this form; a stray ".0" or
// exponent would change the text a user sees.
TEST(Value, FormatNumberWritesWholeRealsWithoutFractionOrExponent) {
    // A whole real is written in plain digits even at 15 digits. A fraction is written out in
    // full, so 0.1 + 0.2 keeps its trailing 4.
    EXPECT_EQ(db::formatNumber(123456789012345.0), "123456789012345");
    EXPECT_EQ(db::formatNumber(-7.0), "-7");
    EXPECT_EQ(db::formatNumber(0.1 + 0.2), "0.30000000000000004");
    // Str writes the same form behind its leading blank.
    EXPECT_EQ(*db::Str(Value::number(123456789012345.0)), " 123456789012345");
}

// Only a value the file would hold byte for byte counts as stored already:
// equal-looking values of another storage class, another letter case or
// another date spelling must still be written.
TEST(Value, StoresAsOnlyTheSameStorageClassAndBytes) {
    // Values of the same storage class and value match, and two empty values match as well.
    EXPECT_TRUE(db::storesAs(Value::integer(12), Value::integer(12)));
    EXPECT_TRUE(db::storesAs(Value::number(2.5), Value::number(2.5)));
    EXPECT_TRUE(db::storesAs(Value::text("abc"), Value::text("abc")));
    EXPECT_TRUE(db::storesAs(Value(), Value()));
    // A date matches text only in the full six-part spelling that DateTime::text writes. The
    // date-only and T spellings below do not match.
    EXPECT_TRUE(db::storesAs(Value::text("2026-12-10 00:00:00"), date("2026-12-10")));

    EXPECT_FALSE(db::storesAs(Value::integer(12), Value::number(12.0)));
    EXPECT_FALSE(db::storesAs(Value::number(12.0), Value::integer(12)));
    // 0.0 and -0.0 are equal as doubles yet do not match here, so the check compares the stored
    // form, not numeric value.
    EXPECT_FALSE(db::storesAs(Value::number(0.0), Value::number(-0.0)));
    EXPECT_FALSE(db::storesAs(Value::text("12"), Value::integer(12)));
    EXPECT_FALSE(db::storesAs(Value::text("ABC"), Value::text("abc")));
    // An empty value and empty text are kept apart, in both directions.
    EXPECT_FALSE(db::storesAs(Value(), Value::text("")));
    EXPECT_FALSE(db::storesAs(Value::text(""), Value()));
    EXPECT_FALSE(db::storesAs(Value::text("2026-12-10"), date("2026-12-10")));
    EXPECT_FALSE(db::storesAs(Value::text("2026-12-10T00:00:00"), date("2026-12-10")));
}

} // namespace
