// Stripe.cpp: stripe tracks shown: characters escaped where a terminal would act on them, raw
// codes as hexadecimal.
#include "cli/Stripe.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "cli/SafeText.h"

namespace rlx::cli {

namespace {
// The reported length is capped at RLX420_TRACK_MAX_BYTES for both forms, so a larger value cannot
// carry the loop or the text view past that many bytes of data.
std::string shown(const RLX420Track &track, bool raw) {
    const unsigned length = std::min<unsigned>(track.length, RLX420_TRACK_MAX_BYTES);
    if (!raw) return safeText({reinterpret_cast<const char *>(track.data), length});
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        // Two digits and the terminating null. The zero padding keeps a byte at two digits, so
        // 0x05 gives "05" and the text can be split back into bytes.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", track.data[i]);
        text += hex;
    }
    return text;
}
}  // namespace

int readStripe(bool raw, Tracks &tracks) {
    // Emptied first, so that a track the session does not fill holds nothing from an earlier read.
    tracks = {};
    return IO_CardReadStripe(raw ? 1 : 0, tracks.data());
}

bool anyTrackRead(const Tracks &tracks) {
    // Judged by each track's own result, so a track read without error counts even at length 0.
    return std::any_of(tracks.begin(), tracks.end(),
                       [](const RLX420Track &track) { return track.result == RLX420_OK; });
}

std::string stripeText(const Tracks &tracks, bool raw) {
    std::string text;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        text += "track " + std::to_string(i + 1) + ": ";
        text += tracks[i].result == RLX420_OK
                    ? shown(tracks[i], raw)
                    : "no data (status " + std::to_string(tracks[i].result) + ")";
        text += '\n';
    }
    return text;
}

Json stripeJson(const Tracks &tracks, bool raw) {
    Json list = Json::array();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const RLX420Track &track = tracks[i];
        // A failed track gives null, which keeps it apart from a track that was read but is empty.
        list.push_back({{"track", i + 1},
                        {"data", track.result == RLX420_OK ? Json(shown(track, raw)) : Json(nullptr)},
                        {"status", track.result}});
    }
    return list;
}

}  // namespace rlx::cli
