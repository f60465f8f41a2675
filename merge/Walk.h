#pragma once

#include "merge/ChangeLog.h"
#include "merge/Tables.h"
#include "platform/db/Criteria.h"

#include <cstdint>
#include <string>
#include <vector>

namespace db {
class Recordset;
}

namespace merge {

class Merger;

// The search terms that find the source record's key in the target, one for
// each key field: its text, the number key's in its Str() form, or Is Null
// (db::criteriaText() writes them as criteria: "F1 = 'x' AND F2 Is Null").
std::vector<db::CriteriaTerm> termsFor(const TableDef& table, db::Recordset& source);

// Merges the table from the update database (UPDLocation) into the main
// database (DBLocation) record by record: a key missing from the target is
// added, a found record is overwritten when the source's date stamp falls on
// a later calendar day. Every record is saved at once. Returns the number of
// records written, or 0 when the source is empty or the user cancelled (the
// records saved before a cancel stay saved, and the merger's count keeps
// their number). A table that closes its source at the end does so only
// after the whole source was walked. A failure is thrown as DbError. The
// merger's change log, when set, is told of each record right before and
// right after it is saved.
std::int32_t mergeTable(Merger& merger, const TableDef& table, const std::string& DBLocation,
                        const std::string& UPDLocation);

} // namespace merge
