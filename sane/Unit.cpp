// Unit.cpp: the library calls behind each step of a card scan.
#include "sane/Unit.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "rlx420.h"
#include "sane/Debug.h"

namespace rlx::sane {

namespace {
using Clock = std::chrono::steady_clock;

// The unit's sensor value: bit 0 a card at the slot, bit 1 a card in the imaging path.
constexpr unsigned kSensorCardAtSlot = 0x01;
constexpr unsigned kSensorCardInside = 0x02;
// Gray lines corrected with the unit's gray gain table.
constexpr unsigned kGrayImageMode = RLX420_IMAGE_MODE_GRAY_GAIN3;
// Gray and colour lines mirror opposite sides for the same variant; these two give both faces
// as a viewer sees them.
constexpr int kColourVariant = RLX420_VARIANT_A;
constexpr int kGrayVariant = RLX420_VARIANT_B;
// A moving card fills the unit's buffer at line rate; a unit that has delivered nothing new for
// this long has stopped.
constexpr int kDataWaitMs = 10000;
constexpr auto kPollInterval = std::chrono::milliseconds(10);

/// Sets RLX420_UNIT for the library's open and puts the host's own value back afterwards.
class UnitSelection {
public:
    explicit UnitSelection(const std::string &name) {
        if (const char *old = std::getenv("RLX420_UNIT")) old_ = old;
        had_ = std::getenv("RLX420_UNIT") != nullptr;
        setenv("RLX420_UNIT", name.c_str(), 1);
    }
    ~UnitSelection() {
        if (had_)
            setenv("RLX420_UNIT", old_.c_str(), 1);
        else
            unsetenv("RLX420_UNIT");
    }
    UnitSelection(const UnitSelection &) = delete;
    UnitSelection &operator=(const UnitSelection &) = delete;

private:
    std::string old_;
    bool had_ = false;
};

unsigned lineBytes(ColourMode mode) {
    return mode == ColourMode::Colour ? RLX420_COLOUR_LINE_BYTES : RLX420_GRAY_LINE_BYTES;
}
}  // namespace

std::unique_ptr<Unit> Unit::open(const std::string &name) {
    {
        UnitSelection selection(name);
        if (IO_HasScanner(RLX420_DEVICE_TYPE) != RLX420_OPENED) {
            debug(kDebugError, "unit %s could not be opened (RLX420_DEBUG=1 tells why)",
                  name.c_str());
            IO_CloseDevice();
            return nullptr;
        }
    }
    std::unique_ptr<Unit> unit(new Unit);
    // Scans are corrected with the unit's own calibration; without it the images would be
    // plainly wrong, so a unit that cannot hand it over is not offered.
    std::vector<unsigned char> calibration(RLX420_CALIB_BYTES);
    if (IO_GetCalibData(calibration.data()) != RLX420_OK) {
        debug(kDebugError, "unit %s did not hand over its calibration", name.c_str());
        return nullptr;
    }
    debug(kDebugInfo, "unit %s open, calibration loaded", name.c_str());
    return unit;
}

Unit::~Unit() {
    IO_CloseDevice();
}

std::optional<Unit::Sensors> Unit::sensors() {
    unsigned value = 0;
    if (const int status = IO_GetSensorStatus(&value); status != RLX420_OK) {
        debug(kDebugError, "sensor query failed (status %d)", status);
        return std::nullopt;
    }
    return Sensors{(value & kSensorCardAtSlot) != 0, (value & kSensorCardInside) != 0};
}

bool Unit::waitForSensors(int waitMs, const std::atomic<bool> &cancel, bool (*done)(Sensors),
                          Outcome &outcome) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (cancel) {
            outcome = Outcome::Cancelled;
            return false;
        }
        const auto now = sensors();
        if (!now) {
            outcome = Outcome::Failed;
            return false;
        }
        if (done(*now)) return true;
        if (Clock::now() >= deadline) {
            outcome = Outcome::NoCard;
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

Outcome Unit::drawCard(int waitMs, const std::atomic<bool> &cancel) {
    Outcome outcome = Outcome::Done;
    if (cardAwaitingRemoval_) {
        debug(kDebugScan, "waiting for the ejected card to be taken");
        if (!waitForSensors(
                waitMs, cancel, [](Sensors s) { return !s.cardAtSlot; }, outcome))
            return outcome;
        cardAwaitingRemoval_ = false;
    }
    if (const int status = IO_StartSuckCard(); status != RLX420_OK) {
        // A card already inside refuses the draw; it is scanned as it is.
        const auto now = sensors();
        if (!now) return Outcome::Failed;
        if (now->cardInside) return Outcome::Done;
        debug(kDebugError, "drawing the card in failed (status %d)", status);
        return Outcome::Failed;
    }
    debug(kDebugScan, "waiting up to %d ms for a card", waitMs);
    if (!waitForSensors(
            waitMs, cancel, [](Sensors s) { return s.cardInside; }, outcome)) {
        IO_CancelSuckCard();
        return outcome;
    }
    return Outcome::Done;
}

bool Unit::beginScan(ColourMode mode) {
    const unsigned imageMode =
        mode == ColourMode::Colour ? RLX420_IMAGE_MODE_COLOUR : kGrayImageMode;
    unsigned scanMode[RLX420_SCAN_MODE_WORDS] = {};
    scanMode[RLX420_SCAN_WORD_CONTROL] = RLX420_SCAN_CONTROL_DEFAULT;
    scanMode[RLX420_SCAN_WORD_MODE_A] = imageMode;
    scanMode[RLX420_SCAN_WORD_PARAM_A] = RLX420_IMAGE_PARAM_DEFAULT;
    scanMode[RLX420_SCAN_WORD_MODE_B] = imageMode;
    scanMode[RLX420_SCAN_WORD_PARAM_B] = RLX420_IMAGE_PARAM_DEFAULT;
    if (const int status = IO_SetScanModeK5(scanMode); status != RLX420_OK) {
        debug(kDebugError, "setting the scan mode failed (status %d)", status);
        return false;
    }
    if (const int status = IO_BeginScan(); status != RLX420_OK) {
        debug(kDebugError, "the scan did not start (status %d)", status);
        return false;
    }
    return true;
}

Outcome Unit::fetch(unsigned char *front, unsigned char *back, int lines, ColourMode mode,
                    const std::atomic<bool> &cancel) {
    // The library gives up on data that is not there yet, so wait until the lines are ready.
    const unsigned needed = static_cast<unsigned>(lines) * lineBytes(mode);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDataWaitMs);
    for (;;) {
        if (cancel) return Outcome::Cancelled;
        unsigned ready = 0;
        if (const int status = IO_GetScanDataLength(&ready); status != RLX420_OK) {
            debug(kDebugError, "the unit's data length query failed (status %d)", status);
            return Outcome::Failed;
        }
        if (ready >= needed) break;
        if (Clock::now() >= deadline) {
            debug(kDebugError, "the unit holds %u of %u bytes and delivers no more", ready, needed);
            return Outcome::Failed;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    const int variant = mode == ColourMode::Colour ? kColourVariant : kGrayVariant;
    const short got = IO_GetImageBlockK5(front, back, lines, variant);
    if (got != lines) {
        debug(kDebugError, "image retrieval failed (result %d, last status %d)", got,
              IO_GetDeviceError());
        return Outcome::Failed;
    }
    return Outcome::Done;
}

Outcome Unit::finishCard() {
    IO_EndScan();
    const int status = IO_EjectCard();
    if (status == RLX420_OK) {
        cardAwaitingRemoval_ = true;
        return Outcome::Done;
    }
    debug(kDebugError, "ejecting the card failed (status %d)", status);
    const auto now = sensors();
    return now && now->cardInside ? Outcome::Jammed : Outcome::Failed;
}

}  // namespace rlx::sane
