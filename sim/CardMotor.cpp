// CardMotor.cpp: the card's moves between the slot and the imaging path.
#include "sim/CardMotor.h"

#include "sim/CardPile.h"
#include "sim/FedCards.h"
#include "sim/UnitState.h"

namespace rlx::sim {

namespace {
using Clock = std::chrono::steady_clock;

void arrivedInside(UnitState &state) {
    state.card = CardPosition::Inside;
    cardDrawnIn(state);
}
}  // namespace

void drawIn(UnitState &state) {
    state.drawing = false;
    // The host has the card moving again: the person no longer reaches for it.
    state.pile.takeIn = -1;
    if (state.pace.drawMs <= 0) {
        arrivedInside(state);
        return;
    }
    state.card = CardPosition::AtSlot;
    state.move = {Motion::Draw, Clock::now() + std::chrono::milliseconds(state.pace.drawMs)};
    // A real unit images the card as it passes; this one has been drawing the card's frames
    // since the card was laid at the slot, on threads of its own, and takes them when the scan
    // begins: waiting for them here would hold up the unit's every answer while the motor runs.
    cardDrawnIn(state);
}

void ejectOut(UnitState &state) {
    state.card = CardPosition::AtSlot;
    if (state.pace.ejectMs <= 0) {
        cardEjected(state);
        return;
    }
    // The card shows at the slot at once, but only once the rollers let go can it be taken.
    state.move = {Motion::Eject, Clock::now() + std::chrono::milliseconds(state.pace.ejectMs)};
}

void passTime(UnitState &state) {
    if (state.move.motion == Motion::None || Clock::now() < state.move.endsAt) return;
    const Motion done = state.move.motion;
    state.move = {};
    if (done == Motion::Draw && state.card == CardPosition::AtSlot) arrivedInside(state);
    if (done == Motion::Eject) cardEjected(state);
}

void stopMotor(UnitState &state) {
    const Motion stopped = state.move.motion;
    state.move = {};
    if (stopped == Motion::Eject) cardEjected(state);
}

}  // namespace rlx::sim
