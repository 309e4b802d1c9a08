// CardDesigns.h: the card designs the virtual unit can be fed, each drawn once, upright.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "rlx420.h"
#include "sim/Canvas.h"

namespace rlx::sim {

/// What a fed card is. Pattern is the full-frame test pattern of the raw pipeline's pixel
/// tests, not a card; Empty is nothing at all (the backdrop alone).
/// Image and ImageStanding are a user's pictures of a card (sim/ImageCards.h), ID-1 lying or
/// standing.
enum class Design {
    Id,
    Portrait,
    Small,
    Pattern,
    Empty,
    IdFra,
    Licence,
    Bank,
    Banded,
    Image,
    ImageStanding
};

/// Designs a pile given as a count is drawn from: the real cards. In this order a pile of the
/// default seed still begins with the staff pass and the identity card, as it always has.
inline constexpr Design kCardDesigns[] = {Design::Id,      Design::Small, Design::Portrait,
                                          Design::Licence, Design::IdFra, Design::Banded,
                                          Design::Bank};

/// The seed the designs' made-up data comes from when none is given (RLX420_SIM_SEED's default).
inline constexpr std::uint64_t kDefaultDesignSeed = 420;

/// Both printed faces of a card, upright: each in its reading orientation as a viewer of that
/// face sees it. Turned over about its vertical axis, the back's left edge lies behind the
/// front's right edge. 600 dpi; every component in 20..200.
struct DesignFaces {
    Canvas front;
    Canvas back;
};

/// The name RLX420_SIM_CARDS uses for a design ("id", "idfra", "licence", "portrait", "small",
/// "bank", "banded", "pattern", "empty"; "image" for both picture designs).
std::string_view designName(Design design);
std::optional<Design> designNamed(std::string_view name);

/// \brief The upright faces of a real card design, its made-up data from \p seed, drawn on first
/// use and kept for the process; the feed places exactly these. nullptr for Pattern and Empty,
/// which are no card. They are never destroyed, and a design's drawing may run on a paced unit's
/// drawing thread while the process exits: whatever a drawing keeps in statics (fonts, faces)
/// must never be destroyed either.
const DesignFaces *designFaces(Design design, std::uint64_t seed = kDefaultDesignSeed);

/// \brief A real card design's size in pixels (width, height of its upright front), known
/// without drawing it; {0, 0} for Pattern and Empty.
std::array<int, 2> designSize(Design design);

/// Millimetres to pixels at the unit's 600 dpi.
constexpr int pixelsOfMm(double mm) {
    return static_cast<int>(mm * 600.0 / RLX420_MM_PER_INCH + 0.5);
}

/// Position of the magnetic stripe band on a back, below its top edge (where ISO 7811 puts
/// tracks 1 to 3).
inline constexpr int kStripeBandTop = pixelsOfMm(5.0);
inline constexpr int kStripeBandBottom = pixelsOfMm(15.5);

}  // namespace rlx::sim
