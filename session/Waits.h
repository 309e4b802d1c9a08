// Waits.h: polling the unit until something holds, bounded in time and open to a cancel.
#pragma once

#include <chrono>
#include <functional>

namespace rlx::session {

using Clock = std::chrono::steady_clock;

/// How a wait ended.
enum class WaitEnd { Reached, TimedOut, Cancelled, Failed };

/// \brief Asks \p poll every poll interval until it answers Reached or Failed, or \p deadline
/// passes, or a cancel is asked for. \p poll answers TimedOut for "not yet".
WaitEnd pollUntil(Clock::time_point deadline, const std::function<WaitEnd()> &poll);

/// \brief \p now plus \p ms, without overflow for any int.
Clock::time_point after(int ms, Clock::time_point now = Clock::now());

}  // namespace rlx::session
