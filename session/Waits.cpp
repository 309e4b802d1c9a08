// Waits.cpp: the session's one polling loop.
#include "session/Waits.h"

#include "platform/Clock.h"
#include "rlx420.h"
#include "session/Cancel.h"

namespace rlx::session {

// Cancel is checked before each poll, and the deadline only after it, so a deadline already past
// still gets one poll.
WaitEnd pollUntil(Clock::time_point deadline, const std::function<WaitEnd()> &poll) {
    for (;;) {
        if (takeCancel()) return WaitEnd::Cancelled;
        const WaitEnd now = poll();
        if (now != WaitEnd::TimedOut) return now;
        if (Clock::now() >= deadline) return WaitEnd::TimedOut;
        platform::sleepMs(RLX420_POLL_INTERVAL_MS);
    }
}

// A negative ms counts as 0, giving a deadline of now.
Clock::time_point after(int ms, Clock::time_point now) {
    return now + std::chrono::milliseconds(ms < 0 ? 0 : ms);
}

}  // namespace rlx::session
