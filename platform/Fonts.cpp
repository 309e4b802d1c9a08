// Fonts.cpp: reading an installed font file from the system font directories.
#include "platform/Fonts.h"

#include "platform/Files.h"

namespace rlx::platform {

namespace {
/// Where Debian's font packages install their files, and where a local install puts its own.
constexpr std::string_view kFontDirectories[] = {"/usr/share/fonts", "/usr/local/share/fonts"};
/// No font a card is printed with comes near this; a larger file is no font of ours.
constexpr std::size_t kMaxFontBytes = 32u << 20;
}  // namespace

std::optional<std::vector<std::uint8_t>> readSystemFont(std::string_view relativePath,
                                                        std::filesystem::path &lookedAt) {
    lookedAt = std::filesystem::path(kFontDirectories[0]) / relativePath;
    for (const std::string_view directory : kFontDirectories) {
        auto bytes = readFile(std::filesystem::path(directory) / relativePath, kMaxFontBytes);
        if (bytes && !bytes->empty() && bytes->size() < kMaxFontBytes) return bytes;
    }
    return std::nullopt;
}

}  // namespace rlx::platform
