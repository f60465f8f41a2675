/*
 * Names and finds the undo files of each main database in one folder. Each name holds the
 * database's cleaned stem, the local time to the millisecond and a tag hashed from the database's
 * full path, and ends in .undo while pending or .undone once marked. newFileFor() picks an unused
 * name, allFilesFor() and filesFor() list a database's files newest first, prune() removes all but
 * the first Kept of that list, and markUndone() renames a file to its undone form.
 */
#include "merge/UndoFolder.h"

#include "platform/db/FileSystem.h"
#include "platform/db/Path.h"
#include "platform/db/SideFiles.h"

#include <algorithm>
#include <ctime>
#include <fmt/format.h>
#include <system_error>

namespace fs = std::filesystem;

namespace merge {

namespace {

constexpr const char* Pending = ".undo";
constexpr const char* Undone = ".undone";

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The database's file name as a part of a file name: its stem, with every
// character a file name may not hold on some system made "_".
std::string nameOf(const std::string& mainPath) {
    std::string name = db::textOf(db::pathOf(mainPath).stem());
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            c = '_';
    }
    // An empty stem or one such as ".hidden" gains a leading '_', so the name never begins with a
    // dot; it is then cut to 60 characters.
    if (name.empty() || name.front() == '.')
        name = std::string(1, '_').append(name);
    return name.substr(0, 60);
}

std::string timeText(std::chrono::system_clock::time_point now) {
    const std::tm local = db::localTimeOf(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    // The remainder is negative for times before the epoch, so 1000 is added: -250 becomes 750.
    return fmt::format("{}-{:03}", text, millis < 0 ? millis + 1000 : millis);
}

} // namespace

UndoFolder::UndoFolder(fs::path folder) : folder_(std::move(folder)) {}

std::string UndoFolder::tagOf(const std::string& mainPath) {
    std::error_code ec;
    // weakly_canonical resolves the parts that exist; on any error the path is only made absolute
    // and normalized lexically.
    fs::path whole = fs::weakly_canonical(fs::absolute(db::pathOf(mainPath), ec), ec);
    if (ec)
        whole = fs::absolute(db::pathOf(mainPath)).lexically_normal();
    // One file however the system lets its path be written.
    const std::string text = db::pathIdentity(db::textOf(whole));
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // The two halves of the 64-bit hash are folded into 32 bits, giving 8 hex digits, so two paths
    // can share a tag.
    return fmt::format("{:08x}", static_cast<std::uint32_t>(hash ^ (hash >> 32)));
}

fs::path UndoFolder::newFileFor(const std::string& mainPath,
                                std::chrono::system_clock::time_point now) const {
    fs::create_directories(folder_);
    const std::string stem = nameOf(mainPath) + "_";
    const std::string tag = std::string(1, '_').append(tagOf(mainPath));
    // Each try moves the time on 1 ms, so files made in the same millisecond still get distinct
    // names. symlink_status counts a dangling link as taken, and the .undone twin is checked so a
    // marked name is never reused.
    for (;; now += std::chrono::milliseconds(1)) {
        const fs::path file = folder_ / db::pathOf(stem + timeText(now) + tag + Pending);
        std::error_code ec;
        const fs::path undone = fs::path(file).replace_extension(Undone);
        if (!fs::exists(fs::symlink_status(file, ec)) && !fs::exists(undone, ec))
            return file;
    }
}

std::vector<fs::path> UndoFolder::allFilesFor(const std::string& mainPath) const {
    const std::string tag = std::string(1, '_').append(tagOf(mainPath));
    std::vector<fs::path> files;
    std::error_code ec;
    // A folder that is missing or cannot be read gives an empty list.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = db::textOf(it->path().filename());
        if (endsWith(name, tag + Pending) || endsWith(name, tag + Undone))
            files.push_back(it->path());
    }
    // The time in the name sorts them; the extension does not.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        // Descending, so the newest time comes first when the name prefix matches.
        return db::textOf(a.stem()) > db::textOf(b.stem());
    });
    return files;
}

std::vector<fs::path> UndoFolder::filesFor(const std::string& mainPath) const {
    std::vector<fs::path> files = allFilesFor(mainPath);
    std::erase_if(files, [](const fs::path& file) { return file.extension() != Pending; });
    return files;
}

void UndoFolder::prune(const std::string& mainPath) const {
    const std::vector<fs::path> files = allFilesFor(mainPath);
    // Only files from position Kept on are removed, and their side files go only when the file
    // itself was removed.
    for (std::size_t i = Kept; i < files.size(); ++i) {
        std::error_code ec;
        if (fs::remove(files[i], ec))
            for (const std::string& side : db::sideFilesOf(db::textOf(files[i])))
                fs::remove(db::pathOf(side), ec);
    }
}

fs::path UndoFolder::markUndone(const fs::path& file) {
    const fs::path undone = fs::path(file).replace_extension(Undone);
    // Without an error code, fs::rename throws filesystem_error on failure, and the file keeps its
    // .undo name.
    fs::rename(file, undone);
    return undone;
}

} // namespace merge
