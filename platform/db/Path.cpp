/*
 * Converts between UTF-8 text and filesystem paths through std::u8string, so no system code page
 * is applied.
 */
#include "platform/db/Path.h"

namespace db {

std::filesystem::path pathOf(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string textOf(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace db
