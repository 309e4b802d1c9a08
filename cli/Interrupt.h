// Interrupt.h: Ctrl-C as a request the running job honours between its steps.
#pragma once

#include <csignal>

namespace rlx::cli {

/// \brief While alive, SIGINT and SIGTERM only raise a flag, so a job can cancel the scan, eject
/// the card and remove its temporary files before it ends; the old handlers come back after.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

/// \brief True once Ctrl-C (or SIGTERM) arrived under an InterruptGuard.
bool interrupted();

}  // namespace rlx::cli
