// FedCards.cpp: taking the placement of each card drawn in, recording and reporting it.
#include "sim/FedCards.h"

#include <algorithm>

#include "platform/Files.h"
#include "platform/Log.h"
#include "sim/FeedFrames.h"
#include "sim/UnitState.h"

namespace rlx::sim {

void cardDrawnIn(UnitState &state) {
    FeedState &feed = state.feed;
    // A card put in by hand, with no pile dealt, counts as the first.
    const std::uint32_t number = std::max(feed.laid, 1u);
    if (feed.inside && feed.inside->number == number) return;  // drawn back in: it lies as before
    feed.inside = planCard(feed.settings, number);
    feed.frames.reset();
    const bool seen = std::any_of(feed.fed.begin(), feed.fed.end(),
                                  [&](const FedCard &card) { return card.number == number; });
    if (seen) return;
    feed.fed.push_back(*feed.inside);
    const std::string line = reportLine(*feed.inside);
    log::debug(log::Category::Sim, "card drawn in: %s", line.c_str());
    if (!feed.settings.reportPath.empty() &&
        !platform::appendText(feed.settings.reportPath, line + "\n"))
        log::warning(log::Category::Sim, "cannot append to RLX420_SIM_REPORT file '%s'",
                     feed.settings.reportPath.c_str());
}

const CardFaces &framesOfCardInside(UnitState &state) {
    FeedState &feed = state.feed;
    if (!feed.inside || feed.inside->number != std::max(feed.laid, 1u)) cardDrawnIn(state);
    if (!feed.frames) feed.frames = feedFrames(*feed.inside);
    return *feed.frames;
}

}  // namespace rlx::sim
