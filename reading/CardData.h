// CardData.h: everything read from one card: its zone, bar codes and stripe fields, checked
// against each other where they overlap, and written as JSON with card numbers masked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reading/Aamva.h"
#include "reading/Barcodes.h"
#include "reading/Chip.h"
#include "reading/FaceView.h"
#include "reading/StripeFields.h"
#include "reading/Zone.h"

namespace rlx::reading {

/// \brief What is read from, and what is known of, one card.
struct CardInput {
    std::optional<FaceImage> front, back;
    std::array<std::optional<std::string>, 3> tracks;  ///< the stripe's tracks as characters
    std::optional<ChipRead> chip;  ///< what the contactless reader gave, when it was asked
};

/// \brief A barcode with its AAMVA payload taken apart.
struct CardBarcode {
    Barcode barcode;
    std::string face;  ///< "front" or "back"
    std::optional<Aamva> aamva;
};

/// \brief Two sources that both give some of the same fields.
struct CrossCheck {
    std::string first, second;          ///< "mrz", "barcode", "stripe", "chip"
    std::vector<std::string> compared;  ///< the fields both give
    std::vector<std::string> differ;    ///< those of them that differ
};

/// \brief What was read.
struct CardData {
    std::optional<Zone> zone;
    std::string zoneFace;  ///< "front" or "back"
    /// \brief Why no zone was read where one was found: its capitals too few pixels tall.
    struct ZoneUnread {
        std::string face;          ///< "front" or "back"
        double capitalPixels = 0;  ///< the capitals' height in the image as given
    };
    std::optional<ZoneUnread> zoneUnread;
    std::vector<CardBarcode> barcodes;
    std::optional<TrackFields> track1, track2;
    std::optional<std::string> track3;
    std::vector<CrossCheck> crossChecks;
    std::optional<std::string> orientationCue;  ///< "mrz" or "barcode" when one was read
    std::optional<ChipRead> chip;
};

/// \brief Reads the card: the zone and bar codes on both faces (each face as it lies tried
/// first, as a scan turned upright gives it, then its other quarter turns), the stripe's
/// fields, and the cross-checks. \p reference resolves two-digit years (today when empty).
CardData readCard(const CardInput &input, const std::optional<Day> &reference = std::nullopt);

/// \brief The data as the JSON object a card's data has (card numbers masked unless
/// \p unmasked), compact.
std::string cardDataJson(const CardData &data, bool unmasked);

}  // namespace rlx::reading
