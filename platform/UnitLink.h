// UnitLink.h: one opened path to a unit's two bulk pipes (USB, socket or in-process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace rlx::platform {

/// Pipe numbers as the unit's driver counts them.
inline constexpr std::uint8_t kCommandPipe = 0;
inline constexpr std::uint8_t kReplyPipe = 2;
/// A command write that the unit has not taken after this long has failed.
inline constexpr int kWriteTimeoutMs = 10000;
/// A reply that has not come after this long never will: the unit answers every command at
/// once (a card's draw, a scan's lines and the motor run on after their reply), so a reply this
/// late is a unit that hangs, and a host waiting on it would hang with it.
inline constexpr int kReadTimeoutMs = 10000;

/// \brief A byte pipe to a unit. Counts are the bytes the unit took or sent; 0 is a failed
/// transfer. Implementations never throw.
class UnitLink {
public:
    virtual ~UnitLink() = default;
    /// \brief Sends one transfer; gives up after \p timeoutMs and answers 0.
    virtual std::size_t transferOut(std::uint8_t pipe, std::span<const std::uint8_t> data,
                                    int timeoutMs) = 0;
    /// \brief Receives one transfer of at most buffer.size() bytes; a closed link or a vanished
    /// device ends the wait with 0. A reply that has not come within \p timeoutMs answers 0 and
    /// leaves the link broken, as a vanished device does: the reply may still come, and would
    /// be taken for the next command's.
    virtual std::size_t transferIn(std::uint8_t pipe, std::span<std::uint8_t> buffer,
                                   int timeoutMs) = 0;
};

/// \brief Why a unit could not be opened, as the backend found it (the log says more, for
/// people; callers decide by this alone).
enum class OpenFailure {
    NoSuchUnit,    ///< nothing answers to the name: no such device, no one serves the socket
    AccessDenied,  ///< the unit is there, but this user may not open it
    Busy,          ///< the unit is there, but another program holds it
    WrongLayout,   ///< the device is there, but not laid out as the unit is
    Io,            ///< anything else: the bus could not be searched, the open failed
};

/// \brief An opened link, or why there is none.
struct LinkOpening {
    std::unique_ptr<UnitLink> link;
    OpenFailure failure = OpenFailure::Io;  ///< when \p link is null
};

/// \brief A failed opening.
inline LinkOpening openingFailed(OpenFailure failure) {
    return {nullptr, failure};
}

}  // namespace rlx::platform
