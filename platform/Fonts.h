// Fonts.h: the font files the virtual unit prints its cards with, where Debian installs them (on
// Windows, where the package puts them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace rlx::platform {

/// \brief The whole file of a font installed under a system font directory (/usr/share/fonts,
/// then /usr/local/share/fonts), \p relativePath inside it (e.g.
/// "truetype/dejavu/DejaVuSans.ttf"); on Windows the file of that name in the "fonts" folder
/// beside the DLL. nullopt when none is there; \p lookedAt is then the first place looked at,
/// for the message that says what is missing.
std::optional<std::vector<std::uint8_t>> readSystemFont(std::string_view relativePath,
                                                        std::filesystem::path &lookedAt);

}  // namespace rlx::platform
