// FedCards.h: the cards the virtual unit has drawn in: their placement, frames and report.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "sim/CardFaces.h"
#include "sim/CardFeed.h"

namespace rlx::sim {

struct UnitState;

/// \brief What the feed has done so far.
struct FeedState {
    FeedSettings settings;
    std::uint32_t laid = 0;         ///< cards laid at the slot so far: the latest one's number
    std::optional<FedCard> inside;  ///< the placement of the card in the imaging path
    std::shared_ptr<const CardFaces> frames;  ///< its frames, drawn at its first scan
    std::vector<FedCard> fed;                 ///< each card drawn in, once, in order
    /// A paced unit draws the frames of the card laid at its slot ahead, on a thread of its
    /// own: a real unit images the card as it passes, and its imaging costs the host nothing,
    /// so neither may the drawing of a simulated card. The card's number and its frames.
    std::uint32_t aheadNumber = 0;
    std::shared_future<std::shared_ptr<const CardFaces>> ahead;
};

/// \brief A card was laid at the slot: a paced unit starts drawing its frames.
void cardLaid(UnitState &state);

/// \brief The card at the slot went in: its placement is taken and, the first time, recorded
/// and reported.
void cardDrawnIn(UnitState &state);

/// \brief The frames the sensors see of the card inside (drawn on first use).
const CardFaces &framesOfCardInside(UnitState &state);

}  // namespace rlx::sim
