#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A file in the folder, as UTF-8 text.
    std::string file(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Skips the test where the system lacks what it needs (`why`): a test of
// fork(), signals or POSIX permissions means nothing on Windows.
#ifdef _WIN32
#define VH_POSIX_ONLY(why) GTEST_SKIP() << "needs a POSIX system: " << (why)
#else
#define VH_POSIX_ONLY(why) (void)0
#endif

// The whole content of a file, byte for byte.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

} // namespace testing_support
