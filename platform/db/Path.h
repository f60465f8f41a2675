#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace db {

// Paths are UTF-8 text throughout the program. A std::filesystem::path made
// from a std::string reads it in the system's code page on Windows, where a
// name with a "ü" in it would name another file; these two convert as UTF-8
// on every system.
std::filesystem::path pathOf(std::string_view utf8);
std::string textOf(const std::filesystem::path& path);

} // namespace db
