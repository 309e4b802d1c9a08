// Aside.h: work run on a thread of its own, or in place when the process can have no more threads.
#pragma once

#include <future>
#include <system_error>
#include <utility>

namespace rlx::platform {

/// \brief Runs \p work on a thread of its own; when no thread is to be had, the returned future
/// runs it where its result is first asked for. Either way the future delivers the result.
template <typename Work>
auto runAside(Work work) -> std::future<decltype(work())> {
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error &) {
        return std::async(std::launch::deferred, std::move(work));
    }
}

}  // namespace rlx::platform
