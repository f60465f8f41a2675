/*
 * Database owns one SQLite connection to an existing or newly made file, together with caches of
 * prepared statements, column lists and standing read streams. open() checks the path and wraps
 * failures as FileError, and openForWriting() or openForReading() set up the handle and the
 * journal owner. holdExclusively() and releaseExclusively() switch the engine's locking mode.
 * joinTransaction(), commitTransaction() and readMark() share exclusive_, joined_ and
 * transactions_ to track the one transaction that reads and saves use together. Close() empties
 * the caches, rolls back, closes the journal owner, and only then drops the handle.
 */
#include "platform/db/Database.h"

#include "platform/db/DamageCheck.h"
#include "platform/db/DbError.h"
#include "platform/db/FileSystem.h"
#include "platform/db/Path.h"
#include "platform/db/ReadOnlyOpen.h"
#include "platform/db/Sqlite.h"
#include "platform/db/Waiting.h"

#include <atomic>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace db {

namespace {
// Atomic and pre-incremented, so ids start at 1 and no two connections in the process get the same
// id, even across threads.
std::atomic<std::uint64_t> lastId{0};
}

Database::Database(std::string path, OpenMode mode, int busyTimeoutMs)
    : path_(std::move(path)), mode_(mode), busyTimeoutMs_(busyTimeoutMs), id_(++lastId) {}

std::shared_ptr<Database> Database::open(const std::string& path, const std::string& password,
                                         OpenMode mode, int busyTimeoutMs) {
    std::error_code ec;
    if (path.empty())
        throw FileError(DbError("No database file was named.", SQLITE_CANTOPEN));
    try {
        requireExists(path, "The database file");
    } catch (const DbError& e) {
        throw FileError(e);
    }
    // The error_code overload never throws; a status that cannot be read simply counts as not a
    // folder.
    const auto status = fs::status(pathOf(path), ec);
    if (fs::is_directory(status))
        throw FileError(
            DbError(inQuotes(path) + " is a folder, not a database file.", SQLITE_CANTOPEN));

    std::shared_ptr<Database> db(new Database(path, mode, busyTimeoutMs));
    // Cancelled and FileError are rethrown untouched; any other DbError is wrapped, so callers of
    // open() see file problems as FileError.
    try {
        if (mode == OpenMode::ReadWrite)
            db->openForWriting(password);
        else
            db->openForReading(password);
    } catch (const Cancelled&) {
        throw;
    } catch (const FileError&) {
        throw;
    } catch (const DbError& e) {
        throw FileError(e);
    }
    return db;
}

void Database::openForWriting(const std::string& password) {
    if (!mayWrite(path_))
        throw DbError("The database file " + inQuotes(path_) +
                          " can only be read, not written: allow writing to it and try again.",
                      SQLITE_READONLY);
    const std::string folder = folderOf(path_);
    if (!mayWrite(folder))
        throw DbError("The folder " + inQuotes(folder) + " of the database file " +
                          inQuotes(path_) +
                          " cannot be written. The update keeps its working files beside the "
                          "database, so its folder must be writable: allow writing to the folder, "
                          "or move the database to a folder you may write to, and try again.",
                      SQLITE_CANTOPEN);
    // A file this process reads as it lies, under a read lock of its own,
    // is written here: the lock would keep this connection out too.
    ReadLock::releaseAll(path_);
    handle_ = connectChecked(path_, SQLITE_OPEN_READWRITE, password, path_, busyTimeoutMs_);
    journal_.emplace(path_, true);
    // A file without tables (a zero-length file among them) is not a
    // Varnholt database: nothing is written to it, not even a journal mode.
    if (tableNames().empty())
        return;
    // The damage check runs only while the journal owner has no check recorded, and it happens
    // before WAL is entered.
    if (!journal_->checked()) {
        refuseDamagedFile(handle_.get(), path_);
        journal_->markChecked();
    }
    journal_->enterWal(handle_.get(), password, busyTimeoutMs_);
}

// readsAsItLies_, taken from openReadOnly(), decides whether streams and joined transactions are
// used at all on this connection.
void Database::openForReading(const std::string& password) {
    ReadOnlyConnection read = openReadOnly(path_, password, busyTimeoutMs_);
    snapshot_ = std::move(read.snapshot);
    handle_ = std::move(read.connection);
    readLock_ = std::move(read.lock);
    readsAsItLies_ = read.asItLies;
    journal_.emplace(path_, false);
}

std::shared_ptr<Database> Database::create(const std::string& path, const std::string& password,
                                           const std::function<void(Database&)>& initialise) {
    // Never over a file, even one that appears between a check and this.
    if (!createNewFile(path))
        throw DbError("The file " + inQuotes(path) + " already exists; it is left as it is.");
    std::shared_ptr<Database> database;
    try {
        database = open(path, password, OpenMode::ReadWrite);
        if (initialise)
            initialise(*database);
        return database;
    } catch (...) {
        // The connection is closed before the file is removed, and the removal uses an error_code,
        // so a failed removal never hides the exception being rethrown.
        if (database)
            database->Close();
        std::error_code ec;
        fs::remove(pathOf(path), ec);
        throw;
    }
}

// Any error Close() reports is dropped here.
Database::~Database() {
    Close();
}

std::optional<DbError> Database::Close() {
    if (!handle_)
        return std::nullopt;
    // Prepared statements belong to the handle, so they go before the rollback and before the
    // handle is reset.
    streams_.clear();
    statements_.clear();
    columns_.clear();
    // What was read since the last save; a save that did not finish is not
    // kept.
    rollback();
    // Cleared without releaseExclusively(), so no beforeLettingGo calls run on close.
    exclusive_ = false;
    std::optional<DbError> closing;
    if (journal_)
        closing = journal_->close(handle_);
    handle_.reset();
    journal_.reset();
    snapshot_.reset();
    readLock_.reset();
    return closing;
}

sqlite3* Database::handle() const {
    if (!handle_)
        throw DbError("The database " + inQuotes(path_) + " is closed.", SQLITE_MISUSE);
    return handle_.get();
}

void Database::exec(const std::string& sql, const std::string& what) {
    char* error = nullptr;
    const int rc = sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, &error);
    // The engine's message is copied and freed before fail() can throw, so it is never leaked.
    const std::string engine = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        fail(rc, what, engine);
}

void Database::control(const std::string& sql, const char* action) {
    const CachedStatement statement = cached(sql);
    // One step only: anything but SQLITE_DONE, a returned row included, is a failure.
    const int rc = sqlite3_step(statement->get());
    if (rc == SQLITE_DONE)
        return;
    fail(rc, action + (" " + inQuotes(path_)) + ".", sqlite3_errmsg(handle()));
}

void Database::fail(int rc, const std::string& what, const std::string& engine) const {
    // throwIfGivenUp() gets the first chance to throw for this code; otherwise a DbError with a
    // hint for rc follows.
    throwIfGivenUp(rc);
    throw DbError(what + hintFor(rc, path_), rc, engine);
}

void Database::rollback() noexcept {
    joined_ = 0;
    // ROLLBACK runs only while the engine has a transaction open; its result is ignored so this
    // can stay noexcept, and joined_ is cleared either way.
    if (handle_ && !sqlite3_get_autocommit(handle_.get()))
        sqlite3_exec(handle_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

CachedStatement Database::cached(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.emplace(sql, std::make_unique<Statement>(handle(), sql)).first;
    // While the kept statement is lent out, a nested use of the same SQL gets its own statement,
    // prepared for that one use.
    if (CachedStatement::lent(*it->second))
        return CachedStatement(std::make_unique<Statement>(handle(), sql));
    return CachedStatement(*it->second);
}

Statement* Database::startStream(const void* owner, const std::string& sql) {
    // The owner's old stream ends even when no new one is made, so a file that can change always
    // leaves the owner with none.
    endStream(owner);
    if (!readsAsItLies_)
        return nullptr;
    auto made = std::make_unique<Statement>(handle(), sql);
    return streams_.emplace(owner, std::move(made)).first->second.get();
}

Statement* Database::stream(const void* owner) {
    const auto it = streams_.find(owner);
    return it == streams_.end() ? nullptr : it->second.get();
}

void Database::endStream(const void* owner) noexcept {
    streams_.erase(owner);
}

const std::vector<Column>& Database::columns(const std::string& table) {
    // Keys are lower-cased, so "Orders" and "ORDERS" share an entry; a missing table gives no rows
    // and an empty list, which is cached too.
    const std::string key = toLower(table);
    if (auto it = columns_.find(key); it != columns_.end())
        return it->second;
    std::vector<Column> result;
    Statement s(handle(), "PRAGMA table_info(" + quoteIdentifier(table) + ")");
    while (s.step("Cannot read the fields of table " + table + " in " + inQuotes(path_) + ".")) {
        Column c = columnOfType(s.columnText(1), s.columnText(2));
        result.push_back(std::move(c));
    }
    return columns_.emplace(key, std::move(result)).first->second;
}

// Sorted by name; openForWriting() uses an empty result to leave a file without tables untouched.
std::vector<std::string> Database::tableNames() {
    std::vector<std::string> names;
    Statement s(handle(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (s.step("Cannot read the tables of " + inQuotes(path_) + "."))
        names.push_back(s.columnText(0));
    return names;
}

void Database::holdExclusively() {
    if (exclusive_)
        return;
    // A read-only connection can never take the engine's write lock, so it is refused at once.
    if (readOnly())
        throw DbError("The database " + inQuotes(path_) +
                      " was opened only for reading; it cannot be held for writing.");
    const std::string what = "Cannot take " + inQuotes(path_) + " for the update.";
    try {
        // The file is read once before: a WAL first met in exclusive mode
        // keeps its index in this process's memory, and the engine then
        // never lets go of the file until the connection closes.
        exec("SELECT count(*) FROM sqlite_master", what);
        exec("PRAGMA locking_mode=EXCLUSIVE", what);
        // The engine takes the lock with the first write; taken now, a
        // program that holds the file is met here, before anything is
        // written.
        exec("BEGIN IMMEDIATE", what);
        exec("COMMIT", what);
    } catch (const Cancelled&) {
        throw;
    } catch (const DbError& e) {
        throw FileError(e);
    }
    // Set only after all four steps succeeded; any DbError from them surfaces as FileError.
    exclusive_ = true;
}

void Database::releaseExclusively() {
    if (!exclusive_ || !handle_)
        return;
    // A call may forget itself, or another.
    const auto calls = lettingGo_;
    // Runs over a copy and checks membership each time, so a call that forgets entries neither
    // breaks the loop nor lets a forgotten call run; all of them run while the file is still held.
    for (const auto& [owner, call] : calls)
        if (lettingGo_.contains(owner))
            call();
    exclusive_ = false;
    joined_ = 0;
    const std::string what = "Cannot let other programs into " + inQuotes(path_) + ".";
    if (!sqlite3_get_autocommit(handle_.get()))
        exec("COMMIT", what);
    // With locking_mode=NORMAL again, the engine lets go of the file lock
    // at the end of the next read.
    exec("PRAGMA locking_mode=NORMAL", what);
    // readSchema() runs on the handle right after the switch to NORMAL, and check() reports its
    // failure with `what`.
    check(handle_.get(), readSchema(handle_.get()), what);
}

void Database::beforeLettingGo(const void* owner, std::function<void()> call) {
    // One call per owner; registering again replaces the earlier call.
    lettingGo_[owner] = std::move(call);
}

void Database::forgetLettingGo(const void* owner) noexcept {
    lettingGo_.erase(owner);
}

std::int64_t Database::changesMade() const {
    return sqlite3_total_changes(handle());
}

std::int64_t Database::othersVersion() {
    const CachedStatement version = cached("PRAGMA data_version");
    // A step that yields no row is an error too.
    if (!version->step("Cannot read " + inQuotes(path_) + "."))
        throw DbError("Cannot read " + inQuotes(path_) + ".");
    return version->columnInt64(0);
}

void Database::joinTransaction() {
    // Only when the file is held alone or read as it lies, and only if no transaction is open.
    // joined_ is cleared before BEGIN so that a failed BEGIN leaves no mark; each success takes
    // the next number, 1, 2, ...
    if ((exclusive_ || readsAsItLies_) && sqlite3_get_autocommit(handle())) {
        joined_ = 0;
        control("BEGIN", "Cannot read");
        joined_ = ++transactions_;
    }
}

void Database::commitTransaction() {
    joined_ = 0;
    // Only a held file commits here; a file read as it lies keeps its transaction until Close()
    // rolls it back.
    if (exclusive_ && !sqlite3_get_autocommit(handle()))
        control("COMMIT", "Cannot save the changes to");
}

Database::ReadMark Database::readMark() const {
    // Example: two marks {3, 10} mean nothing was written in between; an insert raises total
    // changes to 11, and the marks differ.
    if (!exclusive_ || joined_ == 0 || !handle_ || sqlite3_get_autocommit(handle_.get()))
        return {};
    return {joined_, sqlite3_total_changes(handle_.get())};
}

std::string Database::journalMode() {
    Statement s(handle(), "PRAGMA journal_mode");
    s.step("Cannot read the journal mode of " + inQuotes(path_) + ".");
    // Lower-cased, so callers can compare against "wal" or "delete".
    return toLower(s.columnText(0));
}

} // namespace db
