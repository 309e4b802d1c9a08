// Cancel.h: the flag IO_CardCancel() sets and the session's blocking calls consume.
#pragma once

namespace rlx::session {

/// \brief Asks the blocking call under way to stop. Async-signal-safe: it
/// only stores to a lock-free atomic.
void requestCancel() noexcept;

/// \brief True, once, when a cancel was asked for: the call that sees it stops and the request
/// is spent. Until then it holds, however long no blocking call comes.
bool takeCancel() noexcept;

/// \brief Forgets a cancel no blocking call has seen.
void clearCancel() noexcept;

}  // namespace rlx::session
