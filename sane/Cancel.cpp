// Cancel.cpp: raising a cancel: the backend's own flag, then the library's.
#include "sane/Cancel.h"

#include "rlx420.h"

namespace rlx::sane {

void CancelRequest::raise() noexcept {
    // Ours first: whatever the library does with its own, the reading side sees this one when
    // the call returns.
    raised_ = true;
    IO_CardCancel();
}

void CancelRequest::clear() noexcept {
    raised_ = false;
    IO_CardCancelClear();
}

}  // namespace rlx::sane
