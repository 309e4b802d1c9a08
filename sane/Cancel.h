// Cancel.h: a frontend's cancel, as the backend and the library's card session both see it.
#pragma once

#include <atomic>

namespace rlx::sane {

/// \brief The cancel of the scan under way. Raised from a signal handler or another thread
/// while a call blocks; the calling side acts on it. The library's own cancel stops its next
/// blocking call; this flag stops the backend's steps that make none (handing out rows it has).
class CancelRequest {
public:
    /// \brief Stops the session call under way, if any, and marks the scan cancelled.
    /// Async-signal-safe.
    void raise() noexcept;
    bool raised() const noexcept { return raised_; }
    /// \brief Forgets a cancel that was dealt with, the library's too: it would stop the next
    /// pass's first blocking call.
    void clear() noexcept;

private:
    std::atomic<bool> raised_{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler raises it");
};

}  // namespace rlx::sane
