// Clock.h: the waits the unit's protocol asks for.
#pragma once

#include <chrono>
#include <thread>

namespace rlx::platform {

inline void sleepMs(int milliseconds) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A fuzzer's unit answers at once and has nothing to settle: a second's wait on every
    // failure path would only slow the search.
    (void)milliseconds;
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
}

}  // namespace rlx::platform
