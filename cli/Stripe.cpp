// Stripe.cpp: the four stripe exports, and the stripe as text and JSON.
#include "cli/Stripe.h"

#include <cstdio>

#include "rlx420.h"

namespace rlx::cli {

namespace {
constexpr unsigned kTracks = 3;

std::string shown(const unsigned char *bytes, unsigned length, bool raw) {
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        if (raw) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c);
            text += hex;
        } else {
            text += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
        }
    }
    return text;
}
}  // namespace

std::vector<Track> readStripe(bool raw) {
    std::vector<Track> tracks;
    for (unsigned number = 1; number <= kTracks; ++number) {
        Track track{number, RLX420_OK, {}};
        unsigned length = 0;
        track.status = raw ? IO_GetMagcardRawDataLength(number, &length)
                           : IO_GetMagcardDataLength(number, &length);
        if (track.status == RLX420_OK) {
            std::vector<unsigned char> buffer(RLX420_REPLY_BUFFER_BYTES(length));
            track.status = raw ? IO_GetMagcardRawData(number, buffer.data(), &length)
                               : IO_GetMagcardData(number, buffer.data(), &length);
            if (track.status == RLX420_OK)
                track.data = shown(buffer.data() + RLX420_REPLY_HEAD_BYTES, length, raw);
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

bool anyTrackRead(const std::vector<Track> &tracks) {
    for (const Track &track : tracks)
        if (track.status == RLX420_OK) return true;
    return false;
}

std::string stripeText(const std::vector<Track> &tracks) {
    std::string text;
    for (const Track &track : tracks) {
        text += "track " + std::to_string(track.number) + ": ";
        text += track.status == RLX420_OK ? track.data
                                          : "no data (status " + std::to_string(track.status) + ")";
        text += '\n';
    }
    return text;
}

Json stripeJson(const std::vector<Track> &tracks) {
    Json list = Json::array();
    for (const Track &track : tracks) {
        list.push_back({{"track", track.number},
                        {"data", track.status == RLX420_OK ? Json(track.data) : Json(nullptr)},
                        {"status", track.status}});
    }
    return list;
}

}  // namespace rlx::cli
