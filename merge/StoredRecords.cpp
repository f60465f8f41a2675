/*
 * Reads, overwrites and removes the records of one table by row id, through cached statements on
 * the database's own connection. The constructor reads the column list once and builds the select
 * text, and every later query lists the columns in that same order, so the rows it reads and the
 * rows it binds line up. Failures throw DbError, naming the table and the file.
 */
#include "merge/StoredRecords.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/Text.h"

namespace merge {

// columns_ is read through table_, after the name was moved in, so these fields must stay declared
// in this order.
StoredRecords::StoredRecords(db::Database& database, std::string table)
    : database_(database), table_(std::move(table)), columns_(database.columns(table_)) {
    // An empty column list is taken to mean that the table does not exist.
    if (columns_.empty())
        throw db::DbError("The database file " + db::inQuotes(database.path()) + " has no table " +
                          table_ + ".");
    select_ = "SELECT ";
    for (std::size_t i = 0; i < columns_.size(); ++i)
        select_ += (i ? ", " : "") + db::quoteIdentifier(columns_[i].name);
    // For example, columns a and b of table T give SELECT a, b FROM T WHERE _rowid_ = ?, each name
    // passed through quoteIdentifier.
    select_ += " FROM " + db::quoteIdentifier(table_) + " WHERE _rowid_ = ?";
}

// A linear search that ignores letter case, where the first column that matches wins.
std::size_t StoredRecords::position(const std::string& field) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (db::equalsNoCase(columns_[i].name, field))
            return i;
    throw db::DbError("The table " + table_ + " of " + db::inQuotes(database_.path()) +
                      " has no field " + field + ".");
}

std::optional<db::StoredRow> StoredRecords::read(std::int64_t rowid) {
    const std::optional<db::CachedStatement> found = find(rowid);
    if (!found)
        return std::nullopt;
    return db::storedRow(**found, 0, static_cast<int>(columns_.size()));
}

std::optional<db::CachedStatement> StoredRecords::find(std::int64_t rowid) {
    // step gives false when no record has that row id; the error message is passed as a callable.
    db::CachedStatement select = database_.cached(select_);
    select->bind(1, db::Value::integer(rowid));
    if (!select->step([&] {
            return "Cannot read a record of table " + table_ + " in " +
                   db::inQuotes(database_.path()) + ".";
        }))
        return std::nullopt;
    // The statement is returned still standing on the record, so the caller reads the columns from
    // it directly.
    return select;
}

std::vector<std::int64_t> StoredRecords::rowidsAbove(std::int64_t rowid) {
    const db::CachedStatement select =
        database_.cached("SELECT _rowid_ FROM " + db::quoteIdentifier(table_) +
                         " WHERE _rowid_ > ? ORDER BY _rowid_");
    select->bind(1, db::Value::integer(rowid));
    std::vector<std::int64_t> rowids;
    while (select->step("Cannot read the records of table " + table_ + " in " +
                        db::inQuotes(database_.path()) + "."))
        rowids.push_back(select->columnInt64(0));
    return rowids;
}

std::int64_t StoredRecords::maxRowid() {
    const db::CachedStatement select =
        database_.cached("SELECT max(_rowid_) FROM " + db::quoteIdentifier(table_));
    select->step("Cannot read the records of table " + table_ + " in " +
                 db::inQuotes(database_.path()) + ".");
    // max() over an empty table gives NULL, and NULL is reported as 0.
    return select->isNull(0) ? 0 : select->columnInt64(0);
}

// The SET clause covers every column. Values are bound to placeholders 1 through n and the row id
// to n+1, so `row` must hold exactly one value per column in the table's order.
void StoredRecords::overwrite(std::int64_t rowid, const db::StoredRow& row) {
    std::string sql = "UPDATE " + db::quoteIdentifier(table_) + " SET ";
    for (std::size_t i = 0; i < columns_.size(); ++i)
        sql += (i ? ", " : "") + db::quoteIdentifier(columns_[i].name) + " = ?";
    const db::CachedStatement update = database_.cached(sql + " WHERE _rowid_ = ?");
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i].bindTo(*update, static_cast<int>(i + 1));
    update->bind(static_cast<int>(row.size() + 1), db::Value::integer(rowid));
    update->run("Cannot write a record of table " + table_ + " in " +
                db::inQuotes(database_.path()) + ".");
}

// Deleting a row id that is not there changes nothing and raises no error.
void StoredRecords::remove(std::int64_t rowid) {
    const db::CachedStatement remove =
        database_.cached("DELETE FROM " + db::quoteIdentifier(table_) + " WHERE _rowid_ = ?");
    remove->bind(1, db::Value::integer(rowid));
    remove->run("Cannot remove a record of table " + table_ + " in " +
                db::inQuotes(database_.path()) + ".");
}

} // namespace merge
