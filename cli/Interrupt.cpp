// Interrupt.cpp: the signal handler behind InterruptGuard.
#include "cli/Interrupt.h"

#include "rlx420.h"

namespace rlx::cli {

namespace {
volatile std::sig_atomic_t g_interrupted = 0;

// Only async-signal-safe work here: both the flag and IO_CardCancel() just record the request.
void onInterrupt(int) {
    g_interrupted = 1;
    IO_CardCancel();
}
}  // namespace

InterruptGuard::InterruptGuard() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
    // A closed terminal or SSH session hangs up: the job still ends as after Ctrl-C.
    sigaction(SIGHUP, &action, &oldHup_);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGHUP, &oldHup_, nullptr);
}

bool interrupted() {
    return g_interrupted != 0;
}

}  // namespace rlx::cli
