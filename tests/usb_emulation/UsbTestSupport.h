// UsbTestSupport.h: the fixture of the USB emulation tests: the library on an emulated unit, a
// watchdog that turns a hang into a failure, captured diagnostics, and one scenario run both
// over the unit link and over USB so that the two can be compared.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedUsbUnit.h"
#include "rlx420.h"
#include "support/Fixtures.h"

namespace rlx::test {

/// Everything the process writes to standard error while the object lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    /// Ends the capture and answers what was written.
    std::string text();

private:
    int saved_ = -1;
    int file_ = -1;
};

/// What a scenario saw: each export's result, the bytes the exports handed back, and the
/// commands the unit received.
struct Transcript {
    std::vector<long long> results;
    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<std::uint32_t> commands;

    void result(long long value) { results.push_back(value); }
    void bytes(const void *data, std::size_t count);
    bool operator==(const Transcript &) const = default;
};
void PrintTo(const Transcript &t, std::ostream *os);

using Scenario = std::function<void(sim::VirtualUnit &unit, Transcript &t)>;

class UsbUnitTest : public ::testing::Test {
protected:
    void TearDown() override;

    /// Puts an emulated unit on the bus; fails the test when the testbed cannot be set up.
    EmulatedUsbUnit &plug(EmulatedUsbOptions options = {});
    EmulatedUsbUnit &usb() { return *usb_; }
    static int connect();
    /// Runs \p action on a thread of its own after \p delayMs, while the test calls the library.
    void later(int delayMs, std::function<void()> action);

    /// Runs \p scenario with the library connected to a fresh virtual unit on the unit link.
    Transcript overUnitLink(const Scenario &scenario);
    /// The same over a freshly plugged emulated USB unit, which stays for inspection.
    Transcript overUsb(const Scenario &scenario, EmulatedUsbOptions options = {});

    TempDir dir_;
    ScopedEnv driveEnv_{"RLX420_DRIVE_C", dir_.path().string()};
    ScopedEnv unitEnv_{"RLX420_UNIT", std::nullopt};
    ScopedEnv debugEnv_{"RLX420_DEBUG", std::nullopt};

private:
    void stopHelpers();

    std::unique_ptr<EmulatedUsbUnit> usb_;
    std::vector<std::thread> helpers_;
    std::thread watchdog_;
    std::mutex watchdogMutex_;
    std::condition_variable watchdogWake_;
    bool testDone_ = false;
    bool watchdogFired_ = false;
};

/// \brief Opens the connection (\p open, IO_HasScanner() by default) as a user without the right
/// to open the device node: the node loses its permissions and, for root, this thread's
/// file-system identity becomes nobody's (that drops the capability that overrides file
/// permissions, for this thread only).
int connectWithoutPermission(
    const EmulatedUsbUnit &usb,
    const std::function<int()> &open = [] { return IO_HasScanner("RLX-420TW"); });

}  // namespace rlx::test
