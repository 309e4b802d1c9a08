// Handle.h: an opened device as SANE frontends see it: options, parameters and scans.
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "sane/CardScan.h"
#include "sane/Options.h"
#include "sane/Unit.h"

namespace rlx::sane {

class Handle {
public:
    Handle(std::unique_ptr<Unit> unit, int cardWaitMs)
        : unit_(std::move(unit)), cardWaitMs_(cardWaitMs) {}
    ~Handle();

    const SANE_Option_Descriptor *descriptor(SANE_Int option) const;
    SANE_Status control(SANE_Int option, SANE_Action action, void *value, SANE_Int *info);
    SANE_Status parameters(SANE_Parameters *params) const;
    SANE_Status start();
    SANE_Status read(SANE_Byte *data, SANE_Int maxLength, SANE_Int *length);
    /// \brief Stops the scan and ejects the card. Called from a signal handler or another
    /// thread while a start or read is under way, it only asks that call to stop.
    void cancel();

private:
    SANE_Status readSensor(SANE_Int option, SANE_Word *value);

    std::unique_ptr<Unit> unit_;
    int cardWaitMs_;
    Options options_;
    std::optional<CardScan> scan_;
    std::atomic<bool> cancelRequested_{false};
    std::atomic<bool> busy_{false};
};

}  // namespace rlx::sane
