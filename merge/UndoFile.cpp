#include "merge/UndoFile.h"

#include "merge/UndoFolder.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/FileSystem.h"
#include "platform/db/Path.h"
#include "platform/db/SealedLog.h"
#include "platform/db/SideFiles.h"
#include "platform/db/Sqlite.h"
#include "platform/db/Statement.h"
#include "platform/db/Text.h"
#include "platform/db/Transaction.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace merge {

namespace {

// Bytes in hex, two lower-case digits a byte.
std::string hexOf(const std::string& bytes) {
    static const char* const hex = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += hex[byte >> 4];
        text += hex[byte & 0xf];
    }
    return text;
}

} // namespace

namespace undo {

std::string fileSalt(const std::string& path) {
    std::ifstream in(db::pathOf(path), std::ios::binary);
    char bytes[16] = {};
    in.read(bytes, sizeof bytes);
    return hexOf(std::string(bytes, static_cast<std::size_t>(in.gcount())));
}

bool isPlainHeader(const std::string& salt) {
    // "SQLite format 3" and a NUL
    return salt == "53514c69746520666f726d6174203300";
}

} // namespace undo

namespace {

// Format 2 keeps each record's note in one row of its table's notes; format
// 1 kept it in three tables, and is still read.
constexpr int FormatVersion = 2;
constexpr int FirstFormat = 1;
constexpr const char* Added = "added";
constexpr const char* Overwritten = "overwritten";

std::string notesTable(const std::string& table) {
    return fmt::format("Notes {}", table);
}
std::string beforeColumn(std::size_t position) {
    return fmt::format("B{}", position + 1);
}
std::string afterColumn(std::size_t position) {
    return fmt::format("A{}", position + 1);
}
// The columns of a notes row before the record's own.
constexpr int NoteColumns = 7;
std::string beforeTable(const std::string& table) {
    return fmt::format("Before {}", table);
}
std::string afterTable(const std::string& table) {
    return fmt::format("After {}", table);
}

// The settings of the notes' log: its keys, and the last note taken in.
constexpr const char* NotesKey = "notes key";
constexpr const char* NotesTakenIn = "notes taken in";
// Notes taken into the file in one transaction.
constexpr std::size_t Batch = 256;

std::string bytesOfHex(const std::string& text) {
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return {};
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// The local time now, as a person reads it: "2026-12-10 16:04:12".
std::string localTimeNow() {
    const std::tm local = db::localTimeOf(std::chrono::system_clock::now());
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(db::pathOf(path), ec);
    return db::textOf(ec ? fs::absolute(db::pathOf(path)).lexically_normal() : canonical);
}

std::string insertInto(const std::string& table, std::size_t columns) {
    std::string marks;
    for (std::size_t i = 0; i <= columns; ++i)
        marks += i ? ", ?" : "?";
    return "INSERT INTO " + db::quoteIdentifier(table) + " VALUES (" + marks + ")";
}

void makeTables(db::Database& file, const std::string& path, const std::string& mainPath,
                const std::string& updatePath, const std::string& logKeys) {
    const std::string what = "Cannot make the undo file " + db::inQuotes(path) + ".";
    // Held alone from the start, as the update holds the main database: no
    // other program has any business in the file while it is written, and
    // each note's transaction then costs no file locking. Taken before the
    // file enters WAL mode, the engine keeps the WAL's index in memory
    // rather than in a shared-memory file beside it.
    file.exec("PRAGMA locking_mode=EXCLUSIVE", what);
    db::Transaction transaction(file);
    file.exec("CREATE TABLE UndoFile (Name TEXT PRIMARY KEY, Value);"
              "CREATE TABLE UndoColumns (TableName TEXT NOT NULL, Position INTEGER NOT NULL, "
              "Name TEXT NOT NULL, DeclaredType TEXT NOT NULL, "
              "PRIMARY KEY (TableName, Position));",
              what);
    db::Statement note(file.handle(), "INSERT INTO UndoFile (Name, Value) VALUES (?, ?)");
    const auto set = [&](const char* name, const db::Value& value) {
        note.bind(1, db::Value::text(name));
        note.bind(2, value);
        note.run(what);
        note.reset();
    };
    set("format", db::Value::integer(FormatVersion));
    set("main", db::Value::text(absolutePath(mainPath)));
    set("main salt", db::Value::text(undo::fileSalt(mainPath)));
    set("update", db::Value::text(absolutePath(updatePath)));
    set("started", db::Value::text(localTimeNow()));
    set(NotesKey, db::Value::text(hexOf(logKeys)));
    set(NotesTakenIn, db::Value::integer(0));
    transaction.commit();
    // Each note is committed before the record it notes is saved, so that
    // a program killed at any moment leaves every saved record noted. Like
    // the main database's own saves, a note is not synced to the disk one
    // by one: a sync takes milliseconds, many times a record's save.
    file.exec("PRAGMA journal_mode=WAL", what);
    file.exec("PRAGMA synchronous=NORMAL", what);
}

// A run that was killed leaves the last records it noted in the WAL beside
// the undo file. They are taken into the file itself, so that the file alone
// holds them however it is copied or moved later; where that cannot be done
// now, they are read from the WAL all the same.
void takeInWal(const std::string& path, const std::string& password) {
    if (db::sizeOf(db::walOf(path)) == 0 || !db::mayWrite(path) ||
        !db::mayWrite(db::folderOf(path)))
        return;
    try {
        const auto file = db::Database::open(path, password, db::OpenMode::ReadWrite);
        file->exec("PRAGMA journal_mode=DELETE", "Cannot take in the WAL of the undo file.");
    } catch (const db::DbError&) {
        // Read as it lies, which names what is wrong with it.
    }
}

// A fault while the file leaves WAL mode can leave its WAL, or the journal of
// that switch, beside it, with the engine reporting success. The file is
// sound either way: the next program that opens it takes them in. They are
// taken in now, by a connection of its own; what is still there then is a
// failure, told with `what`, for the file is not closed as it must be.
void settle(const std::string& path, const std::string& password, const std::string& what) {
    const auto leftOver = [&path] {
        std::error_code ec;
        return fs::exists(db::pathOf(db::walOf(path)), ec) ||
               fs::exists(db::pathOf(db::rollbackJournalOf(path)), ec);
    };
    if (!leftOver())
        return;
    std::string engine;
    if (db::Connection again = db::connectForWriting(path, password, 1000)) {
        try {
            db::journalModePragma(again.get(), "PRAGMA journal_mode=DELETE");
        } catch (const db::DbError& e) {
            engine = e.engineMessage();
        }
    }
    if (leftOver())
        throw db::DbError(what + " " +
                              (fs::exists(db::pathOf(db::walOf(path)))
                                   ? db::inQuotes(db::walOf(path))
                                   : db::inQuotes(db::rollbackJournalOf(path))) +
                              " is left beside it, holding part of it; the undo file is read "
                              "with it, and \"vhdb undo\" takes it in.",
                          SQLITE_IOERR, engine);
}

// Lets go of the file however finishing ends; later use of it is refused.
class Closing {
public:
    explicit Closing(std::shared_ptr<db::Database>& file) : file_(file) {}
    ~Closing() { file_.reset(); }
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;

private:
    std::shared_ptr<db::Database>& file_;
};

// ---- a note as its log keeps it ----
//
// Little-endian throughout: its kind (1 added, 0 overwritten), its table,
// what it wrote, its row id and row id bound, the save of the record before
// it (a flag, then the table, Seq and row id), the table's columns with its
// first note (their count, then each name and declared type), the record
// before it (a flag, then the count of values) and the values written
// (their count, then each column's position and value). A text is its
// length (4 bytes) and its bytes; a value its storage class (0 null, 1
// integer, 2 real, 3 text, 4 binary) and its integer, the bits of its real,
// or its bytes.

// A value's storage class, numbered as StoredValue::Type.
enum class Stored : unsigned char { Null, Integer, Real, Text, Blob };
static_assert(static_cast<int>(db::StoredValue::Type::Blob) == static_cast<int>(Stored::Blob));

class NoteBytes {
public:
    // Written into `out`'s room as it is, which grows as needed; done()
    // cuts it to what was written.
    explicit NoteBytes(std::string& out) : out_(out) { out_.resize(out_.capacity()); }
    void done() { out_.resize(at_); }
    void byte(unsigned char value) { *room(1) = static_cast<char>(value); }
    void number(std::uint64_t value, int bytes = 8) {
        char* to = room(static_cast<std::size_t>(bytes));
        for (int i = 0; i < bytes; ++i)
            to[i] = static_cast<char>(value >> (8 * i));
    }
    void text(const std::string& value) {
        number(value.size(), 4);
        raw(value.data(), value.size());
    }
    void raw(const void* bytes, std::size_t size) {
        if (size > 0)
            std::memcpy(room(size), bytes, size);
    }
    void real(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        number(bits);
    }
    // Column `column` of the row `row` stands on, as stored.
    void value(const db::Statement& row, int column) {
        sqlite3_stmt* stmt = row.get();
        const int type = sqlite3_column_type(stmt, column);
        switch (type) {
        case SQLITE_NULL:
            byte(static_cast<unsigned char>(Stored::Null));
            return;
        case SQLITE_INTEGER:
            byte(static_cast<unsigned char>(Stored::Integer));
            number(static_cast<std::uint64_t>(sqlite3_column_int64(stmt, column)));
            return;
        case SQLITE_FLOAT:
            byte(static_cast<unsigned char>(Stored::Real));
            real(sqlite3_column_double(stmt, column));
            return;
        default: {
            const bool isText = type == SQLITE_TEXT;
            byte(static_cast<unsigned char>(isText ? Stored::Text : Stored::Blob));
            const void* bytes = isText ? static_cast<const void*>(sqlite3_column_text(stmt, column))
                                       : sqlite3_column_blob(stmt, column);
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
            number(bytes ? size : 0, 4);
            if (bytes)
                raw(bytes, size);
            return;
        }
        }
    }
    // Written as Statement::bind() passes it.

    void value(const db::Value& value) {
        switch (value.kind()) {
        case db::Value::Kind::Null:
            byte(static_cast<unsigned char>(Stored::Null));
            return;
        case db::Value::Kind::Text:
            byte(static_cast<unsigned char>(Stored::Text));
            text(value.asText());
            return;
        case db::Value::Kind::Number:
            if (value.isInteger()) {
                byte(static_cast<unsigned char>(Stored::Integer));
                number(static_cast<std::uint64_t>(value.asInteger()));
            } else {
                byte(static_cast<unsigned char>(Stored::Real));
                real(value.asNumber());
            }
            return;
        case db::Value::Kind::Date:
            byte(static_cast<unsigned char>(Stored::Text));
            text(value.asDate().text());
            return;
        }
    }

private:
    char* room(std::size_t size) {
        if (out_.size() - at_ < size)
            out_.resize(std::max(2 * out_.size(), at_ + size));
        char* to = out_.data() + at_;
        at_ += size;
        return to;
    }
    std::string& out_;
    std::size_t at_ = 0;
};

class NoteReader {
public:
    NoteReader(std::string_view in, const std::function<db::DbError()>& damaged)
        : in_(in), damaged_(damaged) {}
    unsigned char byte() { return static_cast<unsigned char>(take(1)[0]); }
    std::uint64_t number(int bytes = 8) {
        const std::string_view part = take(static_cast<std::size_t>(bytes));
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t{static_cast<unsigned char>(part[static_cast<std::size_t>(i)])}
                     << (8 * i);
        return value;
    }
    std::int64_t signedNumber() { return static_cast<std::int64_t>(number()); }
    std::string text() { return std::string(take(number(4))); }
    db::StoredValue value() {
        switch (static_cast<Stored>(byte())) {
        case Stored::Null:
            return {};
        case Stored::Integer:
            return db::StoredValue::integer(signedNumber());
        case Stored::Real: {
            const std::uint64_t bits = number();
            double value = 0;
            std::memcpy(&value, &bits, sizeof value);
            return db::StoredValue::real(value);
        }
        case Stored::Text:
            return db::StoredValue::text(text());
        case Stored::Blob:
            return db::StoredValue::blob(text());
        }
        throw damaged_();
    }
    bool atEnd() const { return in_.empty(); }

private:
    std::string_view take(std::size_t size) {
        if (size > in_.size())
            throw damaged_();
        const std::string_view part = in_.substr(0, size);
        in_.remove_prefix(size);
        return part;
    }
    std::string_view in_;
    const std::function<db::DbError()>& damaged_;
};

void writeNoteBytes(const UndoFile::Note& note, const std::optional<UndoFile::Saved>& previous,
                    std::string& out) {
    NoteBytes bytes(out);
    bytes.byte(note.added ? 1 : 0);
    bytes.text(note.table);
    bytes.text(note.written);
    bytes.number(static_cast<std::uint64_t>(note.rowid));
    bytes.number(static_cast<std::uint64_t>(note.rowidBound));
    bytes.byte(previous ? 1 : 0);
    if (previous) {
        bytes.text(previous->table);
        bytes.number(static_cast<std::uint64_t>(previous->seq));
        bytes.number(static_cast<std::uint64_t>(previous->rowid));
    }
    const std::size_t columns = note.written.size();
    bytes.number(note.firstOfTable ? note.firstOfTable->size() : 0, 4);
    if (note.firstOfTable)
        for (const db::Column& column : *note.firstOfTable) {
            bytes.text(column.name);
            bytes.text(column.declaredType);
        }
    bytes.byte(note.before ? 1 : 0);
    if (note.before) {
        const std::size_t count =
            std::min(static_cast<std::size_t>(note.before->columnCount()), columns);
        bytes.number(count, 4);
        for (std::size_t i = 0; i < count; ++i)
            bytes.value(*note.before, static_cast<int>(i));
    }
    bytes.number(note.after.size(), 4);
    for (const auto& [position, value] : note.after) {
        bytes.number(position, 4);
        bytes.value(*value);
    }
    bytes.done();
}

// A note read back from its log.
struct LoggedNote {
    std::string table;
    bool added = false;
    std::string written;
    std::int64_t rowid = 0;
    std::int64_t rowidBound = 0;
    std::optional<UndoFile::Saved> previous;
    std::vector<db::Column> columns;
    std::optional<db::StoredRow> before;
    std::vector<std::pair<std::size_t, db::StoredValue>> after;
};

LoggedNote readNoteBytes(std::string_view in, const std::function<db::DbError()>& damaged) {
    NoteReader bytes(in, damaged);
    LoggedNote note;
    note.added = bytes.byte() != 0;
    note.table = bytes.text();
    note.written = bytes.text();
    note.rowid = bytes.signedNumber();
    note.rowidBound = bytes.signedNumber();
    if (bytes.byte() != 0) {
        UndoFile::Saved saved;
        saved.table = bytes.text();
        saved.seq = bytes.signedNumber();
        saved.rowid = bytes.signedNumber();
        note.previous = std::move(saved);
    }
    const std::uint64_t columns = bytes.number(4);
    for (std::uint64_t i = 0; i < columns; ++i) {
        std::string name = bytes.text();
        note.columns.push_back(db::columnOfType(std::move(name), bytes.text()));
    }
    if (bytes.byte() != 0) {
        const std::uint64_t count = bytes.number(4);
        if (count > note.written.size())
            throw damaged();
        note.before.emplace();
        for (std::uint64_t i = 0; i < count; ++i)
            note.before->push_back(bytes.value());
    }
    const std::uint64_t count = bytes.number(4);
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto position = static_cast<std::size_t>(bytes.number(4));
        if (position >= note.written.size())
            throw damaged();
        note.after.emplace_back(position, bytes.value());
    }
    if (!bytes.atEnd())
        throw damaged();
    return note;
}

// ---- a note written into the file ----

void noteTable(db::Database& file, const std::string& table, const std::vector<db::Column>& columns,
               const std::string& what) {
    std::string notes = "CREATE TABLE " + db::quoteIdentifier(notesTable(table)) +
                        " (Seq INTEGER PRIMARY KEY, Change TEXT NOT NULL, Written TEXT NOT NULL, "
                        "RowId INTEGER, RowIdBound INTEGER, Saved INTEGER NOT NULL DEFAULT 0, "
                        "Prior INTEGER";
    db::Statement note(file.handle(), "INSERT INTO UndoColumns VALUES (?, ?, ?, ?)");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Stored as they are.
        notes += ", " + beforeColumn(i);
        note.bind(1, db::Value::text(table));
        note.bind(2, db::Value::integer(static_cast<std::int64_t>(i)));
        note.bind(3, db::Value::text(columns[i].name));
        note.bind(4, db::Value::text(columns[i].declaredType));
        note.run(what);
        note.reset();
    }
    // Written values as the main table stores them.
    for (std::size_t i = 0; i < columns.size(); ++i)
        notes += ", " + afterColumn(i) + " " + db::affinityOf(columns[i].declaredType);
    file.exec(notes + ")", what);
}

void noteSaved(db::Database& file, const UndoFile::Saved& saved, const std::string& what) {
    const db::CachedStatement note =
        file.cached("UPDATE " + db::quoteIdentifier(notesTable(saved.table)) +
                    " SET RowId = ?, Saved = 1 WHERE Seq = ?");
    note->bind(1, db::Value::integer(saved.rowid));
    note->bind(2, db::Value::integer(saved.seq));
    note->run(what);
}

void setSetting(db::Database& file, const char* name, const db::Value& value,
                const std::string& what) {
    const db::CachedStatement note =
        file.cached("INSERT OR REPLACE INTO UndoFile (Name, Value) VALUES (?, ?)");
    note->bind(1, db::Value::text(name));
    note->bind(2, value);
    note->run(what);
}

db::Value settingOf(db::Database& file, const char* name, const std::string& what) {
    db::Statement select(file.handle(), "SELECT Value FROM UndoFile WHERE Name = ?");
    select.bind(1, db::Value::text(name));
    return select.step(what) ? select.columnValue(0) : db::Value();
}

// One new row of one table, which also tells the row id the record noted
// just before was saved with: a note changes no row written before.
void writeNote(db::Database& file, std::int64_t seq, const LoggedNote& note,
               const std::string& what) {
    if (!note.columns.empty() && !file.hasTable(notesTable(note.table)))
        noteTable(file, note.table, note.columns, what);
    const auto& previous = note.previous;
    const bool prior = previous && previous->seq == seq - 1;
    if (previous && !prior)
        noteSaved(file, *previous, what);
    const std::size_t columns = note.written.size();
    const db::CachedStatement insert =
        file.cached(insertInto(notesTable(note.table), NoteColumns - 1 + 2 * columns));
    insert->bind(1, db::Value::integer(seq));
    insert->bind(2, db::Value::text(note.added ? Added : Overwritten));
    insert->bind(3, db::Value::text(note.written));
    if (note.added)
        insert->bind(5, db::Value::integer(note.rowidBound));
    else
        insert->bind(4, db::Value::integer(note.rowid));
    insert->bind(6, db::Value::integer(0));
    if (prior)
        insert->bind(7, db::Value::integer(previous->rowid));
    const int before = NoteColumns + 1;
    if (note.before)
        for (std::size_t i = 0; i < note.before->size(); ++i)
            (*note.before)[i].bindTo(*insert, before + static_cast<int>(i));
    const int after = before + static_cast<int>(columns);
    for (const auto& [position, value] : note.after)
        value.bindTo(*insert, after + static_cast<int>(position));
    insert->run(what);
}

db::DbError damagedLog(const std::string& path) {
    return db::DbError("The notes " + db::inQuotes(db::notesLogOf(path)) +
                       " beside the undo file " + db::inQuotes(path) +
                       " are damaged: a note in them cannot be read.");
}

// A run that was stopped leaves the notes of its last records in the log
// beside the undo file, signed with the keys the file keeps. Those the file
// lacks are taken in, in order, and the log is deleted.
void takeInNotes(const std::string& path, const std::string& password) {
    const std::string log = db::notesLogOf(path);
    if (!db::SealedLog::exists(log))
        return;
    if (!db::mayWrite(path) || !db::mayWrite(db::folderOf(path)))
        throw db::DbError(
            "The undo file " + db::inQuotes(path) +
            " was left by an update that stopped before it ended, with what it noted last in " +
            db::inQuotes(log) +
            " beside it, which is taken into the undo file only where both may be written. "
            "Copy the undo file, with the files beside it whose names begin with its own, to a "
            "folder of your own and use it there.");
    std::shared_ptr<db::Database> file;
    try {
        file = db::Database::open(path, password, db::OpenMode::ReadWrite);
    } catch (const db::DbError&) {
        return; // read as it lies, which names what is wrong with it
    }
    const std::string what = "Cannot take in the notes " + db::inQuotes(log) +
                             " beside the undo file " + db::inQuotes(path) + ".";
    const db::Value keys = settingOf(*file, NotesKey, what);
    const db::Value takenIn = settingOf(*file, NotesTakenIn, what);
    if (!keys.isText() || !takenIn.isInteger())
        throw damagedLog(path);
    std::int64_t next = takenIn.asInteger() + 1;
    const std::function<db::DbError()> damaged = [&path] { return damagedLog(path); };
    db::Transaction transaction(*file);
    db::SealedLog::read(
        log, bytesOfHex(keys.asText()),
        [&](std::int64_t seq, std::string_view bytes) {
            if (seq < next)
                return true;
            if (seq != next)
                return false;
            writeNote(*file, seq, readNoteBytes(bytes, damaged), what);
            ++next;
            return true;
        },
        what);
    setSetting(*file, NotesTakenIn, db::Value::integer(next - 1), what);
    transaction.commit();
    file->exec("PRAGMA journal_mode=DELETE", what);
    file->Close();
    settle(path, password, what);
    if (!db::SealedLog::remove(log))
        throw db::DbError(what + " " + db::inQuotes(log) +
                          " could not be deleted; it is taken in again, to no effect, when "
                          "the undo file is next opened.");
}

} // namespace

// The log of a running update's notes, and the thread that takes them into
// the file in batches, each one transaction, while the update goes on.
struct UndoFile::Writer {
    Writer(std::shared_ptr<db::Database> fileIn, db::SealedLog logIn, std::string whatIn)
        : file(std::move(fileIn)), log(std::move(logIn)), what(std::move(whatIn)) {
        thread = std::thread([this] { run(); });
    }
    ~Writer() { stop(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The first failure of the thread, if any, to stop the update with.
    void check() {
        if (!failed.load(std::memory_order_acquire))
            return;
        const std::lock_guard lock(mutex);
        throw *failure;
    }
    // Takes the note in `bytes`, in the log already, for the thread, which
    // is handed the notes a batch at a time.
    void push(std::int64_t seq) {
        ready.emplace_back(seq, std::move(bytes));
        bytes = std::string();
        if (!free.empty()) {
            bytes = std::move(free.back());
            free.pop_back();
        }
        if (ready.size() >= Batch)
            handOver();
    }
    void handOver() {
        {
            const std::lock_guard lock(mutex);
            if (failure)
                throw *failure;
            if (queue.empty())
                queue.swap(ready);
            else
                std::move(ready.begin(), ready.end(), std::back_inserter(queue));
            // Buffers the thread is done with, their room kept.
            if (free.empty())
                free.swap(spare);
        }
        ready.clear();
        wake.notify_one();
    }
    // Takes in what is left and ends the thread; its failure, if any.
    std::optional<db::DbError> stop() {
        {
            const std::lock_guard lock(mutex);
            if (!failure)
                std::move(ready.begin(), ready.end(), std::back_inserter(queue));
            ready.clear();
            stopping = true;
        }
        wake.notify_one();
        if (thread.joinable())
            thread.join();
        log.close();
        return failure;
    }

    void run() {
        std::vector<std::pair<std::int64_t, std::string>> batch;
        const std::function<db::DbError()> damaged = [this] { return db::DbError(what); };
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || queue.size() >= Batch; });
                if (queue.empty())
                    return;
                batch.swap(queue);
            }
            try {
                db::Transaction transaction(*file);
                for (const auto& [seq, note] : batch)
                    writeNote(*file, seq, readNoteBytes(note, damaged), what);
                setSetting(*file, NotesTakenIn, db::Value::integer(batch.back().first), what);
                transaction.commit();
            } catch (const db::DbError& e) {
                fail(e);
                return;
            } catch (const std::exception& e) {
                fail(db::DbError(what + " (" + e.what() + ")"));
                return;
            }
            {
                const std::lock_guard lock(mutex);
                for (auto& [seq, note] : batch)
                    if (spare.size() < 2 * Batch)
                        spare.push_back(std::move(note));
            }
            batch.clear();
        }
    }

    void fail(db::DbError error) {
        const std::lock_guard lock(mutex);
        failure = std::move(error);
        failed.store(true, std::memory_order_release);
    }

    std::shared_ptr<db::Database> file;
    db::SealedLog log;
    const std::string what;

    // The update's own: the note being written, the notes not yet handed
    // over, and buffers to write notes into again.
    std::string bytes;
    std::vector<std::pair<std::int64_t, std::string>> ready;
    std::vector<std::string> free;

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::pair<std::int64_t, std::string>> queue;
    std::vector<std::string> spare; // buffers the thread is done with
    bool stopping = false;
    std::optional<db::DbError> failure;
    std::atomic<bool> failed{false};
    std::thread thread;
};

UndoFile::UndoFile(std::string path, std::shared_ptr<db::Database> file, std::string password)
    : path_(std::move(path)), file_(std::move(file)), password_(std::move(password)) {}

UndoFile::~UndoFile() = default;
UndoFile::UndoFile(UndoFile&&) noexcept = default;

UndoFile UndoFile::create(const std::string& path, const std::string& password,
                          const std::string& mainPath, const std::string& updatePath) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(db::pathOf(path), ec)))
        throw db::DbError("The undo file " + db::inQuotes(path) +
                          " already exists; it is left as it is. An undo file is never written "
                          "over: name another file.");
    // Only a log of this file's own is ever taken in: one left by a file
    // that was deleted since is not signed with its keys.
    const std::string log = db::notesLogOf(path);
    if (db::SealedLog::exists(log))
        db::SealedLog::remove(log);
    const std::string keys = db::SealedLog::newKeys();
    auto file = db::Database::create(path, password, [&](db::Database& made) {
        makeTables(made, path, mainPath, updatePath, keys);
    });
    UndoFile undo(path, file, password);
    try {
        undo.writer_ = std::make_unique<Writer>(
            file, db::SealedLog::create(log, keys, undo.writeFailure()), undo.writeFailure());
    } catch (...) {
        undo.file_.reset();
        file.reset();
        for (const std::string& side : db::sideFilesOf(path))
            fs::remove(db::pathOf(side), ec);
        fs::remove(db::pathOf(path), ec);
        throw;
    }
    return undo;
}

UndoFile UndoFile::open(const std::string& path, const std::string& password) {
    std::error_code ec;
    db::requireExists(path, "The undo file");
    if (fs::is_directory(db::pathOf(path), ec))
        throw db::DbError(db::inQuotes(path) + " is a folder, not an undo file.");
    takeInNotes(path, password);
    takeInWal(path, password);
    std::shared_ptr<db::Database> file;
    try {
        file = db::Database::open(path, password, db::OpenMode::ReadOnly);
    } catch (const db::DbError& e) {
        if (e.primaryCode() != db::code::NotADatabase)
            throw;
        throw db::DbError("Cannot open the undo file " + db::inQuotes(path) +
                              ": the password is wrong, or the file is no undo file.",
                          e.code(), e.engineMessage());
    }
    if (!file->hasTable("UndoFile") || !file->hasTable("UndoColumns"))
        throw db::DbError(db::inQuotes(path) +
                          " is no undo file: it holds no update's changes to take back.");
    UndoFile undo(path, std::move(file), password);
    const db::Value format = undo.setting("format");
    if (!format.isInteger() || format.asInteger() < FirstFormat ||
        format.asInteger() > FormatVersion)
        throw db::DbError("The undo file " + db::inQuotes(path) +
                          " was made by another version of this program, which kept the "
                          "changes otherwise.");
    undo.format_ = static_cast<int>(format.asInteger());
    if (undo.format_ == 1 && !undo.file_->hasTable("UndoEntries"))
        throw db::DbError(db::inQuotes(path) +
                          " is no undo file: it holds no update's changes to take back.");
    return undo;
}

std::string UndoFile::writeFailure() const {
    return "Cannot write the undo file " + db::inQuotes(path_) + ".";
}

std::string UndoFile::readFailure() const {
    return "Cannot read the undo file " + db::inQuotes(path_) + ".";
}

// ---- writing ----

void UndoFile::append(const Note& note, std::int64_t seq, const std::optional<Saved>& previous) {
    if (!file_ || !writer_)
        throw db::DbError("The undo file " + db::inQuotes(path_) +
                          " was closed before the update ended.");
    // One write to the log, and the note is kept: its record may be saved.
    writer_->check();
    writeNoteBytes(note, previous, writer_->bytes);
    writer_->log.append(seq, writer_->bytes, writer_->what);
    writer_->push(seq);
}

void UndoFile::finish(const std::optional<Saved>& last, const Settings& settings) {
    if (!file_)
        return;
    // Closed however this ends.
    const std::shared_ptr<db::Database> file = file_;
    const Closing closing(file_);
    if (writer_) {
        const std::unique_ptr<Writer> writer = std::move(writer_);
        if (const std::optional<db::DbError> failed = writer->stop())
            throw db::DbError(writeFailure() + " What it noted last is kept in " +
                                  db::inQuotes(db::notesLogOf(path_)) +
                                  " beside it; the undo file is read with it, and \"vhdb undo\" "
                                  "takes it in.",
                              failed->code(), failed->engineMessage());
        // The file holds every note now: the log is tried once more at the
        // end.
        db::SealedLog::remove(db::notesLogOf(path_));
    }
    if (last || !settings.empty()) {
        db::Transaction transaction(*file_);
        if (last)
            noteSaved(*file_, *last, writeFailure());
        for (const auto& [name, value] : settings)
            setSetting(*file_, name.c_str(), value, writeFailure());
        transaction.commit();
    }
    file->exec("PRAGMA journal_mode=DELETE", writeFailure());
    file->Close();
    settle(path_, password_, writeFailure());
    const std::string log = db::notesLogOf(path_);
    if (!db::SealedLog::remove(log))
        throw db::DbError(writeFailure() + " " + db::inQuotes(log) +
                              " is left beside it, holding nothing the undo file lacks; opening "
                              "the undo file (\"vhdb undo\") deletes it.",
                          SQLITE_IOERR);
}

// ---- reading ----

db::Value UndoFile::setting(const std::string& name) {
    return settingOf(*file_, name.c_str(), readFailure());
}

std::string UndoFile::text(const std::string& name) {
    const db::Value value = setting(name);
    return value.isText() ? value.asText() : std::string();
}

std::optional<std::int64_t> UndoFile::number(const std::string& name) {
    const db::Value value = setting(name);
    if (!value.isInteger())
        return std::nullopt;
    return value.asInteger();
}

std::vector<std::pair<std::string, std::vector<std::string>>> UndoFile::columns() {
    db::Statement select(file_->handle(), "SELECT TableName, Name FROM UndoColumns "
                                          "ORDER BY TableName, Position");
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    while (select.step(readFailure())) {
        const std::string table = select.columnText(0);
        if (tables.empty() || tables.back().first != table)
            tables.emplace_back(table, std::vector<std::string>{});
        tables.back().second.push_back(select.columnText(1));
    }
    // In the order the update first wrote them.
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        db::Statement first(file_->handle(),
                            format_ == 1 ? "SELECT min(Seq) FROM UndoEntries WHERE TableName = ?"
                                         : "SELECT min(Seq) FROM " +
                                               db::quoteIdentifier(notesTable(tables[i].first)));
        if (format_ == 1)
            first.bind(1, db::Value::text(tables[i].first));
        first.step(readFailure());
        order.emplace_back(first.isNull(0) ? INT64_MAX : first.columnInt64(0), i);
    }
    std::stable_sort(order.begin(), order.end());
    std::vector<std::pair<std::string, std::vector<std::string>>> ordered;
    for (const auto& [seq, i] : order)
        ordered.push_back(std::move(tables[i]));
    return ordered;
}

namespace {

// The entry a row of UndoEntries (format 1) or of a table's notes holds
// from its column `first` on: Seq, Change, Written, RowId, RowIdBound, Saved.
// In format 2 the save of a record is mostly noted with the next record
// (savedRowids).
UndoFile::Entry entryOf(const db::Statement& row, int first, std::string table) {
    UndoFile::Entry entry;
    entry.seq = row.columnInt64(first);
    entry.table = std::move(table);
    entry.added = row.columnText(first + 1) == Added;
    entry.written = row.columnText(first + 2);
    entry.rowid = row.columnInt64(first + 3);
    entry.rowidBound = row.columnInt64(first + 4);
    entry.saved = row.columnInt64(first + 5) != 0;
    return entry;
}

} // namespace

const std::map<std::int64_t, std::int64_t>& UndoFile::savedRowids() {
    // A file opened to read does not change: read once.
    if (saved_)
        return *saved_;
    std::map<std::int64_t, std::int64_t>& saved = saved_.emplace();
    if (format_ == 1)
        return saved;
    for (const auto& [table, columns] : this->columns()) {
        db::Statement select(file_->handle(), "SELECT Seq - 1, Prior FROM " +
                                                  db::quoteIdentifier(notesTable(table)) +
                                                  " WHERE Prior IS NOT NULL");
        while (select.step(readFailure()))
            saved.emplace(select.columnInt64(0), select.columnInt64(1));
    }
    return saved;
}

void UndoFile::takeSave(Entry& entry, const std::map<std::int64_t, std::int64_t>& saved) {
    const auto found = saved.find(entry.seq);
    if (found == saved.end())
        return;
    entry.saved = true;
    entry.rowid = found->second;
}

std::vector<UndoFile::Entry> UndoFile::entries() {
    std::vector<Entry> entries;
    if (format_ == 1) {
        db::Statement select(file_->handle(),
                             "SELECT Seq, Change, Written, RowId, RowIdBound, Saved, TableName "
                             "FROM UndoEntries ORDER BY Seq");
        while (select.step(readFailure()))
            entries.push_back(entryOf(select, 0, select.columnText(6)));
        return entries;
    }
    const auto& saved = savedRowids();
    for (const auto& [table, columns] : this->columns()) {
        db::Statement select(file_->handle(),
                             "SELECT Seq, Change, Written, RowId, RowIdBound, Saved FROM " +
                                 db::quoteIdentifier(notesTable(table)) + " ORDER BY Seq");
        while (select.step(readFailure())) {
            entries.push_back(entryOf(select, 0, table));
            takeSave(entries.back(), saved);
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.seq < b.seq; });
    return entries;
}

db::StoredRow UndoFile::firstFormatRow(const std::string& table, const Entry& entry,
                                       std::size_t columns) {
    const int n = static_cast<int>(columns);
    const db::CachedStatement select =
        file_->cached("SELECT * FROM " + db::quoteIdentifier(table) + " WHERE Seq = ?");
    select->bind(1, db::Value::integer(entry.seq));
    if (!select->step(readFailure()) || select->columnCount() != n + 1)
        throw damaged();
    return db::storedRow(*select, 1, n);
}

UndoFile::Record UndoFile::record(const Entry& entry, std::size_t columns) {
    Record record;
    if (format_ == 1) {
        record.after = firstFormatRow(afterTable(entry.table), entry, columns);
        if (!entry.added)
            record.before = firstFormatRow(beforeTable(entry.table), entry, columns);
        return record;
    }
    // Both parts are one row.
    const int n = static_cast<int>(columns);
    const db::CachedStatement select = file_->cached(
        "SELECT * FROM " + db::quoteIdentifier(notesTable(entry.table)) + " WHERE Seq = ?");
    select->bind(1, db::Value::integer(entry.seq));
    if (!select->step(readFailure()) || select->columnCount() != NoteColumns + 2 * n)
        throw damaged();
    record.after = db::storedRow(*select, NoteColumns + n, n);
    if (!entry.added)
        record.before = db::storedRow(*select, NoteColumns, n);
    return record;
}

void UndoFile::eachRecord(const std::string& table, std::size_t columns, const Visit& visit) {
    const int n = static_cast<int>(columns);
    // Format 1: the entry, then the values written, then the record before.
    // Format 2: the entry, then the record before, then the values written.
    const bool first = format_ == 1;
    db::Statement select(
        file_->handle(),
        first ? "SELECT e.Seq, e.Change, e.Written, e.RowId, e.RowIdBound, e.Saved, a.*, b.* "
                "FROM UndoEntries e JOIN " +
                    db::quoteIdentifier(afterTable(table)) + " a ON a.Seq = e.Seq LEFT JOIN " +
                    db::quoteIdentifier(beforeTable(table)) +
                    " b ON b.Seq = e.Seq WHERE e.TableName = ? ORDER BY e.Seq"
              : "SELECT * FROM " + db::quoteIdentifier(notesTable(table)) + " ORDER BY Seq");
    if (select.columnCount() != (first ? 6 + 2 * (n + 1) : NoteColumns + 2 * n))
        throw damaged();
    if (first)
        select.bind(1, db::Value::text(table));
    const int afterAt = first ? 7 : NoteColumns + n;
    const int beforeAt = first ? 8 + n : NoteColumns;
    const auto& saved = savedRowids();
    while (select.step(readFailure())) {
        Entry entry = entryOf(select, 0, table);
        takeSave(entry, saved);
        if (entry.written.size() != columns)
            throw damaged();
        const db::StoredRow after = db::storedRow(select, afterAt, n);
        if (entry.added) {
            visit(entry, nullptr, after);
            continue;
        }
        if (first && select.columnValue(7 + n).isNull())
            throw damaged();
        const db::StoredRow before = db::storedRow(select, beforeAt, n);
        visit(entry, &before, after);
    }
}

db::DbError UndoFile::damaged() const {
    return db::DbError("The undo file " + db::inQuotes(path_) +
                       " is damaged: it lacks a part of what it noted.");
}

} // namespace merge
