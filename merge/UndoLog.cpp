/*
 * Records, for an update under way, what undoing each record write needs, through the ChangeLog
 * calls the merge makes around every save. Each main table is read through a Table entry tied to
 * the connection it was read on. aboutToWrite() appends a note that carries the previous save's
 * row id, written() holds the new one, and finish() adds how the update ended before closing the
 * file.
 */
#include "merge/UndoLog.h"

#include "merge/Tables.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Text.h"

#include <algorithm>

namespace merge {

UndoLog::UndoLog(std::string path, const std::string& password, const std::string& mainPath,
                 const std::string& updatePath)
    : path_(std::move(path)), file_(UndoFile::create(path_, password, mainPath, updatePath)) {}

UndoLog::~UndoLog() {
    try {
        finish();
    } catch (...) {
        // The file holds every record it noted; only the last save's row id
        // is missing, which undoing finds without it.
    }
}

UndoLog::Table& UndoLog::tableFor(const RecordWrite& write) {
    auto& slot = tables_[write.table.name];
    // The window opens the main database afresh for each merge: the table
    // is read again on the connection the merge writes through.
    if (!slot || slot->database != write.main.id()) {
        // A fresh read keeps only whether the table's columns are already in the file, so they are
        // not written twice; the highest row id and the field positions are read again on the new
        // connection.
        const bool known = slot && slot->noted;
        slot = std::make_unique<Table>(Table{
            write.main.id(), StoredRecords(write.main, write.table.name), known, -1, false, {}});
    }
    return *slot;
}

const std::vector<std::size_t>& UndoLog::positionsOf(Table& table, const RecordWrite& write) {
    for (const auto& [fields, positions] : table.positions)
        if (fields == write.fields)
            return positions;
    std::vector<std::size_t> positions;
    for (const std::string& field : write.fields)
        positions.push_back(table.main.position(field));
    return table.positions.emplace_back(write.fields, std::move(positions)).second;
}

UndoFile::Note UndoLog::noteOf(Table& table, const RecordWrite& write,
                               std::optional<db::CachedStatement>& before) {
    const bool adding = write.kind == RecordWrite::Kind::Add;
    UndoFile::Note note{write.table.name, adding, {}, 0, 0, nullptr, {}};
    // One character per column of the main table, '1' where this write sets it: with four columns
    // and fields at positions 0 and 2 the mask reads "1010".
    note.written.assign(table.main.columns().size(), '0');
    const std::vector<std::size_t>& positions = positionsOf(table, write);
    for (std::size_t i = 0; i < write.fields.size(); ++i) {
        note.written[positions[i]] = '1';
        note.after.emplace_back(positions[i], &write.values[i]);
    }
    if (adding) {
        // Read again when unknown, or when the previous add was noted but written() never saw its
        // save, since that save may have raised it.
        if (table.maxRowid < 0 || table.adding)
            table.maxRowid = table.main.maxRowid();
        note.rowidBound = table.maxRowid;
    } else {
        // `before` belongs to the caller so that note.before, which points into it, stays readable
        // until the note is appended.
        if (std::optional<db::CachedStatement> found = table.main.find(write.rowid))
            before.emplace(std::move(*found));
        else
            throw db::DbError("A record of table " + write.table.name + " in " +
                              db::inQuotes(write.main.path()) +
                              " was deleted by another program; the change was not saved.");
        note.rowid = write.rowid;
        note.before = &**before;
    }
    if (!table.noted)
        note.firstOfTable = &table.main.columns();
    return note;
}

void UndoLog::aboutToWrite(const RecordWrite& write) {
    Table& table = tableFor(write);
    // The record as stored, read in place until the note is kept.
    std::optional<db::CachedStatement> before;
    const UndoFile::Note note = noteOf(table, write, before);
    const std::int64_t seq = lastSeq_ + 1;
    // The previous save's row id goes into the file with this note; the state below changes only
    // once append has returned, so a throw leaves saved_ for finish() to note.
    file_.append(note, seq, saved_);
    table.noted = true;
    table.adding = note.added;
    saved_.reset();
    lastSeq_ = seq;
    ++entries_;
}

void UndoLog::written(const RecordWrite& write, std::int64_t rowid) {
    // Kept until the next note or finish(); after an add, the kept highest row id rises to the new
    // row id, so the next add need not read it again.
    saved_ = UndoFile::Saved{write.table.name, lastSeq_, rowid};
    const auto found = tables_.find(write.table.name);
    if (found == tables_.end() || !found->second->adding)
        return;
    Table& table = *found->second;
    table.adding = false;
    table.maxRowid = std::max(table.maxRowid, rowid);
}

void UndoLog::leftAlone(const TableDef& table) {
    ++leftAlone_[table.name];
}

void UndoLog::ended(UpdateEnding ending) {
    ending_ = ending;
}

void UndoLog::finish() {
    tables_.clear();
    const std::optional<UndoFile::Saved> last = saved_;
    saved_.reset();
    UndoFile::Settings settings;
    if (ending_) {
        const char* ended = *ending_ == UpdateEnding::Complete    ? "complete"
                            : *ending_ == UpdateEnding::Cancelled ? "cancelled"
                                                                  : "failed";
        settings.emplace_back("ended", db::Value::text(ended));
        // Every table gets a count, 0 where nothing was left alone; none of these settings are
        // written when ended() was never called.
        for (const TableDef* table : varnholtTables()) {
            const auto found = leftAlone_.find(table->name);
            settings.emplace_back(
                "left alone " + table->name,
                db::Value::integer(found == leftAlone_.end() ? 0 : found->second));
        }
    }
    file_.finish(last, settings);
}

} // namespace merge
