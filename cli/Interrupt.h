// Interrupt.h: Ctrl-C as a request the running job honours: the card session's wait or scan
// stops at once, the tool's own loops between their steps.
#pragma once

#include <csignal>

namespace rlx::cli {

/// \brief While alive, SIGINT, SIGTERM and SIGHUP stop the card session's blocking call under way
/// or next (IO_CardCancel()) and raise a flag for the tool's own loops between those calls, so a
/// job can eject the card and remove its temporary files before it ends; the old handlers come
/// back after.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldHup_ {};
};

/// \brief True once Ctrl-C (or SIGTERM, or SIGHUP) arrived under an InterruptGuard.
bool interrupted();

}  // namespace rlx::cli
