// Cancel.h: a frontend's cancel, as the backend and the library's card session both see it.
#pragma once

#include <atomic>

namespace rlx::sane {

/// \brief The cancel of the scan under way. Raised from a signal handler or another thread
/// while a call blocks; the calling side acts on it. The library counts a cancel only while one
/// of its blocking calls runs, so this flag also covers the moments between them.
class CancelRequest {
public:
    /// \brief Stops the session call under way, if any, and marks the scan cancelled.
    /// Async-signal-safe.
    void raise() noexcept;
    bool raised() const noexcept { return raised_; }
    /// \brief Forgets a cancel that was dealt with.
    void clear() noexcept { raised_ = false; }

private:
    std::atomic<bool> raised_{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler raises it");
};

}  // namespace rlx::sane
