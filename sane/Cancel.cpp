// Cancel.cpp: raising a cancel, and spending the library's flag once it is dealt with.
#include "sane/Cancel.h"

#include "rlx420.h"
#include "sane/Debug.h"

namespace rlx::sane {

void CancelRequest::raise() noexcept {
    // Armed before the library's flag is set, so that a session call answering the cancel at
    // once always disarms after this.
    libraryArmed_ = true;
    raised_ = true;
    IO_CardCancel();
}

void CancelRequest::clear() {
    raised_ = false;
    if (!libraryArmed_.exchange(false)) return;
    // The library keeps a cancel for its next blocking call until one takes it. A wait for the
    // slot with no time to wait looks for it first, and does nothing else of consequence.
    const int result = IO_CardWaitTaken(0);
    debug(kDebugScan, "a cancel the session had not taken is spent (%s)", IO_ResultName(result));
}

}  // namespace rlx::sane
