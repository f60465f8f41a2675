/*
 * The constructor has db::makePrivateFolder make a "vhtest-" folder under the system temporary
 * folder, file() joins names onto it, and the destructor deletes the whole tree. readFile and
 * writeFile use binary mode, so line ends pass unchanged.
 */
#include "tests/support/TempDir.h"

#include "platform/db/FileSystem.h"
#include "platform/db/Path.h"

#include <fstream>
#include <sstream>

namespace testing_support {

TempDir::TempDir()
    : path_(db::pathOf(
          db::makePrivateFolder(db::textOf(std::filesystem::temp_directory_path()), "vhtest-"))) {}

TempDir::~TempDir() {
    // A failed removal is ignored, and this overload does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const {
    return db::textOf(path_ / db::pathOf(name));
}

std::string readFile(const std::string& path) {
    std::ifstream in(db::pathOf(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(db::pathOf(path), std::ios::binary);
    out << content;
}

} // namespace testing_support
