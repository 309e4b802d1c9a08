// CardPile.h: the person at the virtual unit, who takes ejected cards and feeds the next one.
#pragma once

#include <cstdint>

#include "sim/CardFeed.h"

namespace rlx::sim {

struct UnitState;

/// \brief A pile of cards in a person's hand. Their moves happen a few of the unit's command
/// exchanges after the event that prompts them: a host waits for a card by polling the unit, so
/// counting exchanges lets the person keep pace with any host, quick in tests and about a second
/// for a host that polls ten times a second, and never makes a run depend on the machine's speed.
/// At a paced unit the person keeps up with the unit instead: the ejected card is taken at the
/// first exchange after the rollers let go and the next one is laid at the one after, so that
/// what a host loses between cards is its own polling, never a hand the unit's time leaves out.
struct CardPile {
    /// Exchanges before an ejected card left at the slot is taken.
    static constexpr int kTakeExchanges = 5;
    /// Exchanges between an empty slot and the next card laid at it.
    static constexpr int kArriveExchanges = 5;
    /// The same at a paced unit.
    static constexpr int kPacedExchanges = 1;

    std::uint32_t inHand = 0;  ///< cards not yet offered
    int takeIn = -1;           ///< exchanges until the ejected card is taken; -1: none to take
    int arriveIn = -1;         ///< exchanges until the next card arrives; -1: none coming
    /// The person takes the ejected card and lays the next one in the same moment, between
    /// two of the host's exchanges: no card status the host reads shows the slot empty, and
    /// only the slot sensor, which holds what it saw until it is read, tells the swap.
    bool swapUnseen = false;
};

/// \brief Puts the first card of the pile \p settings describe at the slot and keeps the rest
/// in hand.
void dealCards(UnitState &state, const FeedSettings &settings);
/// \brief Deals a new pile of \p cards cards, fed as the unit's present settings say (a named
/// pile's list repeats as far as needed).
void dealCards(UnitState &state, std::uint32_t cards);

/// \brief One command exchange passes: the person makes any move that is due.
void passExchange(UnitState &state);

/// \brief The card came out at the slot; the person will take it.
void cardEjected(UnitState &state);

/// \brief The slot is empty; the person lays the next card there, if any is left.
void slotEmptied(UnitState &state);

}  // namespace rlx::sim
