// Cancel.h: the flag IO_CardCancel() sets and the session's blocking calls consume.
#pragma once

namespace rlx::session {

/// \brief Asks the blocking call under way to stop. Async-signal-safe: it
/// only stores to a lock-free atomic.
void requestCancel() noexcept;

/// \brief True, once, when a cancel was asked for: the call that sees it stops and the request
/// is spent.
bool takeCancel() noexcept;

/// \brief Spans one blocking call: a cancel counts only while it runs. One asked for before it
/// began (or after the last call ended, too late to stop it) is dropped when it begins and when
/// it ends, so it never stops a later call by surprise.
class BlockingCall {
public:
    BlockingCall() noexcept { takeCancel(); }
    ~BlockingCall() { takeCancel(); }
    BlockingCall(const BlockingCall &) = delete;
    BlockingCall &operator=(const BlockingCall &) = delete;
};

}  // namespace rlx::session
