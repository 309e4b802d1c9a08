// ChipRead.cpp: everything the contactless reader offers in one call: the SAM's identity, the
// identity card's record and files, and the photo its issuer's decoder made of it.
#include <algorithm>
#include <cstring>

#include "platform/Directory.h"
#include "session/CardSession.h"

namespace rlx::session {

namespace {
/// The decoder's image is a bitmap; its name is the decoder's own choice.
constexpr const char *kDecodedSuffix = ".bmp";

/// A bitmap that is new in the directory, or rewritten, since \p before; preferring one named
/// after the photo file.
std::string decodedPhoto(const std::filesystem::path &directory,
                         const platform::FileTimes &before) {
    std::string found;
    for (const auto &[name, written] : platform::filesEndingIn(directory, kDecodedSuffix)) {
        const auto earlier = before.find(name);
        if (earlier != before.end() && earlier->second == written) continue;
        if (found.empty() || name == "Picture.bmp") found = name;
    }
    return found.empty() ? std::string() : (directory / found).string();
}

template <std::size_t N>
void copyText(char (&to)[N], const std::string &text) {
    const std::size_t n = std::min(N - 1, text.size());
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}
}  // namespace

int CardSession::readChip(const std::filesystem::path &directory, RLX420Chip &chip) {
    char sam[RLX420_SAM_INFO_BYTES] = {};
    chip.samResult = device_.GetSAMInfo(sam, 0) == 0 ? RLX420_OK : RLX420_E_UNIT;
    if (chip.samResult == RLX420_OK)
        copyText(chip.sam, std::string(sam, std::find(std::begin(sam), std::end(sam), '\0')));

    const platform::FileTimes before = platform::filesEndingIn(directory, kDecodedSuffix);
    chip.result = readIdentity(directory, chip.record);
    chip.identity = std::any_of(std::begin(chip.record), std::end(chip.record),
                                [](unsigned char b) { return b != 0; })
                        ? 1
                        : 0;
    if (chip.result == RLX420_OK && chip.identity != 0) {
        // A path cut to fit would name another file: one too long is no photo.
        const std::string photo = decodedPhoto(directory, before);
        if (photo.size() < sizeof chip.photo) copyText(chip.photo, photo);
    }
    return chip.result;
}

}  // namespace rlx::session
