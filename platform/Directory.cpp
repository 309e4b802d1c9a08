// Directory.cpp: what a directory holds, through std::filesystem alone (the same on Windows).
#include "platform/Directory.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace rlx::platform {

namespace {
bool endsWithIgnoringCase(const std::string &name, std::string_view suffix) {
    // Keeps the tail's start below from falling before the name's beginning; an empty suffix
    // matches any name.
    if (name.size() < suffix.size()) return false;
    // For "CARD.BMP" and ".bmp" the comparison starts at index 8 - 4 = 4.
    return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) {
                          // tolower is undefined for negative values, which a plain char above 127
                          // can have.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}
}  // namespace

FileTimes filesEndingIn(const std::filesystem::path &directory, std::string_view suffix) {
    FileTimes files;
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec), end;
    // A failed open or step ends the walk without throwing, keeping the names gathered so far.
    for (; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so one unreadable entry is skipped without ending the loop.
        std::error_code entry;
        if (!it->is_regular_file(entry)) continue;
        const std::string name = it->path().filename().string();
        if (!endsWithIgnoringCase(name, suffix)) continue;
        const auto written = it->last_write_time(entry);
        if (!entry) files[name] = written;
    }
    return files;
}

}  // namespace rlx::platform
