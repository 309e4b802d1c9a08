// Backend.cpp: listing units and opening one.
#include "sane/Backend.h"

#include <algorithm>

#include "rlx420.h"
#include "sane/Connection.h"
#include "sane/Debug.h"
#include "sane/Discovery.h"

namespace rlx::sane {

namespace {
// The library names no maker; the model's own prefix stands for it.
constexpr const char *kVendor = "RLX";
constexpr const char *kModel = "RLX-420TW";
constexpr const char *kType = "sheetfed scanner";

// Either string may be null: a missing caption also drops the ": " separator, and a missing text
// prints as empty.
void forwardMessage(const char *text, const char *caption, void *) {
    debug(kDebugWarning, "%s%s%s", caption != nullptr ? caption : "",
          caption != nullptr ? ": " : "", text != nullptr ? text : "");
}
}  // namespace

Backend::Backend() : config_(loadConfig()) {
    // Library messages go where the backend's own go, never to a box or a bare line.
    IO_SetMessageHandler(forwardMessage, nullptr);
}

Backend::~Backend() {
    // The handle goes first, while forwardMessage is still installed, so library messages raised
    // during its teardown still reach the debug output.
    open_.reset();
    IO_SetMessageHandler(nullptr, nullptr);
}

const SANE_Device **Backend::devices() {
    // Each list points into the one before it: devices_ holds c_str() pointers into names_, and
    // deviceList_ holds addresses within devices_.
    names_ = discoverUnits(config_);
    devices_.clear();
    deviceList_.clear();
    for (const std::string &name : names_)
        devices_.push_back(SANE_Device{name.c_str(), kVendor, kModel, kType});
    // A separate loop, because push_back may move the elements of devices_; addresses are taken
    // only once it has stopped growing.
    for (const SANE_Device &device : devices_) deviceList_.push_back(&device);
    // The null entry ends the list, so with no units found the caller gets a list holding just
    // that.
    deviceList_.push_back(nullptr);
    return deviceList_.data();
}

SANE_Status Backend::open(const std::string &name, SANE_Handle *handle) {
    if (open_) {
        debug(kDebugError, "a unit is already open in this process");
        return SANE_STATUS_DEVICE_BUSY;
    }
    // Looks for units afresh and leaves names_ alone, so a list handed out by devices() stays
    // valid and needn't have been asked for.
    const std::vector<std::string> units = discoverUnits(config_);
    std::string unitName = name;
    if (unitName.empty()) {
        if (units.empty()) return SANE_STATUS_INVAL;
        unitName = units.front();
    } else if (std::find(units.begin(), units.end(), unitName) == units.end()) {
        debug(kDebugError, "no unit %s (listed: %zu)", unitName.c_str(), units.size());
        return SANE_STATUS_INVAL;
    }
    SANE_Status status = SANE_STATUS_GOOD;
    auto connection = Connection::open(unitName, status);
    if (!connection) return status;
    // Seconds become milliseconds here: 5 is passed as 5000.
    open_ = std::make_unique<Handle>(std::move(connection), config_.cardWaitSeconds * 1000);
    *handle = open_.get();
    return SANE_STATUS_GOOD;
}

Handle *Backend::handle(SANE_Handle handle) const {
    // Compares addresses without dereferencing the argument, so a stale or foreign handle just
    // gives nullptr.
    return handle != nullptr && handle == open_.get() ? open_.get() : nullptr;
}

void Backend::close(SANE_Handle handle) {
    // A handle that isn't the open one is ignored, which makes a second close harmless.
    if (this->handle(handle) != nullptr) open_.reset();
}

}  // namespace rlx::sane
