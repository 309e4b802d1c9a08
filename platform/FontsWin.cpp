// FontsWin.cpp: the fonts the library prints and reads with, shipped in a "fonts" folder beside
// rlx420.dll (Windows has none of them installed).
#include "platform/Files.h"
#include "platform/Fonts.h"
#include "platform/ModuleWin.h"

namespace rlx::platform {

namespace {
/// No font a card is printed with comes near this; a larger file is no font of ours.
constexpr std::size_t kMaxFontBytes = 32u << 20;
}  // namespace

std::optional<std::vector<std::uint8_t>> readSystemFont(std::string_view relativePath,
                                                        std::filesystem::path &lookedAt) {
    // The folder is flat: the file's name without the Debian directories it lies in there.
    const auto name = std::filesystem::path(std::string(relativePath)).filename();
    const auto directory = moduleDirectory();
    lookedAt = (directory.empty() ? std::filesystem::path("fonts") : directory / "fonts") / name;
    if (name.empty() || directory.empty()) return std::nullopt;
    auto bytes = readFile(lookedAt, kMaxFontBytes);
    if (bytes && !bytes->empty() && bytes->size() < kMaxFontBytes) return bytes;
    return std::nullopt;
}

}  // namespace rlx::platform
