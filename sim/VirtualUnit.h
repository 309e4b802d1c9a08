// VirtualUnit.h: the device side of the unit's protocol, simulated: pipes, state and faults.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "sim/CommandRegistry.h"
#include "sim/Faults.h"
#include "sim/UnitState.h"

namespace rlx::sim {

/// \brief A simulated RLX-420TW. Commands arrive as OUT transfers on pipe 0; replies leave as
/// IN transfers on pipe 2, in as many transfers as the host asks for. Thread-safe.
class VirtualUnit {
public:
    struct Answer {
        std::size_t count = 0;  ///< bytes taken (OUT) or delivered (IN); 0 is a failed transfer
        int delayMs = 0;        ///< the answer comes this late
        bool disconnect = false;
    };

    /// \brief A unit fed and paced as its environment says (RLX420_SIM_CARDS, _SEED, _FEED,
    /// _REPORT, _PACE).
    VirtualUnit();
    /// \brief A unit fed the pile \p feed describes (no cards: the slot stays empty), at
    /// \p pace (unpaced by default).
    explicit VirtualUnit(const FeedSettings &feed, const Pace &pace = {});

    Answer out(std::uint8_t pipe, std::span<const std::uint8_t> data);
    /// \brief Hands out at most \p asked reply bytes into \p data.
    Answer in(std::uint8_t pipe, std::size_t asked, std::vector<std::uint8_t> &data);
    /// \brief A host opened a new connection: a reply nobody collected is dropped.
    void connected();

    /// \brief Runs \p f with the unit's state, under the unit's lock.
    template <typename F>
    decltype(auto) withState(F &&f) {
        std::lock_guard lock(mutex_);
        return f(state_);
    }
    template <typename F>
    decltype(auto) withFaults(F &&f) {
        std::lock_guard lock(mutex_);
        return f(faults_);
    }
    void addFault(const TransferFault &fault);
    void forceStatus(std::uint32_t code, std::uint32_t status);
    void clearFaults();
    /// \brief Each card drawn in so far, once, in order: what the report file tells (how each
    /// lies, and through FedCard::print() what it carries).
    std::vector<FedCard> fedCards() const;
    /// \brief Codes of the commands received, in order.
    std::vector<std::uint32_t> commandLog() const;
    void clearCommandLog();

private:
    bool takeFault(FaultKind kind, TransferFault &fired);
    bool countTransferAndCheckGone();

    mutable std::mutex mutex_;
    UnitState state_;
    Faults faults_ = faultsFromEnvironment();  // read once: a fault fires once per unit
    CommandRegistry registry_;
    std::vector<std::uint8_t> pending_;
    std::size_t pendingPos_ = 0;
    std::uint32_t lastCode_ = 0;
    std::vector<std::uint32_t> log_;
    bool gone_ = false;
};

}  // namespace rlx::sim
