// Stripe.h: the magnetic stripe of the card inside, track by track.
#pragma once

#include <string>
#include <vector>

#include "cli/Json.h"

namespace rlx::cli {

struct Track {
    unsigned number = 0;
    int status = 0;    ///< the unit's answer; 0 when the track was read
    std::string data;  ///< printable text (others as '.'), or hexadecimal for raw codes
};

/// \brief Reads tracks 1 to 3 of the card inside; \p raw asks for the raw codes.
std::vector<Track> readStripe(bool raw);

/// \brief True when at least one track was read: many cards carry only some of the three.
bool anyTrackRead(const std::vector<Track> &tracks);

/// \brief "track N: DATA" lines, or "track N: no data (status S)".
std::string stripeText(const std::vector<Track> &tracks);

/// \brief [{"track": N, "data": "..." or null, "status": S}, ...]
Json stripeJson(const std::vector<Track> &tracks);

}  // namespace rlx::cli
