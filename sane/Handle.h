// Handle.h: an opened device as SANE frontends see it: options, parameters and scans.
#pragma once

#include <sane/sane.h>

#include <memory>
#include <optional>

#include "sane/CallGate.h"
#include "sane/Cancel.h"
#include "sane/CardScan.h"
#include "sane/Connection.h"
#include "sane/Options.h"

namespace rlx::sane {

class Handle {
public:
    Handle(std::unique_ptr<Connection> connection, int cardWaitMs)
        : connection_(std::move(connection)), cardWaitMs_(cardWaitMs) {}
    ~Handle();
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    const SANE_Option_Descriptor *descriptor(SANE_Int option) const;
    SANE_Status control(SANE_Int option, SANE_Action action, void *value, SANE_Int *info);
    SANE_Status parameters(SANE_Parameters *params) const;
    SANE_Status start();
    SANE_Status read(SANE_Byte *data, SANE_Int maxLength, SANE_Int *length);
    /// \brief Between calls, ends the scan: the card ejected, unread frames dropped. During a
    /// call (from a signal handler or another thread) it only asks that call to stop, and the
    /// call answers SANE_STATUS_CANCELLED. Async-signal-safe in that case.
    void cancel() noexcept;

private:
    SANE_Status readCard(SANE_Int option, SANE_Word *value);
    SANE_Status startCard();
    /// A cancelled call has answered: the cancel is dealt with.
    SANE_Status answered(SANE_Status status);

    std::unique_ptr<Connection> connection_;
    int cardWaitMs_;
    Options options_;
    std::optional<CardScan> scan_;
    CancelRequest cancel_;
    CallGate gate_;
};

}  // namespace rlx::sane
