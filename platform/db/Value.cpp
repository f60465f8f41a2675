/*
 * Holds a database value as a variant of null, text, double, 64-bit integer or DateTime, in that
 * index order, which kind(), toText() and the factory functions rely on. Accessors return the
 * alternative they ask for and throw DbError naming the value otherwise; only asNumber() also
 * takes an integer. The free functions convert between the kinds: text to numbers or dates,
 * numbers to printed digits, two dates to a count of days. storesAs() compares a value read back
 * with one written, where a date is written as its 19-character text.
 */
#include "platform/db/Value.h"

#include "platform/db/DbError.h"
#include "platform/db/Text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fmt/format.h>

namespace db {

namespace {

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Expects a month from 1 to 12; parse() checks that range before it calls this.
int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Reads exactly `width` digits at `pos`.
std::optional<int> digits(std::string_view s, std::size_t pos, std::size_t width) {
    // A field running past the end of the string fails rather than reading out of range.
    if (pos + width > s.size())
        return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        // Signs and spaces fail too, so " 1" or "+1" is refused; with widths of at most 4 the sum
        // cannot overflow.
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

} // namespace

std::optional<DateTime> DateTime::parse(std::string_view s) {
    DateTime d;
    // Each digits() call checks the length, so when all three succeed the string has at least 10
    // characters and s[4] and s[7] are in range.
    auto y = digits(s, 0, 4), mo = digits(s, 5, 2), da = digits(s, 8, 2);
    if (!y || !mo || !da || s[4] != '-' || s[7] != '-')
        return std::nullopt;
    d.year = *y, d.month = *mo, d.day = *da;
    // The day is checked against its month: 2023-02-29 fails, 2024-02-29 passes.
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > daysInMonth(d.year, d.month))
        return std::nullopt;
    // A date alone, as in "2024-03-01", leaves the time fields as DateTime default-constructs
    // them.
    if (s.size() == 10)
        return d;
    // Either a space or ISO's 'T' may part the date from the time.
    if (s[10] != ' ' && s[10] != 'T')
        return std::nullopt;
    auto h = digits(s, 11, 2), mi = digits(s, 14, 2);
    if (!h || !mi || s[13] != ':' || *h > 23 || *mi > 59)
        return std::nullopt;
    d.hour = *h, d.minute = *mi;
    // Seconds are optional: "2024-03-01 09:30" is 16 characters.
    if (s.size() == 16)
        return d;
    auto sec = digits(s, 17, 2);
    // After the seconds nothing may follow, so fractions of a second or trailing text are refused.
    if (s.size() != 19 || s[16] != ':' || !sec || *sec > 59)
        return std::nullopt;
    d.second = *sec;
    return d;
}

std::string DateTime::text() const {
    const auto fits = [](int value, int digits) {
        return value >= 0 && value < (digits == 4 ? 10000 : 100);
    };
    // A field outside its width, such as a negative value or a year past 9999, goes to fmt, whose
    // output may then be longer or carry a sign.
    if (!fits(year, 4) || !fits(month, 2) || !fits(day, 2) || !fits(hour, 2) || !fits(minute, 2) ||
        !fits(second, 2))
        return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, hour, minute,
                           second);
    // Every date written goes through here: digits put in place, without
    // the formatter's parsing of its pattern.
    std::string text = "0000-00-00 00:00:00";
    // Writes digits right to left into the fixed pattern: put(0, 2024, 4) sets positions 3, 2, 1
    // and 0 to 4, 2, 0 and 2.
    const auto put = [&text](std::size_t at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, hour, 2);
    put(14, minute, 2);
    put(17, second, 2);
    return text;
}

std::int64_t DateTime::dayNumber() const {
    // Days from civil, proleptic Gregorian calendar.
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Shifted so that 1970-01-01 is day 0: there y = 1969, era 4, yoe 369, doy 306, doe 135080,
    // and 4 * 146097 + 135080 = 719468.
    return era * 146097 + doe - 719468;
}

Value Value::text(std::string text) {
    return Value(Data(std::in_place_index<1>, std::move(text)));
}
Value Value::number(double number) {
    return Value(Data(std::in_place_index<2>, number));
}
Value Value::integer(std::int64_t number) {
    return Value(Data(std::in_place_index<3>, number));
}
Value Value::date(const DateTime& date) {
    return Value(Data(std::in_place_index<4>, date));
}

Value::Kind Value::kind() const {
    // Double and integer both report Number; isInteger() tells them apart where that matters.
    switch (data_.index()) {
    case 0:
        return Kind::Null;
    case 1:
        return Kind::Text;
    case 2:
    case 3:
        return Kind::Number;
    default:
        return Kind::Date;
    }
}

const std::string& Value::asText() const {
    if (auto* s = std::get_if<std::string>(&data_))
        return *s;
    throw DbError("The value " + describe() + " is not text.");
}

double Value::asNumber() const {
    if (auto* d = std::get_if<double>(&data_))
        return *d;
    if (auto* i = std::get_if<std::int64_t>(&data_))
        return static_cast<double>(*i);
    throw DbError("The value " + describe() + " is not a number.");
}

std::int64_t Value::asInteger() const {
    // A double is refused even when whole: 3.0 is not a whole number here.
    if (auto* i = std::get_if<std::int64_t>(&data_))
        return *i;
    throw DbError("The value " + describe() + " is not a whole number.");
}

const DateTime& Value::asDate() const {
    if (auto* d = std::get_if<DateTime>(&data_))
        return *d;
    throw DbError("The value " + describe() + " is not a date.");
}

std::optional<Value> parseNumber(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    std::int64_t whole = 0;
    // The integer parse comes first and counts only when it takes every character, so "12" stays
    // an integer while "12.5" and "1e3" fall through to double.
    if (auto [end, ec] = std::from_chars(first, last, whole); ec == std::errc() && end == last)
        return Value::integer(whole);
    double real = 0;
    // from_chars accepts "inf" and "nan", which isfinite turns away; out-of-range text such as
    // "1e400" fails with an error code.
    if (auto [end, ec] = std::from_chars(first, last, real);
        ec == std::errc() && end == last && std::isfinite(real))
        return Value::number(real);
    return std::nullopt;
}

std::optional<Value> numberFromText(std::string_view text) {
    // Only spaces and tabs are trimmed; empty or all-blank text has no number.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    return parseNumber(text.substr(first, last - first + 1));
}

std::optional<DateTime> dateOf(const Value& value) {
    if (value.isDate())
        return value.asDate();
    if (value.isText())
        return DateTime::parse(value.asText());
    return std::nullopt;
}

std::string formatNumber(double number) {
    if (number == 0)
        return "0"; // also for -0
    // Whole values below 1e15 in magnitude print through int64 as plain digits, 2.0 as "2"; any
    // other value takes fmt's shortest form.
    if (std::isfinite(number) && std::fabs(number) < 1e15 && number == std::trunc(number))
        return fmt::format("{}", static_cast<std::int64_t>(number));
    return fmt::format("{}", number);
}

std::string Value::toText() const {
    switch (data_.index()) {
    case 0:
        return {};
    case 1:
        return std::get<1>(data_);
    case 2:
        return formatNumber(std::get<2>(data_));
    case 3:
        return std::to_string(std::get<3>(data_));
    default: {
        const DateTime& d = std::get<4>(data_);
        // A time of midnight prints as the date alone, the first 10 characters: "2024-03-01".
        if (d.hour == 0 && d.minute == 0 && d.second == 0)
            return d.text().substr(0, 10);
        return d.text();
    }
    }
}

std::string Value::describe() const {
    // Null gets a word of its own, since its toText() is empty.
    if (isNull())
        return "null";
    return quotedValue(toText());
}

std::optional<std::int64_t> dayDifference(const Value& from, const Value& to) {
    // A null on either side gives no answer rather than an error; any other value that is neither
    // a date nor date text throws.
    if (from.isNull() || to.isNull())
        return std::nullopt;
    const auto dateOrFail = [](const Value& value) {
        if (auto date = dateOf(value))
            return *date;
        throw DbError("The value " + value.describe() + " is not a date.");
    };
    // The result is `to` minus `from`: 2024-01-01 to 2024-03-01 gives 31 + 29 = 60.
    return dateOrFail(to).dayNumber() - dateOrFail(from).dayNumber();
}

std::optional<std::string> Str(const Value& value) {
    if (value.isNull())
        return std::nullopt;
    // Numbers pass as they are; text must hold a number once trimmed, so "abc" throws.
    std::optional<Value> number;
    if (value.isNumber())
        number = value;
    else if (value.isText())
        number = numberFromText(value.asText());
    if (!number)
        throw DbError("Str() needs a number, not " + value.describe() + ".");
    // Integers keep every digit; the text "3.0" parses as a double and prints as "3".
    const std::string digits = number->isInteger() ? std::to_string(number->asInteger())
                                                   : formatNumber(number->asNumber());
    // A leading space stands where a minus would: 5 gives " 5", -2.5 gives "-2.5".
    return digits.front() == '-' ? digits : " " + digits;
}

bool storesAs(const Value& stored, const Value& written) {
    // A date is compared by its full 19-character text, even at midnight, where toText() would
    // drop the time.
    if (written.isDate())
        return stored.isText() && stored.asText() == written.asDate().text();
    // Integer 3 and double 3.0 share a kind but not an alternative, so they do not match.
    if (stored.kind() != written.kind() || stored.isInteger() != written.isInteger())
        return false;
    switch (stored.kind()) {
    case Value::Kind::Null:
        return true;
    case Value::Kind::Text:
        return stored.asText() == written.asText();
    case Value::Kind::Number: {
        if (stored.isInteger())
            return stored.asInteger() == written.asInteger();
        const double a = stored.asNumber();
        const double b = written.asNumber();
        // Compared bit for bit: 0.0 and -0.0 differ, and a NaN matches a NaN with the same bits.
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    case Value::Kind::Date:
        return false; // a file holds a date as text
    }
    return false;
}

} // namespace db
