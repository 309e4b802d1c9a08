// CallGate.h: which of a handle's calls holds the unit, so that a cancel knows whether it may.
#pragma once

#include <atomic>

namespace rlx::sane {

/// \brief One call at a time drives the unit. A frontend's calls take the gate in turn (a
/// call waits while another thread holds it); a cancel only takes it when it is free, and is
/// otherwise left to the holder, which is what a signal handler that interrupts a blocking call
/// needs: it must neither wait nor touch the unit.
class CallGate {
public:
    /// \brief Takes the gate, waiting while another thread holds it.
    void enter() noexcept;
    /// \brief Takes the gate when it is free; never waits. Async-signal-safe.
    bool tryEnter() noexcept;
    void leave() noexcept { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler takes the gate");
};

/// \brief Holds the gate for one call.
class GateScope {
public:
    explicit GateScope(CallGate &gate) : gate_(gate) { gate_.enter(); }
    ~GateScope() { gate_.leave(); }
    GateScope(const GateScope &) = delete;
    GateScope &operator=(const GateScope &) = delete;

private:
    CallGate &gate_;
};

}  // namespace rlx::sane
