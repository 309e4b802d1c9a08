// FedCards.h: the cards the virtual unit has drawn in: their placement, frames and report.
#pragma once

#include <cstdint>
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
};

/// \brief The card at the slot went in: its placement is taken and, the first time, recorded
/// and reported.
void cardDrawnIn(UnitState &state);

/// \brief The frames the sensors see of the card inside (drawn on first use).
const CardFaces &framesOfCardInside(UnitState &state);

}  // namespace rlx::sim
