// Stripe.cpp: stripe tracks shown: characters escaped where a terminal would act on them, raw
// codes as hexadecimal.
#include "frontend/Stripe.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "frontend/SafeText.h"

namespace rlx::frontend {

namespace {
/// The track's characters with card numbers masked by the library, as everything shown is;
/// each piece between zero bytes on its own.
std::string masked(const std::string &text) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t zero = text.find('\0', at);
        const std::string piece =
            text.substr(at, zero == std::string::npos ? std::string::npos : zero - at);
        const int length = IO_MaskCardNumbers(piece.c_str(), nullptr, 0);
        std::string hidden(length < 0 ? 0 : static_cast<std::size_t>(length) + 1, '\0');
        if (length < 0 || IO_MaskCardNumbers(piece.c_str(), hidden.data(),
                                             static_cast<unsigned>(hidden.size())) != length)
            hidden = std::string(piece.size(), '*');
        else
            hidden.resize(static_cast<std::size_t>(length));
        out += hidden;
        if (zero == std::string::npos) return out;
        out += '\0';
        at = zero + 1;
    }
}

std::string shown(const RLX420Track &track, bool raw, bool unmasked, std::size_t number) {
    const unsigned length = std::min<unsigned>(track.length, RLX420_TRACK_MAX_BYTES);
    if (!raw) {
        const std::string text(reinterpret_cast<const char *>(track.data), length);
        return safeText(unmasked ? text : masked(text));
    }
    // Raw codes are one a character (6 bits on track 1, 4 on the others, under a parity bit):
    // those of a card number's hidden digits are hidden as well.
    std::string characters;
    for (unsigned i = 0; i < length; ++i)
        characters += number == 0 ? static_cast<char>((track.data[i] & 0x3F) + 0x20)
                                  : static_cast<char>((track.data[i] & 0x0F) + 0x30);
    const std::string hidden = unmasked ? characters : masked(characters);
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", track.data[i]);
        text += hidden[i] == '*' && characters[i] != '*' ? "**" : hex;
    }
    return text;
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
    std::string text;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        text += "track " + std::to_string(i + 1) + ": ";
        text += tracks[i].result == RLX420_OK
                    ? shown(tracks[i], raw, unmasked, i)
                    : "no data (status " + std::to_string(tracks[i].result) + ")";
        text += '\n';
    }
    return text;
}

Json stripeJson(const Tracks &tracks, bool raw, bool unmasked) {
    Json list = Json::array();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const RLX420Track &track = tracks[i];
        list.push_back({{"track", i + 1},
                        {"data", track.result == RLX420_OK ? Json(shown(track, raw, unmasked, i))
                                                           : Json(nullptr)},
                        {"status", track.result}});
    }
    return list;
}

}  // namespace rlx::frontend
