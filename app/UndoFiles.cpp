/*
 * Finds the folder that holds the window's undo files, and takes stamps of a file and its recovery
 * side files so that two stamps can be compared with ==. For the path and then each name that
 * db::recoveryFilesOf gives, stampOf records whether the file exists, its size, its last write
 * time and a digest of its bytes. The files are always listed in the same order, so two stamps of
 * one path are compared entry by entry.
 */
#include "app/UndoFiles.h"

#include "platform/db/Path.h"
#include "platform/db/SideFiles.h"
#include "platform/ui/RuntimeFolder.h"

#include <QDir>
#include <QStandardPaths>
#include <fstream>
#include <functional>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace app {

// The folder is the name from ui::dataFolderName, joined onto Qt's writable generic data location.
merge::UndoFolder undoFolder() {
    const QString name = QString::fromUtf8(ui::dataFolderName());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return merge::UndoFolder(db::pathOf(QDir(data).filePath(name).toStdString()));
}

namespace {

// Not a checksum against tampering: a cheap way to see that bytes changed.
std::uint64_t digestOf(const std::string& file) {
    // Reads the file in 1 MiB chunks and folds each chunk's std::hash into the digest with a
    // shift-and-xor mix, so the result depends on the order of the chunks. A file that cannot be
    // opened gives 0, the same as an empty file.
    std::ifstream in(db::pathOf(file), std::ios::binary);
    std::vector<char> chunk(std::size_t{1} << 20);
    std::uint64_t digest = 0;
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0)
            break;
        const std::uint64_t part = std::hash<std::string_view>{}({chunk.data(), got});
        digest ^= part + 0x9e3779b97f4a7c15ULL + (digest << 6) + (digest >> 2);
    }
    return digest;
}

} // namespace

FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    std::vector<std::string> files{path};
    for (const std::string& side : db::recoveryFilesOf(path))
        files.push_back(side);
    for (const std::string& file : files) {
        FileStamp::One one;
        std::error_code ec;
        // Errors go into ec and are not thrown: a failed status counts as a missing file, and a
        // file that is not regular gets size 0 and no digest.
        const auto status = fs::status(db::pathOf(file), ec);
        one.exists = !ec && fs::exists(status);
        if (one.exists) {
            one.size = fs::is_regular_file(status) ? fs::file_size(db::pathOf(file), ec) : 0;
            one.modified = static_cast<std::int64_t>(
                fs::last_write_time(db::pathOf(file), ec).time_since_epoch().count());
            if (fs::is_regular_file(status))
                one.digest = digestOf(file);
        }
        stamp.files.push_back(one);
    }
    return stamp;
}

} // namespace app
