// Start-up on POSIX systems: the XDG runtime folder.

#include "platform/ui/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {

namespace {

// The name Qt gives the folder it falls back to.
std::string userName() {
    // With no password entry for the user, the numeric user id stands in its place.
    if (const passwd* entry = getpwuid(geteuid()))
        return entry->pw_name;
    return std::to_string(geteuid());
}

bool isPrivateFolder(const std::string& path) {
    struct stat info {};
    // lstat does not follow a link, so only a real folder owned by the effective user passes.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    // Any mode other than exactly 0700 is set to 0700; if chmod fails, the folder is refused.
    return (info.st_mode & 07777) == S_IRWXU || chmod(path.c_str(), S_IRWXU) == 0;
}

} // namespace

const char* dataFolderName() {
    return "varnholt-updater";
}

bool prepareRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return true;
    const std::string folder =
        QFile::encodeName(QDir::tempPath()).toStdString() + "/runtime-" + userName();
    // An existing folder is accepted here and then checked just as a new one is.
    if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    if (!isPrivateFolder(folder))
        return false;
    return setenv("XDG_RUNTIME_DIR", folder.c_str(), 1) == 0;
}

void reachStartingConsole() {}

} // namespace ui
