// CardData.h: a card's data read through the library, as the JSON object a card's data is and
// as the short summary the terminal shows.
#pragma once

#include <string>
#include <vector>

#include "frontend/FaceImage.h"
#include "frontend/Json.h"
#include "frontend/Stripe.h"

namespace rlx::frontend {

/// \brief What the card's data is read from.
struct CardSources {
    const FaceImage *front = nullptr;  ///< may be NULL
    const FaceImage *back = nullptr;   ///< may be NULL
    const Tracks *tracks = nullptr;    ///< may be NULL
    int orientation = RLX420_ORIENTATION_AS_FED;
    bool unmasked = false;
    int orientationCue = RLX420_CUE_NONE;  ///< the scan's
    const RLX420Chip *chip = nullptr;      ///< what IO_CardReadChip() read, or NULL (not asked)
};

/// \brief Reads the card's data into \p data (its members: mrz, barcodes, stripe_fields,
/// cross_checks, orientation_cue: the library's one rule merges the scan's cue with the
/// reading's). \return the library's result.
int readCardData(const CardSources &sources, Json &data);

/// \brief \p face at 300 dpi by the session's rule, row r and pixel c from the 600 dpi row 2r,
/// pixel 2c: a card read at 600 dpi and handed on at the 300 asked for matches the library's own
/// halving in size and sampling.
std::vector<unsigned char> halvedFace(const FaceImage &face);

/// \brief What a card's data's `chip_read` status says, for a person.
std::string chipStatusText(const std::string &status);

/// \brief One line: the zone's format and whether it holds, the codes, the stripe's fields.
std::string cardSummary(const Json &data);

}  // namespace rlx::frontend
