// UsbTestSupport.cpp: the USB emulation fixture, diagnostics capture and scenario runs.
#include "UsbTestSupport.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "rlx420.h"
#include "sim/UnitServer.h"

namespace rlx::test {

namespace {
// No scenario here takes this long unless the library hangs in a transfer.
constexpr auto kHangLimit = std::chrono::seconds(40);
constexpr uid_t kNobody = 65534;
}  // namespace

StderrCapture::StderrCapture() {
    // Text still buffered belongs to the old stderr, so it goes out before the switch.
    std::fflush(stderr);
    char path[] = "/tmp/rlx420-stderr-XXXXXX";
    file_ = ::mkstemp(path);
    // saved_ stays -1 here, which makes text() return an empty string and leave stderr alone.
    if (file_ < 0) return;
    ::unlink(path);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
    text();
}

// Works once: stderr is restored first, then the file is rewound, since writing left its offset at
// the end. saved_ becomes -1, so a later call, such as the destructor's, returns empty.
std::string StderrCapture::text() {
    if (saved_ < 0) return {};
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    std::string captured;
    char chunk[4096];
    ::lseek(file_, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(file_, chunk, sizeof chunk)) > 0;)
        captured.append(chunk, static_cast<std::size_t>(n));
    ::close(file_);
    file_ = -1;
    return captured;
}

void Transcript::bytes(const void *data, std::size_t count) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    buffers.emplace_back(p, p + count);
}

void PrintTo(const Transcript &t, std::ostream *os) {
    *os << "results {";
    for (long long r : t.results) *os << ' ' << r;
    *os << " } commands {" << std::hex;
    for (std::uint32_t c : t.commands) *os << " 0x" << c;
    *os << std::dec << " } buffers {";
    for (const auto &b : t.buffers) {
        *os << " [" << b.size() << ':';
        // Only the first 12 bytes are printed, after the full size: a 512-byte buffer shows 512
        // and then 12 numbers. The cast keeps a byte from printing as a character.
        for (std::size_t i = 0; i < b.size() && i < 12; ++i) *os << ' ' << int(b[i]);
        *os << ']';
    }
    *os << " }";
}

void UsbUnitTest::TearDown() {
    // Helpers and the watchdog may still use usb_, so they are joined before it is destroyed; the
    // library lets go of the device in between.
    stopHelpers();
    disconnectLibrary();
    usb_.reset();
}

void UsbUnitTest::stopHelpers() {
    for (std::thread &helper : helpers_) helper.join();
    helpers_.clear();
    // overUsb() and TearDown() both come through here; after the first pass the thread is no
    // longer joinable, so the second skips this block.
    if (watchdog_.joinable()) {
        {
            std::lock_guard lock(watchdogMutex_);
            testDone_ = true;
        }
        watchdogWake_.notify_all();
        watchdog_.join();
        EXPECT_FALSE(watchdogFired_) << "the library hung in a transfer; the device was unplugged";
        watchdogFired_ = false;
    }
}

EmulatedUsbUnit &UsbUnitTest::plug(EmulatedUsbOptions options) {
    usb_ = std::make_unique<EmulatedUsbUnit>(std::move(options));
    EXPECT_TRUE(usb_->ready()) << usb_->error();
    // A second plug() before stopHelpers() keeps the running watchdog and its original 40-second
    // deadline.
    if (!watchdog_.joinable()) {
        testDone_ = false;
        watchdog_ = std::thread([this] {
            std::unique_lock lock(watchdogMutex_);
            // Returns true as soon as testDone_ is set. After 40 seconds without it, unplugging
            // ends the pending URBs, so that a blocked library call can return and the test can
            // report the hang.
            if (watchdogWake_.wait_for(lock, kHangLimit, [this] { return testDone_; })) return;
            watchdogFired_ = true;
            usb_->unplug();
        });
    }
    return *usb_;
}

int UsbUnitTest::connect() {
    return IO_HasScanner("RLX-420TW");
}

void UsbUnitTest::later(int delayMs, std::function<void()> action) {
    helpers_.emplace_back([delayMs, action = std::move(action)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        action();
    });
}

Transcript UsbUnitTest::overUnitLink(const Scenario &scenario) {
    TempDir socketDir;
    sim::UnitServer server((socketDir / "unit.sock").string());
    EXPECT_TRUE(server.start());
    ScopedEnv unit("RLX420_UNIT", "unix:" + server.path());
    Transcript t;
    EXPECT_EQ(connect(), 1);
    scenario(server.unit(), t);
    disconnectLibrary();
    // The log is taken after the disconnect, here and in overUsb(), so commands sent while closing
    // would count in both transcripts.
    t.commands = server.unit().commandLog();
    server.stop();
    return t;
}

Transcript UsbUnitTest::overUsb(const Scenario &scenario, EmulatedUsbOptions options) {
    EmulatedUsbUnit &emulated = plug(std::move(options));
    Transcript t;
    EXPECT_EQ(connect(), 1);
    scenario(emulated.unit(), t);
    stopHelpers();
    disconnectLibrary();
    t.commands = emulated.unit().commandLog();
    return t;
}

int connectWithoutPermission(const EmulatedUsbUnit &usb, const std::function<int()> &open) {
    // The testbed stays open to everyone (libusb's device monitor makes its socket there, and
    // umockdev connects to the node's ioctl socket even when the open failed), so that only the
    // device node itself is out of reach.
    ::chmod(usb.rootDir().c_str(), 01777);
    // path grows with each +=, ending at /ioctl/dev/bus/usb/001 below the root; with /002 added,
    // this fits the default bus 1 and address 2.
    std::string path = usb.rootDir();
    for (const char *part : {"/ioctl", "/dev", "/bus", "/usb", "/001"})
        ::chmod((path += part).c_str(), 0755);
    ::chmod((path + "/002").c_str(), 0777);
    ::chmod(usb.nodeFile().c_str(), 0);
    const bool root = ::geteuid() == 0;
    if (root) ::setfsuid(kNobody);
    const int opened = open();
    if (root) ::setfsuid(0);
    ::chmod(usb.rootDir().c_str(), 0700);
    return opened;
}

}  // namespace rlx::test
