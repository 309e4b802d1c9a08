// CardPile.cpp: the person's moves: take the ejected card, lay the next one at the slot.
#include "sim/CardPile.h"

#include "platform/Log.h"
#include "sim/CardMotor.h"
#include "sim/FedCards.h"
#include "sim/UnitState.h"

namespace rlx::sim {

void dealCards(UnitState &state, const FeedSettings &settings) {
    const std::uint32_t cards = settings.pileSize();
    state.card = cards > 0 ? CardPosition::AtSlot : CardPosition::None;
    state.pile = CardPile{};
    state.pile.inHand = cards > 0 ? cards - 1 : 0;
    state.feed = FeedState{};
    state.feed.settings = settings;
    state.feed.laid = cards > 0 ? 1 : 0;
    cardLaid(state);
}

void dealCards(UnitState &state, std::uint32_t cards) {
    FeedSettings settings = state.feed.settings;
    settings.count = cards;
    if (!settings.named.empty()) {
        const std::vector<PileCard> list = settings.named;
        settings.named.clear();
        for (std::uint32_t i = 0; i < cards; ++i) settings.named.push_back(list[i % list.size()]);
    }
    dealCards(state, settings);
}

namespace {
/// The person lays the next card from their hand, if the slot is free for it.
void layNextCard(UnitState &state) {
    CardPile &pile = state.pile;
    pile.arriveIn = -1;
    // The slot may have been filled meanwhile; the card stays in hand for the next chance.
    if (state.card == CardPosition::AtSlot || state.card == CardPosition::Inside) return;
    --pile.inHand;
    ++state.feed.laid;
    state.card = CardPosition::AtSlot;
    cardLaid(state);
    // A draw that waits for a card takes it as soon as it is offered.
    if (state.drawing) drawIn(state);
    log::debug(log::Category::Sim, "a card arrives at the slot; %u left in hand", pile.inHand);
}
}  // namespace

void passExchange(UnitState &state) {
    CardPile &pile = state.pile;
    // The next card is laid an exchange after the slot emptied at the earliest, so that a host
    // sees the slot empty in between (unless the person swaps the cards unseen).
    if (pile.arriveIn > 0 && --pile.arriveIn == 0) layNextCard(state);
    if (pile.takeIn > 0 && --pile.takeIn == 0) {
        pile.takeIn = -1;
        // The host may have drawn the card back in before the person reached for it.
        if (state.card == CardPosition::AtSlot) {
            state.card = CardPosition::None;
            state.slotSeenEmpty = true;
            slotEmptied(state);
            if (pile.swapUnseen && pile.arriveIn > 0) layNextCard(state);
        }
    }
}

void cardEjected(UnitState &state) {
    state.pile.takeIn = state.pace.paced() ? CardPile::kPacedExchanges : CardPile::kTakeExchanges;
}

void slotEmptied(UnitState &state) {
    if (state.pile.inHand > 0 && state.pile.arriveIn < 0)
        state.pile.arriveIn =
            state.pace.paced() ? CardPile::kPacedExchanges : CardPile::kArriveExchanges;
}

}  // namespace rlx::sim
