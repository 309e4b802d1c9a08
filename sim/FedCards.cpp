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

FramesAhead::FramesAhead(FramesAhead &&other) noexcept
    : stopped_(std::move(other.stopped_)),
      result_(std::move(other.result_)),
      number_(other.number_) {}

FramesAhead &FramesAhead::operator=(FramesAhead &&other) noexcept {
    if (this != &other) {
        stop();
        stopped_ = std::move(other.stopped_);
        result_ = std::move(other.result_);
        number_ = other.number_;
    }
    return *this;
}

void FramesAhead::start(const FedCard &card) {
    stop();
    // The flag is shared: the drawing reads it after this object may have moved.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    result_ = platform::runAside([card, stopped] { return feedFrames(card, stopped.get()); });
    stopped_ = std::move(stopped);
    number_ = card.number;
}

std::shared_ptr<const CardFaces> FramesAhead::take() {
    auto frames = result_.get();
    stopped_.reset();
    return frames;
}

void FramesAhead::stop() noexcept {
    if (!result_.valid()) return;
    stopped_->store(true, std::memory_order_relaxed);
    // A drawing deferred for want of a thread has not begun: dropping it runs nothing. One on a
    // thread of its own is joined here, as its future goes.
    if (result_.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) result_.wait();
    result_ = {};
    stopped_.reset();
}

namespace {
/// Starts drawing the frames of card \p number of the pile on a thread of its own.
void drawAhead(UnitState &state, std::uint32_t number) {
    FeedState &feed = state.feed;
    if (!state.pace.paced() || number == 0 || number > feed.settings.pileSize()) return;
    if (feed.ahead.holds(number)) return;
    feed.ahead.start(planCard(feed.settings, number));
}
}  // namespace

void cardLaid(UnitState &state) {
    drawAhead(state, state.feed.laid);
}

const CardFaces &framesOfCardInside(UnitState &state) {
    FeedState &feed = state.feed;
    if (!feed.inside || feed.inside->number != std::max(feed.laid, 1u)) cardDrawnIn(state);
    if (!feed.frames) {
        const bool drawnAhead = feed.ahead.holds(feed.inside->number);
        feed.frames = drawnAhead ? feed.ahead.take() : feedFrames(*feed.inside);
        feed.ahead.stop();
        // The next card's, while this one is scanned and ejected: the time the person and the
        // motor leave between two scans alone is not always enough on a machine the host shares.
        drawAhead(state, feed.inside->number + 1);
    }
    return *feed.frames;
}

void stopDrawingAhead(UnitState &state) {
    state.feed.ahead.stop();
}

}  // namespace rlx::sim
