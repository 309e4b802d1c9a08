// CardMotor.h: the motor that draws a card in and drives it back out, in no time or at a pace.
#pragma once

#include <chrono>

namespace rlx::sim {

struct UnitState;

/// What the motor is doing with the card.
enum class Motion { None, Draw, Eject };

struct MotorMove {
    Motion motion = Motion::None;
    std::chrono::steady_clock::time_point endsAt;
};

/// \brief The card at the slot goes in: at once when unpaced, else it stays at the slot while
/// the motor draws it and is inside when the draw's time has passed.
void drawIn(UnitState &state);

/// \brief The card inside goes out to the slot; under a pace the motor runs a while before the
/// person can take it.
void ejectOut(UnitState &state);

/// \brief Ends a move whose time has passed (called at every command exchange).
void passTime(UnitState &state);

/// \brief Stops the motor where it is: a draw leaves the card at the slot, an eject finishes.
void stopMotor(UnitState &state);

}  // namespace rlx::sim
