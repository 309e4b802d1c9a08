// Cancel.cpp: one lock-free flag, so a signal handler may set it while a call waits.
#include "session/Cancel.h"

#include <atomic>

namespace rlx::session {

namespace {
std::atomic<bool> cancelRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch a lock-free atomic");
}  // namespace

void requestCancel() noexcept {
    cancelRequested.store(true, std::memory_order_relaxed);
}

bool takeCancel() noexcept {
    return cancelRequested.exchange(false, std::memory_order_relaxed);
}

void clearCancel() noexcept {
    cancelRequested.store(false, std::memory_order_relaxed);
}

}  // namespace rlx::session
