#include "app/ModMain.h"

#include "platform/db/FileSystem.h"

namespace app {

bool FileExists(const std::string& path) {
    // A name with a NUL in it would stop short and name another file.
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    return db::isReadableFile(path);
}

bool SameFile(const std::string& first, const std::string& second) {
    return db::sameFile(first, second);
}

} // namespace app
