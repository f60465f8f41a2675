/*
 * Data ties a database file, a password taken from Connect, and a record source together.
 * Refresh() opens the database or keeps the one already open, optionally holds it exclusively, and
 * then builds the record set. Recordset() and Database() hand out what Refresh() made and throw
 * until it has succeeded. Close() drops the record set before the database.
 */
#include "platform/db/Data.h"

#include "platform/db/ConnectText.h"
#include "platform/db/DbError.h"

namespace db {

void Data::Refresh() {
    const std::string password = passwordFromConnect(Connect);
    if (DatabaseName.empty())
        throw DbError("The data connection " + Caption + " names no database file.");
    // The old record set goes first, so a failure below leaves hasRecordset() false rather than
    // showing a set from the earlier source.
    recordset_.reset();
    const OpenMode mode = ReadOnly ? OpenMode::ReadOnly : OpenMode::ReadWrite;
    // The connection is kept only when path, password and read-only mode all match; paths compare
    // as strings, so two spellings of one file reopen it.
    const bool reuse = database_ && database_->isOpen() && database_->path() == DatabaseName &&
                       password_ == password && database_->readOnly() == ReadOnly;
    if (!reuse) {
        Close();
        database_ = db::Database::open(DatabaseName, password, mode);
        password_ = password;
    }
    if (RecordSource.empty())
        throw DbError("The data connection " + Caption + " has no record source.");
    // Notes whether this call takes the hold, so that a failure releases only a hold it took
    // itself, never one already held before.
    const bool holding = Exclusive && !database_->heldExclusively();
    if (Exclusive)
        database_->holdExclusively();
    try {
        recordset_ = std::make_unique<db::Recordset>(database_, RecordSource);
    } catch (...) {
        if (holding) {
            try {
                database_->releaseExclusively();
            } catch (const DbError&) {
                // Closing the database lets other programs in all the same.
            }
        }
        // The original exception goes on unchanged, even after the release was tried.
        throw;
    }
}

db::Recordset& Data::Recordset() {
    if (!recordset_)
        throw DbError("The data connection " + Caption + " has no open record set.");
    return *recordset_;
}

db::Database& Data::Database() {
    if (!database_)
        throw DbError("The data connection " + Caption + " has no open database.");
    return *database_;
}

std::optional<DbError> Data::Close() {
    recordset_.reset();
    std::optional<DbError> closing;
    if (database_)
        closing = database_->Close();
    database_.reset();
    return closing;
}

} // namespace db
