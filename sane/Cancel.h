// Cancel.h: a frontend's cancel, as the backend and the library's card session both see it.
#pragma once

#include <atomic>

namespace rlx::sane {

/// \brief The cancel of the scan under way. Raised from a signal handler or another thread
/// while a call blocks; the calling side acts on it.
class CancelRequest {
public:
    /// \brief Asks the session call under way (or the next one) to stop. Async-signal-safe.
    void raise() noexcept;
    bool raised() const noexcept { return raised_; }
    /// \brief A session call answered RLX420_E_CANCELLED: the library's flag is spent.
    void sessionStopped() noexcept { libraryArmed_ = false; }
    /// \brief Forgets a cancel that was dealt with. The library's own flag, when no session call
    /// has spent it yet, would stop the next blocking call of another card: it is spent here.
    void clear();

private:
    std::atomic<bool> raised_{false};
    std::atomic<bool> libraryArmed_{false};
};

}  // namespace rlx::sane
