// Interrupt.cpp: the signal flag behind InterruptGuard.
#include "cli/Interrupt.h"

namespace rlx::cli {

namespace {
volatile std::sig_atomic_t g_interrupted = 0;

void raiseFlag(int) {
    g_interrupted = 1;
}
}  // namespace

InterruptGuard::InterruptGuard() {
    struct sigaction action {};
    action.sa_handler = raiseFlag;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
}

bool interrupted() {
    return g_interrupted != 0;
}

}  // namespace rlx::cli
