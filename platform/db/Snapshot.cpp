#include "platform/db/Snapshot.h"

#include "platform/db/DbError.h"
#include "platform/db/FileSystem.h"
#include "platform/db/Path.h"
#include "platform/db/SideFiles.h"
#include "platform/db/Sqlite.h"
#include "platform/db/Text.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace db {

namespace {
// Why `file` is not copied into the temporary folder `into` for `purpose`.
DbError cannotCopy(const std::string& file, const fs::path& into, const std::string& purpose,
                   int code, const std::string& reason) {
    return DbError("Cannot copy " + inQuotes(file) + " to the temporary folder " +
                       inQuotes(textOf(into)) + " " + purpose + "." + hintFor(code),
                   code, reason);
}
} // namespace

Snapshot::Snapshot(const std::string& original, const Options& options) : options_(options) {
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    if (ec)
        throw cannotCopy(original, temporary, options_.purpose, codeFor(ec), ec.message());
    try {
        folder_ = pathOf(makePrivateFolder(textOf(temporary), options_.folderPrefix));
    } catch (const DbError& error) {
        throw cannotCopy(original, temporary, options_.purpose, error.code(),
                         error.engineMessage());
    }
    const fs::path name = pathOf(original).filename();
    path_ = textOf(folder_ / (options_.mirror && !name.empty() ? name : fs::path("copy.mdb")));
    try {
        copyFiles(original);
    } catch (...) {
        overlay_.reset();
        lock_.reset();
        fs::permissions(folder_, fs::perms::owner_all, ec);
        fs::remove_all(folder_, ec);
        throw;
    }
}

Snapshot::~Snapshot() {
    // The kept pages' file first: a file still open keeps its folder on
    // some systems.
    overlay_.reset();
    lock_.reset();
    std::error_code ec;
    fs::permissions(folder_, fs::perms::owner_all, ec);
    fs::remove_all(folder_, ec);
}

void Snapshot::copyFiles(const std::string& original) {
    std::error_code ec;
    const fs::file_status status = fs::status(pathOf(original), ec);
    if (options_.mirror && fs::is_directory(status)) {
        fs::create_directory(pathOf(path_));
    } else if (!options_.mirror || fs::exists(status)) {
        if (options_.busyMs > 0)
            lock_.emplace(original, options_.busyMs);
        const std::vector<std::string> left = recoveryFilesOf(original);
        const bool nothingBeside =
            std::none_of(left.begin(), left.end(),
                         [](const std::string& side) { return fs::exists(pathOf(side)); }) &&
            !fs::exists(pathOf(walIndexOf(original)));
        if (options_.lazy && lock_ && nothingBeside && fs::is_regular_file(status)) {
            copyLazily(original);
        } else {
            // What a program left beside the file first, the file last:
            // closing a descriptor of the file lets go of every lock this
            // process holds on it, the read lock included.
            const std::vector<std::string> copies = recoveryFilesOf(path_);
            for (std::size_t i = 0; i < left.size(); ++i)
                if (sizeOf(left[i]) > 0)
                    copy(left[i], copies[i]);
            copy(original, path_);
            lock_.reset();
        }
    }
    if (options_.mirror && !mayWrite(folderOf(original)))
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
}

void Snapshot::copyLazily(const std::string& original) {
    // An empty file of the file's permissions, which the engine opens as it
    // would open the file: one that cannot be written is refused as the
    // file would be.
    std::error_code ec;
    const fs::perms permissions = fs::status(pathOf(original), ec).permissions();
    {
        std::ofstream made(pathOf(path_), std::ios::binary);
        if (!made)
            throw cannotCopy(original, folder_.parent_path(), options_.purpose, code::CannotOpen,
                             "the copy could not be made");
    }
    try {
        overlay_ = std::make_unique<OverlayFile>(path_, original, path_ + "-pages");
    } catch (const DbError& error) {
        throw cannotCopy(original, folder_.parent_path(), options_.purpose, error.code(),
                         error.engineMessage());
    }
    if (!ec)
        fs::permissions(pathOf(path_), permissions, ec);
}

void Snapshot::copy(const std::string& from, const std::string& to) const {
    // The copy keeps the file's permissions: one that cannot be written is
    // refused by a writer as the file would be.
    std::error_code ec;
    if (fs::copy_file(pathOf(from), pathOf(to), ec))
        return;
    throw cannotCopy(from, folder_.parent_path(), options_.purpose, codeFor(ec), ec.message());
}

} // namespace db
