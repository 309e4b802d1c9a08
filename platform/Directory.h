// Directory.h: what a directory holds, to tell the files a companion library left there.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace rlx::platform {

using FileTimes = std::map<std::string, std::filesystem::file_time_type>;

/// \brief The regular files directly in \p directory whose names end in \p suffix (case
/// ignored), by name, each with its last write time; empty when the directory cannot be read.
FileTimes filesEndingIn(const std::filesystem::path &directory, std::string_view suffix);

}  // namespace rlx::platform
