/*
 * Builds each side file's name by appending a fixed suffix to the database path, and groups the
 * names: the two the engine recovers from, and all five.
 */
#include "platform/db/SideFiles.h"

namespace db {

std::string rollbackJournalOf(const std::string& database) {
    return database + "-journal";
}

std::string walOf(const std::string& database) {
    return database + "-wal";
}

std::string walIndexOf(const std::string& database) {
    return database + "-shm";
}

std::string journalMarkerOf(const std::string& database) {
    return database + "-journalmode";
}

std::string notesLogOf(const std::string& database) {
    return database + "-notes";
}

// Snapshot pairs this list item by item with the list for its copy, so both must keep this order.
std::vector<std::string> recoveryFilesOf(const std::string& database) {
    return {rollbackJournalOf(database), walOf(database)};
}

std::vector<std::string> sideFilesOf(const std::string& database) {
    return {rollbackJournalOf(database), walOf(database), walIndexOf(database),
            journalMarkerOf(database), notesLogOf(database)};
}

} // namespace db
