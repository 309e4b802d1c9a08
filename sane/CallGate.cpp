// CallGate.cpp: taking the gate, with and without waiting.
#include "sane/CallGate.h"

#include <chrono>
#include <thread>

namespace rlx::sane {

void CallGate::enter() noexcept {
    // Held only by another thread's call or a cancel's short end of a scan; a poll is plenty.
    while (!tryEnter()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool CallGate::tryEnter() noexcept {
    bool expected = false;
    return held_.compare_exchange_strong(expected, true, std::memory_order_acquire);
}

}  // namespace rlx::sane
