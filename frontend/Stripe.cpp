// Stripe.cpp: stripe tracks shown: characters escaped where a terminal would act on them, raw
// codes as hexadecimal.
#include "frontend/Stripe.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "frontend/SafeText.h"

namespace rlx::frontend {

namespace {
/// A track's characters: as read, or (raw) its codes as the characters they stand for (6 bits
/// on track 1, 4 on the others, under a parity bit).
std::string charactersOf(const RLX420Track &track, bool raw, std::size_t number) {
    const unsigned length = std::min<unsigned>(track.length, RLX420_TRACK_MAX_BYTES);
    if (!raw) return std::string(reinterpret_cast<const char *>(track.data), length);
    std::string characters;
    for (unsigned i = 0; i < length; ++i)
        characters += number == 0 ? static_cast<char>((track.data[i] & 0x3F) + 0x20)
                                  : static_cast<char>((track.data[i] & 0x0F) + 0x30);
    return characters;
}

/// Which characters of each track the library masks as a card number's, the tracks masked
/// together (one a line), so that a number one track shows is hidden in the others too.
std::array<std::vector<bool>, RLX420_TRACKS> hiddenCharacters(
    const std::array<std::string, RLX420_TRACKS> &texts) {
    std::string joined;
    for (const std::string &text : texts) {
        // The masker reads a zero-terminated text, one track a line: a track's own zero bytes
        // and line ends become a character that is neither a digit nor a separator.
        for (char c : text) joined += c == '\0' || c == '\n' ? '\x7f' : c;
        joined += '\n';
    }
    std::string masked;
    const int length = IO_MaskCardNumbers(joined.c_str(), nullptr, 0);
    if (length == static_cast<int>(joined.size())) {
        masked.assign(joined.size() + 1, '\0');
        if (IO_MaskCardNumbers(joined.c_str(), masked.data(),
                               static_cast<unsigned>(masked.size())) != length)
            masked.clear();
        masked.resize(joined.size());
    }
    std::array<std::vector<bool>, RLX420_TRACKS> hidden;
    std::size_t at = 0;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        for (std::size_t i = 0; i < texts[t].size(); ++i, ++at)
            // Should the library fail, nothing of the track is shown.
            hidden[t].push_back(masked.empty() || (masked[at] == '*' && joined[at] != '*'));
        ++at;
    }
    return hidden;
}

/// The tracks as shown: text escaped, raw codes in hexadecimal, card numbers' digits hidden.
std::array<std::string, RLX420_TRACKS> shownTracks(const Tracks &tracks, bool raw, bool unmasked) {
    std::array<std::string, RLX420_TRACKS> texts;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        if (tracks[t].result == RLX420_OK) texts[t] = charactersOf(tracks[t], raw, t);
    std::array<std::vector<bool>, RLX420_TRACKS> hidden;
    if (unmasked)
        for (std::size_t t = 0; t < texts.size(); ++t) hidden[t].assign(texts[t].size(), false);
    else
        hidden = hiddenCharacters(texts);
    std::array<std::string, RLX420_TRACKS> shown;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        std::string text;
        for (std::size_t i = 0; i < texts[t].size(); ++i) {
            if (!raw) {
                text += hidden[t][i] ? '*' : texts[t][i];
                continue;
            }
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", tracks[t].data[i]);
            text += hidden[t][i] ? "**" : hex;
        }
        shown[t] = raw ? text : safeText(text);
    }
    return shown;
}
}  // namespace

int readStripe(bool raw, Tracks &tracks) {
    tracks = {};
    return IO_CardReadStripe(raw ? 1 : 0, tracks.data());
}

bool anyTrackRead(const Tracks &tracks) {
    return std::any_of(tracks.begin(), tracks.end(),
                       [](const RLX420Track &track) { return track.result == RLX420_OK; });
}

std::string stripeText(const Tracks &tracks, bool raw, bool unmasked) {
    const std::array<std::string, RLX420_TRACKS> shown = shownTracks(tracks, raw, unmasked);
    std::string text;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        text += "track " + std::to_string(i + 1) + ": ";
        text += tracks[i].result == RLX420_OK
                    ? shown[i]
                    : "no data (status " + std::to_string(tracks[i].result) + ")";
        text += '\n';
    }
    return text;
}

Json stripeJson(const Tracks &tracks, bool raw, bool unmasked) {
    const std::array<std::string, RLX420_TRACKS> shown = shownTracks(tracks, raw, unmasked);
    Json list = Json::array();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const RLX420Track &track = tracks[i];
        list.push_back({{"track", i + 1},
                        {"data", track.result == RLX420_OK ? Json(shown[i]) : Json(nullptr)},
                        {"status", track.result}});
    }
    return list;
}

}  // namespace rlx::frontend
