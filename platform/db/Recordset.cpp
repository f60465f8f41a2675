#include "platform/db/Recordset.h"

#include "platform/db/Criteria.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/QueryText.h"
#include "platform/db/Waiting.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace db {

// ---- Field ----

Value Field::Value() const {
    return recordset_->read(column_);
}

void Field::setValue(const db::Value& value) {
    recordset_->write(column_, value);
}

// ---- opening ----

Recordset::Recordset(std::shared_ptr<Database> database, const std::string& query)
    : database_(std::move(database)), query_(query) {
    if (query_.empty())
        throw DbError("No query was given for the record set of " + inQuotes(database_->path()) +
                      ".");
    open();
}

Recordset::~Recordset() {
    endStream();
    if (deferred_)
        database_->forgetLettingGo(this);
}

void Recordset::failQuery(int rc, const std::string& engine) const {
    const std::string file = inQuotes(database_->path());
    if (engine.starts_with("no such table: "))
        throw DbError("The database file " + file + " has no table " + engine.substr(15) +
                          ": it may not be a Varnholt database.",
                      rc, engine);
    if (engine.starts_with("no such column: "))
        throw DbError("The query " + inQuotes(query_) + " names the field " + engine.substr(16) +
                          ", which " + file + " does not have.",
                      rc, engine);
    throw DbError("Cannot run the query " + inQuotes(query_) + " on " + file + "." + hintFor(rc),
                  rc, engine);
}

void Recordset::open() {
    std::optional<Statement> query;
    try {
        query.emplace(database_->handle(), query_);
    } catch (const Cancelled&) {
        throw;
    } catch (const DbError& e) {
        if (e.code() == 0 || e.primaryCode() == code::Misuse)
            throw DbError("The query " + inQuotes(query_) + " is empty.");
        failQuery(e.code(), e.engineMessage());
    }
    // A record source only reads: a statement that would change the file is
    // refused before it runs.
    if (!query->readsOnly() || query->columnCount() == 0)
        throw DbError("The record source " + inQuotes(query_) +
                      " is not a query that reads records.");

    const QueryShape shape = analyseQuery(query_);
    if (!shape.singleTable)
        refuseQuery(shape.reason);
    for (int i = 0; i < query->columnCount(); ++i) {
        const ColumnOrigin origin = query->columnOrigin(i);
        ResultColumn c;
        c.name = query->columnName(i);
        c.type = columnOfType(c.name, origin.declaredType);
        if (origin.table.empty() || origin.column.empty() || origin.schema != "main")
            refuseQuery("its field " + c.name + " is not a field of a table");
        c.origin = origin.column;
        if (table_.empty())
            table_ = origin.table;
        else if (!equalsNoCase(table_, origin.table))
            refuseQuery("it reads more than one table");
        columns_.push_back(std::move(c));
    }
    query.reset();
    for (std::size_t i = 0; i < columns_.size() && namesDiffer_; ++i)
        for (std::size_t j = i + 1; j < columns_.size() && namesDiffer_; ++j)
            namesDiffer_ = !equalsNoCase(columns_[i].name, columns_[j].name);
    if (!equalsNoCase(shape.tableName, table_))
        refuseQuery("it reads " + shape.tableName + ", which is not a table");
    // A trigger sees which fields an UPDATE names: for a table that has one,
    // every field given is written, as the caller gave it.
    Statement triggers(database_->handle(), "SELECT 1 FROM sqlite_master WHERE type = 'trigger' "
                                            "AND tbl_name = ? COLLATE NOCASE LIMIT 1");
    triggers.bind(1, Value::text(table_));
    hasTriggers_ = triggers.step([this] {
        return "Cannot read the triggers of " + table_ + " in " + inQuotes(database_->path()) + ".";
    });
    try {
        prepareReads(shape);
        if (!deferKeys(shape))
            openKeyset(shape);
    } catch (const DbError& e) {
        if (e.engineMessage().find("_rowid_") == std::string::npos)
            throw;
        refuseQuery("the records of " + table_ + " have no row ids");
    }
    position_ = 0;
}

void Recordset::refuseQuery(const std::string& why) const {
    throw DbError("The record source " + inQuotes(query_) + " cannot be opened: " + why +
                  ". A record set reads the records of one table.");
}

std::string Recordset::readFailure() const {
    return "Cannot read the records of " + table_ + " in " + inQuotes(database_->path()) + ".";
}

void Recordset::openKeyset(const QueryShape& shape) {
    // Only the row ids are read. For "SELECT * ... ORDER BY field" they alone
    // are asked for, which an index on the sort order answers by itself;
    // otherwise the row id goes last, so that the query keeps its plan and
    // aliases and column numbers in ORDER BY keep their meaning.
    const bool idsOnly = shape.selectList == "*" && shape.ordersBy && !shape.ordersByNumber;
    const std::string sql =
        idsOnly ? "SELECT _rowid_ FROM " + shape.fromClause
                : "SELECT " + shape.selectList + ", _rowid_ FROM " + shape.fromClause;
    Statement keys(database_->handle(), sql);
    const int column = idsOnly ? 0 : keys.columnCount() - 1;
    while (keys.step([this] { return readFailure(); })) {
        if (keys.isNull(column))
            throw DbError("The records of " + table_ + " have no row ids.");
        keys_.push_back(keys.columnInt64(column));
    }
    positions_.build(keys_);
}

void Recordset::prepareReads(const QueryShape& shape) {
    fetchColumns_ = "SELECT ";
    for (std::size_t i = 0; i < columns_.size(); ++i)
        fetchColumns_ += (i ? ", " : "") + quoteIdentifier(columns_[i].origin);
    fetchSql_ = fetchColumns_ + " FROM " + quoteIdentifier(table_) + " WHERE _rowid_ = ?";
    streamSql_ = "SELECT " + shape.selectList + ", _rowid_ FROM " + shape.fromClause;
}

// ---- row ids read when needed ----

// A set of a whole table in the order of one field, opened on a file this
// connection holds alone, reads its row ids only when it needs them: a merge
// searches such a set by key and writes it, and never walks it. While the
// file is held, nobody else adds, changes or removes a record, and what this
// set writes is known: so the row ids read later are those it would have
// read at opening, in the same order, once the records it added are put last
// and a change that could move a record is preceded by the reading. Until
// then, a search that finds just one record of those the table held at
// opening has found the first in the set's order without them; it finds
// them otherwise.
bool Recordset::deferKeys(const QueryShape& shape) {
    if (shape.orderField.empty() || hasTriggers_ || !database_->heldExclusively())
        return false;
    const auto failure = [this] { return readFailure(); };
    const std::string keysSql = "SELECT _rowid_ FROM " + shape.fromClause;
    // Records of equal order come in row id order only from an index.
    Statement plan(database_->handle(), "EXPLAIN QUERY PLAN " + keysSql);
    while (plan.step(failure))
        if (toLower(plan.columnText(plan.columnCount() - 1)).find("temp b-tree") !=
            std::string::npos)
            return false;
    // A record written can change or remove others: through a foreign key's
    // action, or a conflict resolved by replacing the record in the way.
    Statement foreignKeys(database_->handle(), "PRAGMA foreign_keys");
    if (foreignKeys.step(failure) && foreignKeys.columnInt64(0) != 0)
        return false;
    Statement definition(database_->handle(), "SELECT sql FROM sqlite_master WHERE type = "
                                              "'table' AND name = ? COLLATE NOCASE");
    definition.bind(1, Value::text(table_));
    if (!definition.step(failure) ||
        toLower(definition.columnText(0)).find("replace") != std::string::npos)
        return false;
    // An empty table has nothing to read.
    Statement keys(database_->handle(), keysSql);
    if (!keys.step(failure))
        return false;

    auto deferred = std::make_unique<Deferred>();
    deferred->keysSql = keysSql;
    // The order field and the primary key (which may be the row id itself)
    // can move a record.
    std::vector<std::string> moving{shape.orderField};
    Statement info(database_->handle(), "PRAGMA table_info(" + quoteIdentifier(table_) + ")");
    while (info.step(failure))
        if (info.columnInt64(5) != 0)
            moving.push_back(info.columnText(1));
    for (const ResultColumn& column : columns_)
        deferred->moves.push_back(std::any_of(moving.begin(), moving.end(), [&](auto& name) {
            return equalsNoCase(name, column.origin);
        }));
    deferred->changes = database_->changesMade();
    deferred_ = std::move(deferred);
    // Once the file is let go, another program may change it: the row ids
    // are read at the next use, when nobody did.
    database_->beforeLettingGo(this, [this] {
        try {
            deferred_->letGo = database_->othersVersion();
        } catch (const std::exception&) {
            deferred_->lost = true;
        }
    });
    return true;
}

void Recordset::requireKeysAsOpened() {
    if (!deferred_->lost && database_->changesMade() == deferred_->changes &&
        (!deferred_->letGo || database_->othersVersion() == *deferred_->letGo))
        return;
    deferred_->lost = true;
    throw DbError("The record set of table " + table_ + " in " + inQuotes(database_->path()) +
                  " cannot go on: its records may have been changed other than through it "
                  "since it was opened. Open it again.");
}

// Whether the row ids are still to be read, which only a file held alone
// allows: a set let go of reads them at its next use.
bool Recordset::keysDeferred() {
    if (!deferred_)
        return false;
    requireKeysAsOpened();
    if (database_->heldExclusively())
        return true;
    readKeys();
    return false;
}

void Recordset::readKeys() {
    if (!deferred_)
        return;
    database_->handle();
    requireKeysAsOpened();
    std::vector<std::int64_t> keys;
    Statement read(database_->handle(), deferred_->keysSql);
    while (read.step([this] { return readFailure(); })) {
        const std::int64_t rowid = read.columnInt64(0);
        if (!deferred_->addedAt.contains(rowid))
            keys.push_back(rowid);
    }
    keys.insert(keys.end(), deferred_->added.begin(), deferred_->added.end());
    keys_ = std::move(keys);
    positions_.build(keys_);
    if (position_ == AtFound) {
        position_ = static_cast<std::int64_t>(positions_.find(*deferred_->found).value_or(0));
        if (cachedPosition_ == AtFound)
            cachedPosition_ = position_;
    }
    deferred_.reset();
    database_->forgetLettingGo(this);
}

std::int64_t Recordset::rowIdHere() const {
    return position_ == AtFound ? *deferred_->found : keys_[static_cast<std::size_t>(position_)];
}

// Before a set that has not read its row ids writes `columns` of the current
// record: a change that can move it in the set's order has them read first.
// The order field written with a value it compares equal to does not move
// it (the letter case of a key, say).
void Recordset::settleBeforeWrite(const std::vector<std::size_t>& columns) {
    if (!keysDeferred())
        return;
    for (std::size_t column : columns) {
        if (!deferred_->moves[column])
            continue;
        Statement same(database_->handle(), "SELECT 1 FROM " + quoteIdentifier(table_) +
                                                " WHERE _rowid_ = ? AND " +
                                                quoteIdentifier(columns_[column].origin) + " = ?");
        same.bind(1, Value::integer(rowIdHere()));
        same.bind(2, *pending_[column]);
        if (!same.step(searchFailure([] { return std::string(); }))) {
            readKeys();
            return;
        }
    }
}

// Tells a set that has not read its row ids what its own write changed:
// `rows` records, from the connection's count `before`. Any other change
// (a trigger's, say) means the row ids can no longer be read as they were.
void Recordset::countOwnWrite(std::int64_t before, std::int64_t rows) {
    if (!deferred_)
        return;
    const std::int64_t now = database_->changesMade();
    if (now != before + rows)
        deferred_->lost = true;
    deferred_->changes = now;
}

// ---- moving ----

std::int64_t Recordset::RecordCount() {
    readKeys();
    return static_cast<std::int64_t>(keys_.size());
}

bool Recordset::Eof() {
    return RecordCount() == 0 || position_ >= RecordCount();
}

bool Recordset::Bof() {
    return RecordCount() == 0 || position_ < 0;
}

void Recordset::requireCurrent(const char* action) {
    database_->handle(); // a closed database is an error before anything else
    if (keysDeferred() && position_ == AtFound)
        return;
    if (Eof() || Bof())
        throw DbError(std::string("Cannot ") + action + ": there is no current record.");
}

void Recordset::MoveFirst() {
    leaveEdit();
    readKeys();
    if (RecordCount() == 0)
        throw DbError("Cannot move to the first record: the record set is empty.");
    position_ = 0;
}

void Recordset::MoveLast() {
    leaveEdit();
    readKeys();
    if (RecordCount() == 0)
        throw DbError("Cannot move to the last record: the record set is empty.");
    position_ = RecordCount() - 1;
}

void Recordset::MoveNext() {
    leaveEdit();
    readKeys();
    if (Eof())
        throw DbError("Cannot move to the next record: there is no current record.");
    ++position_;
}

// ---- searching ----

void Recordset::FindFirst(const std::string& criteria) {
    leaveEdit();
    database_->handle();
    search(parseCriteria(criteria), [&] { return criteria; });
}

void Recordset::FindFirst(const std::vector<CriteriaTerm>& terms) {
    leaveEdit();
    database_->handle();
    if (terms.empty())
        throw DbError("The search criteria \"\" cannot be read: they are empty.");
    search(terms, [&] { return criteriaText(terms); });
}

void Recordset::search(const std::vector<CriteriaTerm>& terms, const CriteriaText& criteria) {
    if (keysDeferred() && searchDeferred(terms, criteria))
        return;
    const auto found = findInKeyset(terms, criteria);
    noMatch_ = !found;
    if (found)
        position_ = static_cast<std::int64_t>(*found);
}

std::optional<std::size_t> Recordset::positionOf(std::int64_t rowid) const {
    return positions_.find(rowid);
}

std::string Recordset::where() const {
    return "table " + table_;
}

std::string Recordset::searchFailure(const CriteriaText& criteria) const {
    return "Cannot search " + where() + " for " + quotedValue(criteria()) + ".";
}

// Runs the search for `terms` and hands `each` every record it finds: the
// statement, standing on it, and its row id. The condition goes to SQLite so
// that the indexes on the key fields serve it. False when `each` stopped it.
bool Recordset::searchRows(const std::vector<CriteriaTerm>& terms, const CriteriaText& criteria,
                           const std::function<bool(const Statement&, std::int64_t)>& each) {
    const std::string& sql = searchSql(terms, criteria);
    database_->joinTransaction();
    const CachedStatement find = database_->cached(sql);
    const int rowidColumn = static_cast<int>(columns_.size());
    int parameter = 0;
    for (const CriteriaTerm& term : terms)
        if (term.kind != CriteriaTerm::Kind::IsNull)
            find->bind(++parameter, Value::text(term.text));
    try {
        while (find->step([&] { return searchFailure(criteria); }))
            if (!each(*find, find->columnInt64(rowidColumn)))
                return false;
    } catch (const DbError&) {
        findUnreadableNumber(terms);
        throw;
    }
    return true;
}

std::optional<std::size_t> Recordset::findInKeyset(const std::vector<CriteriaTerm>& terms,
                                                   const CriteriaText& criteria) {
    // The first match in record set order is picked among the (few) rows the
    // search returns, and its fields are kept for the reads that follow.
    std::optional<std::size_t> first;
    searchRows(terms, criteria, [&](const Statement& row, std::int64_t rowid) {
        const auto at = positionOf(rowid);
        if (at && (!first || *at < *first)) {
            first = at;
            keepRow(row, 0, static_cast<std::int64_t>(*at));
        }
        return true;
    });
    return first;
}

// A search of a set that has not read its row ids: false when it found more
// than one record of those the table held at opening, and read the row ids
// to tell which comes first.
bool Recordset::searchDeferred(const std::vector<CriteriaTerm>& terms,
                               const CriteriaText& criteria) {
    const std::vector<std::int64_t>& added = deferred_->added;
    std::optional<std::int64_t> first;     // of the table's records at opening
    std::optional<std::size_t> firstAdded; // place in `added`
    const bool alone = searchRows(terms, criteria, [&](const Statement& row, std::int64_t rowid) {
        const auto at = deferred_->addedAt.find(rowid);
        if (at == deferred_->addedAt.end()) {
            if (first)
                return false;
            first = rowid;
            keepRow(row, 0, AtFound);
        } else if (!first && (!firstAdded || at->second < *firstAdded)) {
            firstAdded = at->second;
            keepRow(row, 0, AtFound);
        }
        return true;
    });
    if (!alone) {
        cachedPosition_ = -2; // what was kept is not the current record's
        readKeys();
        return false;
    }
    noMatch_ = !first && !firstAdded;
    if (!noMatch_) {
        deferred_->found = first ? *first : added[*firstAdded];
        position_ = AtFound;
    }
    return true;
}

// The query that reads the records the terms find, made again only where
// the terms differ from the last search's in a field or a kind: a merge
// searches by the same fields, record after record.
const std::string& Recordset::searchSql(const std::vector<CriteriaTerm>& terms,
                                        const CriteriaText& criteria) {
    const bool same = std::equal(
        terms.begin(), terms.end(), searchShape_.begin(), searchShape_.end(),
        [](const CriteriaTerm& term, const std::pair<CriteriaTerm::Kind, std::string>& shape) {
            return term.kind == shape.first && term.field == shape.second;
        });
    if (same && !searchSql_.empty())
        return searchSql_;
    const std::string condition = sqlCondition(terms, [&](const std::string& name) {
        const auto column = findColumn(name);
        if (!column)
            throw DbError("The search criteria " + quotedValue(criteria()) + " name the field " +
                          name + ", which the record set does not have.");
        return quoteIdentifier(columns_[*column].origin);
    });
    searchSql_ =
        fetchColumns_ + ", _rowid_ FROM " + quoteIdentifier(table_) + " WHERE " + condition;
    searchShape_.clear();
    for (const CriteriaTerm& term : terms)
        searchShape_.emplace_back(term.kind, term.field);
    return searchSql_;
}

void Recordset::findUnreadableNumber(const std::vector<CriteriaTerm>& terms) {
    // A search through Str() fails on a record whose field holds text that
    // is no number; that record, among those the other terms find, is named.
    std::vector<CriteriaTerm> others;
    for (const CriteriaTerm& term : terms)
        if (term.kind != CriteriaTerm::Kind::StrEquals)
            others.push_back(term);
    const auto quoted = [&](const std::string& name) {
        return quoteIdentifier(columns_[columnIndex(name)].origin);
    };
    for (const CriteriaTerm& term : terms) {
        if (term.kind != CriteriaTerm::Kind::StrEquals)
            continue;
        const std::size_t column = columnIndex(term.field);
        Statement scan(database_->handle(),
                       "SELECT " + quoted(term.field) + " FROM " + quoteIdentifier(table_) +
                           (others.empty() ? "" : " WHERE " + sqlCondition(others, quoted)));
        int parameter = 0;
        for (const CriteriaTerm& other : others)
            if (other.kind != CriteriaTerm::Kind::IsNull)
                scan.bind(++parameter, Value::text(other.text));
        while (scan.step("Cannot search " + where() + ".")) {
            const Value value = scan.columnValue(0);
            if (!value.isNull() && !value.isNumber() &&
                !(value.isText() && numberFromText(value.asText())))
                throw ValueError(placeOf(column), value.describe(), "is not a number",
                                 ValueError::Direction::Read);
        }
    }
}

// ---- fields ----

std::optional<std::size_t> Recordset::findColumn(const std::string& name) const {
    // Fields are mostly reached in their order: where no two share a name,
    // the one after the last found is tried first.
    if (namesDiffer_ && !columns_.empty()) {
        const std::size_t next = lastColumn_ + 1 < columns_.size() ? lastColumn_ + 1 : 0;
        if (equalsNoCase(columns_[next].name, name))
            return lastColumn_ = next;
    }
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (equalsNoCase(columns_[i].name, name))
            return lastColumn_ = i;
    return std::nullopt;
}

std::size_t Recordset::columnIndex(const std::string& name) const {
    if (auto column = findColumn(name))
        return *column;
    throw DbError("The " + where() + " has no field " + name + ".");
}

Field Recordset::Fields(const std::string& name) {
    return Field(*this, columnIndex(name));
}

const std::vector<db::Value>& Recordset::current() {
    requireCurrent("read a field");
    if (cachedPosition_ == position_)
        return cached_;
    database_->joinTransaction();
    if (position_ != AtFound && readOn())
        return cached_;
    const CachedStatement fetch = database_->cached(fetchSql_);
    fetch->bind(1, Value::integer(rowIdHere()));
    if (!fetch->step([this] {
            return "Cannot read a record of " + where() + " in " + inQuotes(database_->path()) +
                   ".";
        }))
        throw DbError("A record of " + where() + " in " + inQuotes(database_->path()) +
                      " was deleted by another program.");
    keepRow(*fetch, 0, position_);
    return cached_;
}

// A file read as it lies is read in record set order by one query that steps
// on, a record a step, instead of a query for every record: the stream is
// begun when the first record is read, and it ends for good where a record
// is read out of turn or the stream gives another than the set holds there
// (records of equal order may come in another order than the set's).
// Those, and all after, are fetched by their row id.
bool Recordset::readOn() {
    Statement* stream = nullptr;
    if (position_ == 0 && !streamBegun_) {
        streamBegun_ = true;
        try {
            stream = database_->startStream(this, streamSql_);
        } catch (const Cancelled&) {
            throw;
        } catch (const DbError&) {
            stream = nullptr; // read by row id, as a file that can change is
        }
        streamPosition_ = -1;
    } else if (streamPosition_ >= -1 && position_ == streamPosition_ + 1) {
        stream = database_->stream(this);
    }
    bool row = false;
    try {
        row = stream && stream->step([this] {
            return "Cannot read a record of " + where() + " in " + inQuotes(database_->path()) +
                   ".";
        });
    } catch (...) {
        endStream(); // a failed step is not stepped on from
        throw;
    }
    const int rowidColumn = static_cast<int>(columns_.size());
    if (!row || stream->columnInt64(rowidColumn) != keys_[static_cast<std::size_t>(position_)]) {
        endStream();
        return false;
    }
    streamPosition_ = position_;
    keepRow(*stream, 0, position_);
    return true;
}

void Recordset::endStream() noexcept {
    if (streamPosition_ != -2)
        database_->endStream(this);
    streamPosition_ = -2;
}

void Recordset::keepRow(const Statement& row, int first, std::int64_t position) {
    cachedPosition_ = -2;
    cached_.clear();
    unreadable_.clear();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        try {
            cached_.push_back(row.columnValue(first + static_cast<int>(i)));
        } catch (const ValueError& e) {
            // Only this field cannot be read; the record's others can.
            cached_.emplace_back();
            unreadable_.emplace_back(i, ValueError(placeOf(i), e.shown(), e.why(), e.direction()));
        }
    }
    cachedPosition_ = position;
    cachedMark_ = database_->readMark();
}

ValueError::Place Recordset::placeOf(std::size_t column) const {
    return {database_->path(), table_, columns_[column].name};
}

db::Value Recordset::fromStored(std::size_t column, const db::Value& stored) const {
    if (auto value = readAs(columns_[column].type, stored))
        return *value;
    throw ValueError(placeOf(column), stored.describe(), "is not a date",
                     ValueError::Direction::Read);
}

db::Value Recordset::read(std::size_t column) {
    if (mode_ != EditMode::None && pending_[column])
        return *pending_[column];
    if (mode_ == EditMode::Adding)
        return {};
    const std::vector<db::Value>& values = current();
    for (const auto& [at, error] : unreadable_)
        if (at == column)
            throw error;
    return fromStored(column, values[column]);
}

db::Value Recordset::forColumn(std::size_t column, const db::Value& value) const {
    std::string why;
    if (auto taken = takenAs(columns_[column].type, value, why))
        return *taken;
    throw ValueError(placeOf(column), value.describe(), why, ValueError::Direction::Write);
}

void Recordset::write(std::size_t column, const db::Value& value) {
    if (mode_ == EditMode::None)
        throw DbError("Cannot change the field " + columns_[column].name + " of " + where() +
                      ": the record is not open for change (Edit or AddNew).");
    pending_[column] = forColumn(column, value);
}

// ---- changing ----

void Recordset::requireWritable(const char* action) const {
    database_->handle();
    if (database_->readOnly())
        throw DbError(std::string("Cannot ") + action + " in " + inQuotes(database_->path()) +
                      ": the database was opened only for reading.");
}

void Recordset::AddNew() {
    requireWritable("add a record");
    mode_ = EditMode::Adding;
    pending_.assign(columns_.size(), std::nullopt);
}

void Recordset::Edit() {
    requireWritable("change a record");
    requireCurrent("change a record");
    mode_ = EditMode::Editing;
    pending_.assign(columns_.size(), std::nullopt);
}

void Recordset::leaveEdit() {
    mode_ = EditMode::None;
    pending_.clear();
}

void Recordset::Update() {
    if (mode_ == EditMode::None)
        throw DbError("Cannot save a record of " + where() +
                      ": no record was opened with AddNew or Edit.");
    database_->handle();
    if (mode_ == EditMode::Adding)
        insertPending();
    else
        updatePending();
    leaveEdit();
}

void Recordset::insertPending() {
    std::string names, marks;
    std::vector<const db::Value*> values;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (!pending_[i])
            continue;
        names += (values.empty() ? "" : ", ") + quoteIdentifier(columns_[i].origin);
        marks += values.empty() ? "?" : ", ?";
        values.push_back(&*pending_[i]);
    }
    const std::string sql =
        "INSERT INTO " + quoteIdentifier(table_) +
        (values.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + marks + ")");
    const CachedStatement insert = database_->cached(sql);
    for (std::size_t i = 0; i < values.size(); ++i)
        insert->bind(static_cast<int>(i + 1), *values[i]);
    const std::int64_t before = keysDeferred() ? database_->changesMade() : 0;
    insert->run([this] {
        return "Cannot save a new record in table " + table_ + " of " +
               inQuotes(database_->path()) + ".";
    });
    countOwnWrite(before, 1);
    const std::int64_t rowid = insert->lastInsertRowId();
    try {
        database_->commitTransaction();
    } catch (...) {
        // Whether the record stays cannot be told: it is not in the set,
        // and row ids read later might hold it.
        if (deferred_)
            deferred_->lost = true;
        throw;
    }
    if (deferred_) {
        // A set that has not read its row ids stands on a record of it.
        deferred_->addedAt.emplace(rowid, deferred_->added.size());
        deferred_->added.push_back(rowid);
        return;
    }
    const bool atEnd = Eof();
    keys_.push_back(rowid);
    if (atEnd)
        position_ = RecordCount(); // past the end it was, past the end it stays
    positions_.add(rowid, keys_.size() - 1);
}

// Whether saving the pending value of `column` would store what the file
// holds already (storesAs), as read in this transaction with nothing written
// since.
bool Recordset::storedAlready(std::size_t column) const {
    if (hasTriggers_ || cachedPosition_ != position_ || cachedMark_.empty() ||
        !(cachedMark_ == database_->readMark()))
        return false;
    for (const auto& [at, error] : unreadable_)
        if (at == column)
            return false;
    return storesAs(cached_[column], *pending_[column]);
}

void Recordset::updatePending() {
    // Only the fields whose stored value changes are set: the record comes
    // out the same, and an index over a field that keeps its value (a key,
    // mostly) is not written again.
    std::string assignments;
    std::vector<const db::Value*> values;
    std::vector<std::size_t> written;
    bool pending = false;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (!pending_[i])
            continue;
        pending = true;
        if (storedAlready(i))
            continue;
        assignments += (values.empty() ? "" : ", ") + quoteIdentifier(columns_[i].origin) + " = ?";
        values.push_back(&*pending_[i]);
        written.push_back(i);
    }
    if (values.empty()) {
        // The file holds the record as it would be saved: there is nothing
        // to write, and the transaction that read it ends as a save's would.
        if (pending)
            database_->commitTransaction();
        return;
    }
    settleBeforeWrite(written);
    const CachedStatement update = database_->cached("UPDATE " + quoteIdentifier(table_) + " SET " +
                                                     assignments + " WHERE _rowid_ = ?");
    for (std::size_t i = 0; i < values.size(); ++i)
        update->bind(static_cast<int>(i + 1), *values[i]);
    update->bind(static_cast<int>(values.size() + 1), db::Value::integer(rowIdHere()));
    cachedPosition_ = -2;
    const std::int64_t before = deferred_ ? database_->changesMade() : 0;
    const std::int64_t changed = update->run([this] {
        return "Cannot save a record of table " + table_ + " in " + inQuotes(database_->path()) +
               ".";
    });
    countOwnWrite(before, changed);
    if (changed == 0)
        throw DbError("A record of table " + table_ + " in " + inQuotes(database_->path()) +
                      " was deleted by another program; the change was not saved.");
    database_->commitTransaction();
}

// ---- row ids ----

std::int64_t Recordset::currentRowId() {
    requireCurrent("read the row id of the current record");
    return rowIdHere();
}

std::int64_t Recordset::lastRowId() {
    database_->handle();
    if (keysDeferred() && !deferred_->added.empty())
        return deferred_->added.back();
    readKeys();
    if (keys_.empty())
        throw DbError("Cannot read the row id of the last record: the record set is empty.");
    return keys_.back();
}

} // namespace db
