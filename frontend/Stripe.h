// Stripe.h: the magnetic stripe of the card inside, read through the card session, as text and
// JSON.
#pragma once

#include <array>
#include <string>

#include "frontend/Json.h"
#include "rlx420.h"

namespace rlx::frontend {

using Tracks = std::array<RLX420Track, RLX420_TRACKS>;

/// \brief Reads the three tracks of the card inside; \p raw asks for the raw codes.
/// \return the session's result; each track carries its own.
int readStripe(bool raw, Tracks &tracks);

/// \brief True when at least one track was read: many cards carry only some of the three.
bool anyTrackRead(const Tracks &tracks);

/// \brief "track N: DATA" lines, or "track N: no data (status S)". DATA is the track's characters
/// made safe to show, card numbers masked unless \p unmasked, or its raw codes in hexadecimal.
std::string stripeText(const Tracks &tracks, bool raw, bool unmasked = false);

/// \brief [{"track": N, "data": "..." or null, "status": S}, ...], DATA as in stripeText.
Json stripeJson(const Tracks &tracks, bool raw, bool unmasked = false);

}  // namespace rlx::frontend
