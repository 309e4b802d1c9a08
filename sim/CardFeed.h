// CardFeed.h: how each card of the virtual unit's pile goes in: design, way in, skew, position.
//
// Tests learn what was fed from the report (RLX420_SIM_REPORT=PATH, or VirtualUnit::fedCards()
// in process): one JSON line a card, appended when the card is first drawn in (a card drawn back
// in before it is taken lies as before and is not reported again):
//   {"card":1,"design":"id","way":"face-up-head-first","angle_deg":0.2171,"leading_line":40.342,
//    "half_fed":false,"corners":[[x,y],[x,y],[x,y],[x,y]],
//    "zone":{"face":"back","lines":["IDUTO...","...","..."]},
//    "codes":[{"face":"front","format":"Code128","payload":"UTOAB1234567"}],
//    "stripe":{"face":"back","tracks":["%B...?",";...?",""]}}
// card: 1 for the pile's first. design: id, idfra, licence, portrait, small, bank, banded,
// image (a user's pictures: zone null, codes empty, stripe null), pattern or empty. way:
// face-up-head-first, face-up-tail-first, face-down-head-first or face-down-tail-first. angle_deg:
// the skew, clockwise as the front frame shows it. leading_line: the smallest row the card reaches.
// half_fed: the card does not end inside the frame. corners: the front design's top-left,
// top-right, bottom-right and bottom-left corners (in its reading orientation) in front-frame
// pixels, (0, 0) being the frame's top-left corner and pixel (c, r) covering [c, c + 1) x [r, r +
// 1); the back frame, seen from below, shows the point (x, y) at (1288 - x, y). Pattern and empty
// have no card: angle, leading line and corners 0, zone and stripe null, codes empty. What the card
// carries, as a reader should find it: zone, its machine-readable zone (null when it has none), the
// face it is printed on and its lines top to bottom; codes, each bar code with its face, its format
// as zxing-cpp names it (Code128, PDF417, QRCode) and its payload; stripe, the face whose band
// holds the magnetic stripe (null when no band is printed) and the three tracks the unit's stripe
// reader reads from the card while it is inside ("" for a track with nothing on it). A payload's
// and a track's bytes are each written as the character of that code (U+0000 to U+00FF),
// JSON-escaped (a control character as \u00XX), so every card stays one line and a reader of the
// line gets the bytes back exactly.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/CardContent.h"
#include "sim/CardDesigns.h"
#include "sim/CardFaces.h"

namespace rlx::sim {

/// The four ways a card goes in. Head first: a landscape design's left edge leads, a portrait
/// design's top edge. Tail first: the card turned half a turn in its plane. Face down: turned
/// over about the axis along its travel, so the back faces the up sensor.
enum class Way { FaceUpHeadFirst, FaceUpTailFirst, FaceDownHeadFirst, FaceDownTailFirst };
std::string_view wayName(Way way);  ///< "face-up-head-first", ...
inline constexpr bool faceDown(Way way) {
    return way == Way::FaceDownHeadFirst || way == Way::FaceDownTailFirst;
}
inline constexpr bool tailFirst(Way way) {
    return way == Way::FaceUpTailFirst || way == Way::FaceDownTailFirst;
}

enum class FeedMode {
    Random,    ///< way, skew, leading line and lateral place drawn from the seed
    Straight,  ///< face up, head first, no skew, at kStraightLeft / kStraightLeadingLine
};
/// Where a straight feed puts the card's front-frame bounding box (whole pixels, so that the
/// frame carries the design pixel for pixel).
inline constexpr int kStraightLeft = 6;
inline constexpr int kStraightLeadingLine = 160;

/// One card of a pile as named: its design, and whether it jams half way (its leading edge lands
/// so late that it does not end inside the frame and is cut at the frame's end).
struct PileCard {
    Design design = Design::Id;
    bool halfFed = false;
    std::uint32_t image = 0;  ///< a picture card's number (loadImageCard); 0 for the others
};

/// How a card lies in the frame: a rigid placement of its front design.
struct FedCard {
    std::uint32_t number = 0;  ///< 1 for the pile's first card
    Design design = Design::Id;
    Way way = Way::FaceUpHeadFirst;
    /// Skew in degrees, positive clockwise as the front frame shows it (rows down, columns right).
    double angleDeg = 0;
    /// The centre of the card in front-frame coordinates: (0, 0) is the frame's top-left corner,
    /// pixel (c, r) covers [c, c + 1) x [r, r + 1).
    double centreX = 0, centreY = 0;
    bool halfFed = false;
    std::uint32_t noiseSeed = 0;  ///< the sensor noise of this card's frames
    /// The pile's seed, which the design's made-up holder and numbers come from.
    std::uint64_t designSeed = kDefaultDesignSeed;
    std::uint32_t image = 0;  ///< a picture card's number (loadImageCard); 0 for the others

    /// \brief The faces of the card's design as printed for its seed, or its pictures; nullptr
    /// for Pattern and Empty.
    const DesignFaces *faces() const;
    /// \brief What the card carries: zone, codes and stripe; nullptr for Pattern and Empty, and
    /// for a picture card (what it carries is the pictures', unknown to the unit).
    const CardPrint *print() const;

    /// The corners of the front design (top-left, top-right, bottom-right, bottom-left in its
    /// reading orientation) in front-frame coordinates; all zero for Pattern and Empty.
    std::array<std::array<double, 2>, 4> corners() const;
    /// The first line the card reaches (the smallest row of a corner); 0 for Pattern and Empty.
    double leadingLine() const;
    /// The card's extent across the channel, in pixels (columns its corners span).
    double widthAcross() const;
};

/// What the pile holds and how it is fed.
struct FeedSettings {
    /// The pile in order; when empty, \c count cards are drawn from kCardDesigns by the seed.
    std::vector<PileCard> named;
    std::uint32_t count = 1;
    std::uint64_t seed = kDefaultSeed;
    FeedMode mode = FeedMode::Random;
    /// Appended one JSON line a card as it is drawn in (RLX420_SIM_REPORT); empty: none.
    std::filesystem::path reportPath;
    /// For in-process tests: these placements are fed in order, before the pile's own.
    std::vector<FedCard> placements;

    static constexpr std::uint64_t kDefaultSeed = kDefaultDesignSeed;

    std::uint32_t pileSize() const {
        return named.empty() ? count : static_cast<std::uint32_t>(named.size());
    }
    /// \brief A pile of \p cards full-frame test patterns (as the raw pipeline's tests need).
    static FeedSettings patternPile(std::uint32_t cards = 1);
};

/// \brief RLX420_SIM_CARDS, RLX420_SIM_SEED, RLX420_SIM_FEED and RLX420_SIM_REPORT; a value
/// that cannot be read is logged and its default used.
FeedSettings feedFromEnvironment();

/// \brief How card \p number (1 first) of the pile goes in: the same settings and number give
/// the same placement every time.
FedCard planCard(const FeedSettings &settings, std::uint32_t number);

/// \brief A card of \p design placed by hand: its front-frame bounding box starts at column
/// \p left and line \p leadingLine. The card must fit in the channel (see skewFits).
FedCard placeCard(Design design, Way way, double angleDeg, double left, double leadingLine);

/// \brief The largest skew in degrees at which \p design still fits the channel's width.
double maxSkewDeg(Design design);

/// \brief The card's size in the frame before skew: across the channel and along the travel.
std::array<double, 2> extentInChannel(Design design);

/// \brief One line of JSON (no newline) telling what was fed and what the card carries (the
/// report's line, described at the top of this file).
std::string reportLine(const FedCard &card);
/// \brief The report's line without what the card carries: how it lies, and nothing of its
/// holder, numbers, zone, codes or stripe (what the log may say of it).
std::string placementLine(const FedCard &card);

}  // namespace rlx::sim
