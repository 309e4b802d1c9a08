// FedCards.cpp: taking the placement of each card drawn in, recording and reporting it.
#include "sim/FedCards.h"

#include <algorithm>

#include "platform/Aside.h"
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
    // The stripe reader reads the card that is in.
    const CardPrint *print = feed.inside->print();
    state.stripe.cardTracks = print != nullptr ? print->tracks : std::nullopt;
    const bool seen = std::any_of(feed.fed.begin(), feed.fed.end(),
                                  [&](const FedCard &card) { return card.number == number; });
    if (seen) return;
    feed.fed.push_back(*feed.inside);
    // The log says how the card lies; what it carries is card data, for the report alone.
    log::debug(log::Category::Sim, "card drawn in: %s", placementLine(*feed.inside).c_str());
    if (!feed.settings.reportPath.empty() &&
        !platform::appendText(feed.settings.reportPath, reportLine(*feed.inside) + "\n"))
        log::warning(log::Category::Sim, "cannot append to RLX420_SIM_REPORT file '%s'",
                     feed.settings.reportPath.c_str());
}

namespace {
/// Starts drawing the frames of card \p number of the pile on a thread of its own.
void drawAhead(UnitState &state, std::uint32_t number) {
    FeedState &feed = state.feed;
    if (!state.pace.paced() || number == 0 || number > feed.settings.pileSize()) return;
    if (feed.ahead.valid() && feed.aheadNumber == number) return;
    const FedCard card = planCard(feed.settings, number);
    feed.ahead = platform::runAside([card] { return feedFrames(card); }).share();
    feed.aheadNumber = number;
}
}  // namespace

void cardLaid(UnitState &state) {
    drawAhead(state, state.feed.laid);
}

const CardFaces &framesOfCardInside(UnitState &state) {
    FeedState &feed = state.feed;
    if (!feed.inside || feed.inside->number != std::max(feed.laid, 1u)) cardDrawnIn(state);
    if (!feed.frames) {
        const bool drawnAhead = feed.ahead.valid() && feed.aheadNumber == feed.inside->number;
        feed.frames = drawnAhead ? feed.ahead.get() : feedFrames(*feed.inside);
        feed.ahead = {};
        // The next card's, while this one is scanned and ejected: the time the person and the
        // motor leave between two scans alone is not always enough on a machine the host shares.
        drawAhead(state, feed.inside->number + 1);
    }
    return *feed.frames;
}

}  // namespace rlx::sim
