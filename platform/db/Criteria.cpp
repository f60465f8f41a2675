/*
 * Parses search criteria text into CriteriaTerm lists, writes terms back as text, and turns them
 * into an SQL condition with numbered parameters. Reader keeps one position index into the text;
 * each helper skips blanks before it reads, and fail() throws a DbError that quotes the whole
 * input. terms() reads term after term joined by AND, and term() chooses between `Str(field) =
 * 'text'`, `field Is Null` and `field = 'text'`. criteriaText() and sqlCondition() both put " AND
 * " between terms, but sqlCondition() numbers parameters only for terms that carry text.
 */
#include "platform/db/Criteria.h"

#include "platform/db/DbError.h"
#include "platform/db/SqlFunctions.h"
#include "platform/db/Text.h"

#include <cctype>
#include <fmt/format.h>

namespace db {

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching isalnum as negative values; digits
// count as name characters too.
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

class Reader {
public:
    explicit Reader(std::string_view criteria) : src_(criteria) {}

    // Empty or blank input fails before any term is read. After each term, the text must either
    // end or go on with the word AND, so "F1 = 'a' OR F2 = 'b'" fails at "OR F2 = 'b'", and a
    // trailing AND fails in field() with "a field name is missing at the end".
    std::vector<CriteriaTerm> terms() {
        std::vector<CriteriaTerm> terms;
        skipBlanks();
        if (atEnd())
            fail("they are empty");
        for (;;) {
            terms.push_back(term());
            skipBlanks();
            if (atEnd())
                return terms;
            if (!keyword("AND"))
                fail("only terms joined by AND can be read, not " + quotedValue(rest()));
        }
    }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw DbError("The search criteria " + quotedValue(src_) + " cannot be read: " + why + ".");
    }

    bool atEnd() const { return pos_ >= src_.size(); }
    std::string_view rest() const { return src_.substr(pos_); }

    void skipBlanks() {
        while (!atEnd() && std::isspace(static_cast<unsigned char>(src_[pos_])))
            ++pos_;
    }

    // A name, or nothing when none stands here.
    std::string name() {
        skipBlanks();
        const std::size_t start = pos_;
        while (!atEnd() && isNameChar(src_[pos_]))
            ++pos_;
        // Returns an empty string without moving past the blanks when no name character stands at
        // the position.
        return std::string(src_.substr(start, pos_ - start));
    }

    // Reads `word` (letter case ignored) as a whole word, or reads nothing.
    bool keyword(const char* word) {
        skipBlanks();
        const std::size_t start = pos_;
        const std::string found = name();
        std::string upper;
        for (char c : found)
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Because name() reads the whole run of name characters, "ANDX" is never taken as AND;
        // "and" and "And" are.
        if (!found.empty() && upper == word)
            return true;
        // On a mismatch the position goes back to where the word started, so the caller can try
        // another reading of the same text.
        pos_ = start;
        return false;
    }

    void expect(char c, const std::string& what) {
        skipBlanks();
        if (atEnd() || src_[pos_] != c)
            fail(what);
        ++pos_;
    }

    std::string quoted() {
        skipBlanks();
        if (atEnd() || src_[pos_] != '\'')
            fail("a text in single quotes must follow \"=\"");
        std::string text;
        // Reads from just past the opening quote; a quote followed by another quote adds one
        // quote, so 'O''Brien' yields O'Brien, and the first single quote not followed by another
        // closes the text.
        for (std::size_t i = pos_ + 1; i < src_.size(); ++i) {
            if (src_[i] != '\'') {
                text += src_[i];
                continue;
            }
            if (i + 1 < src_.size() && src_[i + 1] == '\'') {
                text += '\'';
                ++i;
                continue;
            }
            // The position moves only when a closing quote is found; input like 'abc'' runs off
            // the end and fails below.
            pos_ = i + 1;
            return text;
        }
        fail("a text that opens with ' is never closed");
    }

    // An empty name fails, quoting the text still unread so the user sees where the field was
    // expected.
    std::string field() {
        const std::string field = name();
        if (field.empty())
            fail(atEnd() ? "a field name is missing at the end"
                         : "a field name is missing before " + quotedValue(rest()));
        return field;
    }

    CriteriaTerm term() {
        CriteriaTerm term;
        term.field = field();
        skipBlanks();
        // A '(' straight after the first name makes that name a function; only STR, in any letter
        // case, is accepted.
        if (!atEnd() && src_[pos_] == '(') {
            std::string function = term.field;
            for (char& c : function)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (function != "STR")
                fail("the function " + quotedValue(term.field) + " is not known");
            ++pos_;
            term.kind = CriteriaTerm::Kind::StrEquals;
            // The name inside the parentheses replaces the function name as the field; Str() with
            // nothing inside fails in field().
            term.field = field();
            expect(')', "Str( is never closed");
        } else if (keyword("IS")) {
            if (!keyword("NULL"))
                fail("\"Is\" must be followed by \"Null\"");
            term.kind = CriteriaTerm::Kind::IsNull;
            return term;
        }
        expect('=', "a term must compare a field with \"=\" or be \"Is Null\"");
        term.text = quoted();
        return term;
    }

    std::string_view src_;
    std::size_t pos_ = 0;
};

} // namespace

// A fresh Reader per call, so the view only needs to live for this call.
std::vector<CriteriaTerm> parseCriteria(std::string_view criteria) {
    return Reader(criteria).terms();
}

// An empty list gives an empty string; the separator goes before every term after the first, since
// each term adds text.
std::string criteriaText(const std::vector<CriteriaTerm>& terms) {
    std::string criteria;
    for (const CriteriaTerm& term : terms) {
        criteria += criteria.empty() ? "" : " AND ";
        if (term.kind == CriteriaTerm::Kind::IsNull)
            criteria += term.field + " Is Null";
        else if (term.kind == CriteriaTerm::Kind::StrEquals)
            criteria += "Str(" + term.field + ") = " + enclosed(term.text, '\'');
        else
            criteria += term.field + " = " + enclosed(term.text, '\'');
    }
    return criteria;
}

// Parameters count from 1 and are used only by terms with text. Example: F1 = 'a', F2 Is Null,
// Str(F6) = ' 12' gives "c1 = ?1 COLLATE NOCASE AND c1 = ?1 COLLATE … AND c2 IS NULL AND Str(c6) =
// ?2 COLLATE …", so the caller binds texts in term order, skipping Is Null terms.
std::string sqlCondition(const std::vector<CriteriaTerm>& terms,
                         const std::function<std::string(const std::string& field)>& column) {
    std::string condition;
    int parameter = 0;
    for (const CriteriaTerm& term : terms) {
        const std::string field = column(term.field);
        condition += condition.empty() ? "" : " AND ";
        if (term.kind == CriteriaTerm::Kind::IsNull) {
            condition += field + " IS NULL";
            continue;
        }
        const std::string value = fmt::format("?{}", ++parameter);
        const std::string whole = " = " + value + " COLLATE " + WholeNoCase;
        if (term.kind == CriteriaTerm::Kind::StrEquals)
            condition += "Str(" + field + ")" + whole;
        else
            condition += field + " = " + value + " COLLATE NOCASE AND " + field + whole;
    }
    return condition;
}

} // namespace db
