// CardPile.cpp: the person's moves: take the ejected card, lay the next one at the slot.
#include "sim/CardPile.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "sim/UnitState.h"

namespace rlx::sim {

std::uint32_t cardsFromEnvironment() {
    const char *text = std::getenv("RLX420_SIM_CARDS");
    if (text == nullptr || text[0] == '\0') return 1;
    std::uint32_t cards = 0;
    const char *end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, cards);
    if (error != std::errc{} || stop != end) {
        log::debug(log::Category::Sim, "RLX420_SIM_CARDS='%s' is not a count of cards; using 1",
                   text);
        return 1;
    }
    return cards;
}

void dealCards(UnitState &state, std::uint32_t cards) {
    state.card = cards > 0 ? CardPosition::AtSlot : CardPosition::None;
    state.pile = CardPile{};
    state.pile.inHand = cards > 0 ? cards - 1 : 0;
}

void passExchange(UnitState &state) {
    CardPile &pile = state.pile;
    if (pile.takeIn > 0 && --pile.takeIn == 0) {
        pile.takeIn = -1;
        // The host may have drawn the card back in before the person reached for it.
        if (state.card == CardPosition::AtSlot) {
            state.card = CardPosition::None;
            slotEmptied(state);
        }
    }
    if (pile.arriveIn > 0 && --pile.arriveIn == 0) {
        pile.arriveIn = -1;
        // The slot may have been filled meanwhile; the card stays in hand for the next chance.
        if (state.card == CardPosition::AtSlot || state.card == CardPosition::Inside) return;
        --pile.inHand;
        // A draw that waits for a card takes it as soon as it is offered.
        state.card = state.drawing ? CardPosition::Inside : CardPosition::AtSlot;
        state.drawing = false;
        log::debug(log::Category::Sim, "a card arrives at the slot; %u left in hand", pile.inHand);
    }
}

void cardEjected(UnitState &state) {
    state.pile.takeIn = CardPile::kTakeExchanges;
}

void slotEmptied(UnitState &state) {
    if (state.pile.inHand > 0 && state.pile.arriveIn < 0)
        state.pile.arriveIn = CardPile::kArriveExchanges;
}

}  // namespace rlx::sim
