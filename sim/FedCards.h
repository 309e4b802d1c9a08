// FedCards.h: the cards the virtual unit has drawn in: their placement, frames and report.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "sim/CardFaces.h"
#include "sim/CardFeed.h"

namespace rlx::sim {

struct UnitState;

/// \brief The frames of one card, drawn on a thread of its own. The thread never outlives this:
/// stopping, replacing or destroying it asks the drawing to stop and waits for its thread.
class FramesAhead {
public:
    FramesAhead() = default;
    FramesAhead(FramesAhead &&other) noexcept;
    FramesAhead &operator=(FramesAhead &&other) noexcept;
    ~FramesAhead() { stop(); }

    /// \brief Starts drawing \p card's frames (stopping any drawing under way).
    void start(const FedCard &card);
    /// \brief True while the frames of card \p number are drawn or ready to take.
    bool holds(std::uint32_t number) const { return result_.valid() && number_ == number; }
    /// \brief Waits for the frames and hands them over; nothing is held after.
    std::shared_ptr<const CardFaces> take();
    /// \brief Abandons the drawing: its thread stops at its next row and is joined.
    void stop() noexcept;

private:
    std::shared_ptr<std::atomic<bool>> stopped_;
    std::future<std::shared_ptr<const CardFaces>> result_;
    std::uint32_t number_ = 0;
};

/// \brief What the feed has done so far.
struct FeedState {
    FeedSettings settings;
    std::uint32_t laid = 0;         ///< cards laid at the slot so far: the latest one's number
    std::optional<FedCard> inside;  ///< the placement of the card in the imaging path
    std::shared_ptr<const CardFaces> frames;  ///< its frames, drawn at its first scan
    std::vector<FedCard> fed;                 ///< each card drawn in, once, in order
    /// A paced unit draws the frames of the card laid at its slot ahead, on a thread of its
    /// own: a real unit images the card as it passes, and its imaging costs the host nothing,
    /// so neither may the drawing of a simulated card.
    FramesAhead ahead;
};

/// \brief A card was laid at the slot: a paced unit starts drawing its frames.
void cardLaid(UnitState &state);

/// \brief The card at the slot went in: its placement is taken and, the first time, recorded
/// and reported.
void cardDrawnIn(UnitState &state);

/// \brief The frames the sensors see of the card inside (drawn on first use).
const CardFaces &framesOfCardInside(UnitState &state);

/// \brief Ends the drawing ahead, if any, joining its thread (a later scan draws in place).
void stopDrawingAhead(UnitState &state);

}  // namespace rlx::sim
