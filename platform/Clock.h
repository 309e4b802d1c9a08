// Clock.h: the waits the unit's protocol asks for.
#pragma once

#include <chrono>
#include <thread>

namespace rlx::platform {

inline void sleepMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace rlx::platform
