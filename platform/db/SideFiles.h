#pragma once

#include <string>
#include <vector>

namespace db {

// The files that may lie beside a database file: the three the engine keeps
// (a rollback journal, or in WAL mode the write-ahead log and its index) and
// the two this program keeps: the one while it has switched the file to WAL
// mode, and an undo file's notes.
// Every name of such a file is made here.
std::string rollbackJournalOf(const std::string& database);
std::string walOf(const std::string& database);
std::string walIndexOf(const std::string& database);
// The journal mode the file had before this program switched it to WAL,
// kept from right before the switch until the mode is back.
std::string journalMarkerOf(const std::string& database);

// The notes an undo file is written with while an update runs, before they
// are taken into it (SealedLog).
std::string notesLogOf(const std::string& database);

// The two the engine reads part of a database from, when a program that
// was writing it left them behind: the rollback journal and the WAL.
std::vector<std::string> recoveryFilesOf(const std::string& database);
// All five.
std::vector<std::string> sideFilesOf(const std::string& database);

} // namespace db
