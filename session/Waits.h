// Waits.h: polling the unit until something holds, bounded in time and open to a cancel.
#pragma once

#include <chrono>
#include <functional>

namespace rlx::session {

using Clock = std::chrono::steady_clock;

/// How a wait ended, or (from a poll) how it stands.
enum class WaitEnd {
    Reached,
    TimedOut,    ///< from a poll: not yet
    Progressed,  ///< from a poll: not yet, but something moved, so the limit starts again
    Cancelled,
    Failed,
};

/// \brief Asks \p poll every poll interval until it answers Reached or Failed, a cancel is asked
/// for, or \p limitMs pass without an answer of Progressed (which starts the limit again).
WaitEnd pollUntil(int limitMs, const std::function<WaitEnd()> &poll);

}  // namespace rlx::session
