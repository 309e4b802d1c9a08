// Faults.h: faults the virtual unit can be told to produce, for tests and demos.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace rlx::sim {

enum class FaultKind {
    FailOut,     ///< the command write is not taken (count 0); the unit never sees the command
    FailIn,      ///< the reply read delivers nothing (count 0)
    ShortIn,     ///< the reply read delivers only `bytes` bytes
    StallOut,    ///< the command is taken, but the unit answers the write only after `stallMs`
    Disconnect,  ///< the unit goes away instead of answering this transfer
    Mute,        ///< the reply read is never answered: the unit hangs (until the host leaves)
};

/// \brief One fault, fired once on the first transfer that matches it.
struct TransferFault {
    FaultKind kind;
    std::uint32_t commandCode =
        0;                  ///< the command concerned (the last one written, for IN); 0: any
    int skip = 0;           ///< matching transfers to let through first
    std::size_t bytes = 0;  ///< ShortIn: bytes delivered
    int stallMs = 11000;    ///< StallOut: delay of the answer
};

struct Faults {
    /// Status word to answer for a command code instead of the unit's own.
    std::map<std::uint32_t, std::uint32_t> forcedStatus;
    std::vector<TransferFault> pending;
    /// The unit goes away after this many more transfers (OUT and IN each count).
    std::optional<std::uint64_t> disconnectAfterTransfers;

    void clear() { *this = Faults{}; }
};

/// \brief The fault RLX420_SIM_FAULT arms, for tests that reach a virtual unit only from outside
/// (another process, or a host that sees the public exports alone): "KIND:CODE[:SKIP]", KIND
/// one of fail-out, fail-in, disconnect, mute; CODE the command code in hex (0: any command); SKIP
/// the matching transfers to let through first. Unset, empty or malformed (logged): no fault.
Faults faultsFromEnvironment();

}  // namespace rlx::sim
