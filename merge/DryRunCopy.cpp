/*
 * Sets up the private copy of the main database that a dry run writes to, and turns messages about
 * that copy back into messages about the main database. The snapshot options ask for a mirrored,
 * lazily filled copy that waits for locks as long as the database does by default. asMain first
 * rewrites a full-disk hint so that it names the temporary folder, then maps the copy's path and
 * folder onto the main ones.
 */
#include "merge/DryRunCopy.h"

#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/FileSystem.h"
#include "platform/db/Path.h"

namespace merge {

namespace {

// An empty `from` returns at once, since it would match everywhere. The search goes on after the
// inserted text, so a `to` that contains `from` is not replaced again.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty())
        return;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

db::Snapshot::Options dryRunCopy(const std::string& prefix, const std::string& purpose) {
    db::Snapshot::Options options;
    options.folderPrefix = prefix;
    options.purpose = purpose;
    options.mirror = true;
    options.busyMs = db::Database::DefaultBusyTimeoutMs;
    options.lazy = true;
    return options;
}

} // namespace

// copy_ reads mainPath_, because the parameter has already been moved from; this depends on copy_
// being declared after mainPath_.
DryRunCopy::DryRunCopy(std::string mainPath, const std::string& prefix, const std::string& purpose)
    : mainPath_(std::move(mainPath)), purpose_(purpose),
      copy_(mainPath_, dryRunCopy(prefix, purpose)) {}

std::string DryRunCopy::asMain(std::string text) const {
    // The copy keeps what the run writes in the temporary folder: a disk
    // that fills meanwhile is that folder's, not the main database's.
    const std::string full = db::hintFor(db::code::Full);
    // The full-disk hint is rewritten only when the disk that holds the copy is nearly full.
    if (text.find(full) != std::string::npos && db::diskNearlyFull(copy_.path()))
        replaceAll(text, full,
                   " The temporary folder \"" + db::textOf(copy_.folder().parent_path()) +
                       "\", which holds the copy " + purpose_ +
                       ", is full: free some space there and try again.");
    // The full copy path is mapped first, to mainPath_ exactly; any mention of the copy's folder
    // that remains then becomes the main database's folder.
    replaceAll(text, copy_.path(), mainPath_);
    replaceAll(text, copy_.folder().string(), db::folderOf(mainPath_));
    return text;
}

} // namespace merge
