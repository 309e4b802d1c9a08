// Waits.cpp: the session's one polling loop.
#include "session/Waits.h"

#include "platform/Clock.h"
#include "rlx420.h"
#include "session/Cancel.h"

namespace rlx::session {

WaitEnd pollUntil(int limitMs, const std::function<WaitEnd()> &poll) {
    const auto limit = std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
    auto deadline = Clock::now() + limit;
    for (;;) {
        if (takeCancel()) return WaitEnd::Cancelled;
        const WaitEnd now = poll();
        if (now == WaitEnd::Progressed)
            deadline = Clock::now() + limit;
        else if (now != WaitEnd::TimedOut)
            return now;
        if (Clock::now() >= deadline) return WaitEnd::TimedOut;
        platform::sleepMs(RLX420_POLL_INTERVAL_MS);
    }
}

}  // namespace rlx::session
