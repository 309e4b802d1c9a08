// usb_transfer_test.cpp: command writes and reply reads through libusb and usbdevfs: the bytes
// on the wire, short and long reads, failed transfers, the write time-out, a unit that answers
// late and a unit that goes away; each scenario with the same results as over the unit link.
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "UsbTestSupport.h"
#include "device/CDuplexScanner.h"
#include "platform/LibusbLink.h"
#include "rlx420.h"
#include "usb/CEzUsbPort.h"

namespace rlx::test {
namespace {

// The first and third endpoints of the unit's layout. Bit 7, set in 0x86, marks the IN direction
// and is what the checks below test.
constexpr std::uint8_t kCommandEndpoint = 0x02;
constexpr std::uint8_t kReplyEndpoint = 0x86;
constexpr int kScanLines = 8;
constexpr std::size_t kColourRowBytes = 3864;
// Not a multiple of 512: 45 blocks and 148 bytes, so a read of this length ends in a short packet.
constexpr std::size_t kCalibBytes = 23188;

// Repeatable data whose neighbouring bytes differ, so shifted or lost bytes show. With seed 7 it
// starts 1, 9, 17; another seed moves the sequence, as 9 gives 2, 10, 17.
std::vector<std::uint8_t> pattern(std::size_t count, unsigned seed = 7) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) >> 2);
    return bytes;
}

// The first argument is taken by value, so appending changes a copy and not the caller's vector.
std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A scenario records every result and every output in the transcript. It is run once over the unit
// link and once over USB, so it must do the same in both runs and must not record anything that
// varies, such as times.
void statusQueries(sim::VirtualUnit &, Transcript &t) {
    unsigned int value = 0xDEADBEEF;
    t.result(IO_GetDeviceStatus(&value));
    t.result(value);
    t.result(IO_GetSensorStatus(&value));
    t.result(value);
    t.result(IO_GetCardStatus(&value));
    t.result(value);
    t.result(IO_GetChipID(&value));
    t.result(value);
    // Zeroed and recorded in full, so bytes written after the version text count too.
    char version[256] = {};
    t.result(IO_GetVersion(version));
    t.bytes(version, sizeof version);
    unsigned int mode[5] = {};
    t.result(IO_GetScanModeK5(mode));
    t.bytes(mode, sizeof mode);
}

// Each fault is armed just before the calls it is meant for, and the scenario then carries on over
// the same connection. What the later commands answer after a failure is compared as well.
void shortAndFailedTransfers(sim::VirtualUnit &unit, Transcript &t) {
    unsigned int value = 0xDEADBEEF;
    // The unit sends only the status word of an 8-byte reply: still a reply.
    unit.addFault({sim::FaultKind::ShortIn, 0xAA550205, 0, 4});
    t.result(IO_GetCardStatus(&value));
    t.result(value);
    unit.addFault({sim::FaultKind::FailOut, 0xAA552006});
    t.result(IO_Beep(3));
    unit.addFault({sim::FaultKind::FailIn, 0xAA552005});
    // Set again so that the transcript shows what a failed read does to the caller's variable, not
    // what an earlier call left in it.
    value = 0xDEADBEEF;
    t.result(IO_GetChipID(&value));
    t.result(value);
    unit.addFault({sim::FaultKind::FailIn, 0xAA550507});
    t.result(IO_StartSuckCard());
    t.result(IO_GetMagcardDataLength(1, &value));
    t.result(IO_GetDeviceError());
    t.result(IO_GetDeviceStatus(&value));
    t.result(value);
}

void calibrationBlock(sim::VirtualUnit &, Transcript &t) {
    // Filled with a value other than zero, so that any part the call leaves unwritten is recorded
    // as such.
    std::vector<std::uint8_t> block(kCalibBytes, 0xA5);
    t.result(IO_GetCalibData(block.data()));
    t.bytes(block.data(), block.size());
}

void firmwareSession(sim::VirtualUnit &, Transcript &t) {
    // A block of 584 bytes and a shorter rest of 100, so both a full and a partial data command
    // are sent. The chip ID query at the end shows how the unit answers after the session.
    const auto image = pattern(584 + 100);
    t.result(IO_StartProg());
    t.result(IO_ProgData(image.data(), 584));
    t.result(IO_ProgData(image.data() + 584, 100));
    t.result(IO_StopProg());
    unsigned int chip = 0;
    t.result(IO_GetChipID(&chip));
    t.result(chip);
}

/// A whole card: drawn in, scanned in colour, its stripe read, ejected.
void cardScan(sim::VirtualUnit &, Transcript &t) {
    t.result(IO_StartSuckCard());
    const unsigned int mode[5] = {1, 16, 16, 16, 16};
    t.result(IO_SetScanModeK5(mode));
    t.result(IO_BeginScan());
    unsigned int length = 0;
    t.result(IO_GetScanDataLength(&length));
    t.result(length);
    // One buffer for each side of the card, 8 rows of 3864 bytes, 30912 in all. They start as
    // zeros, so both runs compare equal where nothing is written.
    std::vector<std::uint8_t> up(kScanLines * kColourRowBytes), down(up.size());
    t.result(IO_GetImageBlockK5(up.data(), down.data(), kScanLines, 0));
    t.bytes(up.data(), up.size());
    t.bytes(down.data(), down.size());
    for (unsigned int track = 1; track <= 3; ++track) {
        unsigned int bytes = 0;
        t.result(IO_GetMagcardDataLength(track, &bytes));
        // Eight bytes more than the reported length, recorded with the rest: writing past the end
        // over one of the links shows up as a difference, and a track of length 0 still has a
        // valid buffer.
        std::vector<std::uint8_t> stripe(bytes + 8);
        t.result(IO_GetMagcardData(track, stripe.data(), &bytes));
        t.bytes(stripe.data(), stripe.size());
    }
    t.result(IO_EndScan());
    t.result(IO_EjectCard());
    unsigned int card = 0;
    t.result(IO_GetCardStatus(&card));
    t.result(card);
}

/// A scan whose unit goes away while the library waits for the scan data length.
void scanUntilTheUnitIsGone(Transcript &t, const std::function<void()> &beforeLength = {}) {
    t.result(IO_StartSuckCard());
    t.result(IO_BeginScan());
    // The hook runs after the scan has begun and just before the query that will not be answered.
    // The unit link leaves it empty and uses a fault instead; USB uses it to pull the unit out.
    if (beforeLength) beforeLength();
    // A marker that shows whether the length is left alone when the query fails. The calls after
    // it are made on a unit already gone, and their failure results are part of the comparison.
    unsigned int length = 77;
    t.result(IO_GetScanDataLength(&length));
    t.result(length);
    std::vector<std::uint8_t> up(kScanLines * kColourRowBytes), down(up.size());
    t.result(IO_GetImageBlockK5(up.data(), down.data(), kScanLines, 0));
    t.result(IO_GetDeviceError());
    t.result(IO_EndScan());
    t.result(IO_EjectCard());
}

void goneAtScanDataLength(sim::VirtualUnit &unit, Transcript &t) {
    // Added first because the next step changes the last pending fault. Skipping one match lets
    // the command itself through and strikes at the reply.
    unit.addFault({sim::FaultKind::Disconnect, 0xAA550505});
    // The command goes out; the unit vanishes instead of answering it.
    unit.withFaults([](sim::Faults &f) { f.pending.back().skip = 1; });
    scanUntilTheUnitIsGone(t);
}

// A plain function, so that exactly the same code drives the unit link and USB.
struct SameResultsCase {
    const char *name;
    void (*scenario)(sim::VirtualUnit &, Transcript &);
};

void PrintTo(const SameResultsCase &c, std::ostream *os) {
    *os << c.name;
}

struct Host {
    const char *name;
    std::uint32_t capabilities;
};
void PrintTo(const Host &h, std::ostream *os) {
    *os << h.name;
}
// The same scenarios run on a host that takes a long transfer as one URB and on one where libusb
// has to split it; the results must not depend on which it is.
const Host kHosts[] = {{"OneUrbHost", kOneUrbHost}, {"SplittingHost", kSplittingHost}};

/// The IN transfers of a URB list: a URB that continues a transfer adds to the one before.
std::vector<std::size_t> inTransferLengths(const std::vector<UrbRecord> &urbs) {
    // Adds split transfers together again: URBs of 16384 and 6804 bytes, the second marked as a
    // continuation, count as one transfer of 23188.
    std::vector<std::size_t> lengths;
    for (const UrbRecord &urb : urbs) {
        if ((urb.endpoint & 0x80) == 0) continue;
        // The check for an empty list guards back(), which is undefined on an empty vector; a
        // continuation with nothing before it starts an entry of its own.
        if ((urb.flags & USBDEVFS_URB_BULK_CONTINUATION) != 0 && !lengths.empty())
            lengths.back() += urb.length;
        else
            lengths.push_back(urb.length);
    }
    return lengths;
}

class UsbSameAsUnitLink : public UsbUnitTest,
                          public ::testing::WithParamInterface<std::tuple<SameResultsCase, Host>> {
};

// The unit link gives the reference, so no expected values are written here: a change in the
// library that affects both links alike passes this test.
TEST_P(UsbSameAsUnitLink, GivesTheResultsAndBytesOfTheUnitLink) {
    const auto &[scenario, host] = GetParam();
    const Transcript overLink = overUnitLink(scenario.scenario);
    EmulatedUsbOptions options;
    options.capabilities = host.capabilities;
    const Transcript overUsbBus = overUsb(scenario.scenario, options);
    EXPECT_EQ(overUsbBus, overLink);
    // Commands go to the first endpoint, replies come from the third, and no read asks for
    // less than a whole 512-byte staging block.
    for (const UrbRecord &urb : usb().urbs()) {
        if ((urb.endpoint & 0x80) != 0)
            EXPECT_EQ(urb.endpoint, kReplyEndpoint);
        else
            EXPECT_EQ(urb.endpoint, kCommandEndpoint);
    }
    // Checked on joined transfers, since the last URB of a split one may be short. A request
    // smaller than the packet a device sends ends in an overflow error, so even an 8-byte reply is
    // read with 512 bytes of room.
    for (const std::size_t asked : inTransferLengths(usb().urbs())) EXPECT_GE(asked, 512u);
}

// Combines six scenarios with two hosts into twelve tests, named like "CardScan_OneUrbHost".
INSTANTIATE_TEST_SUITE_P(
    Scenarios, UsbSameAsUnitLink,
    ::testing::Combine(::testing::Values(SameResultsCase{"StatusQueries", statusQueries},
                                         SameResultsCase{"ShortAndFailedTransfers",
                                                         shortAndFailedTransfers},
                                         SameResultsCase{"CalibrationBlock", calibrationBlock},
                                         SameResultsCase{"FirmwareSession", firmwareSession},
                                         SameResultsCase{"CardScan", cardScan},
                                         SameResultsCase{"UnitGoneMidScan", goneAtScanDataLength}),
                       ::testing::ValuesIn(kHosts)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// One library call and the exact traffic it must cause. The functions are plain pointers, so the
// lambdas given for them cannot capture anything.
struct WireCase {
    const char *name;
    int (*prepare)();  ///< may be null
    int (*call)();
    std::vector<std::uint8_t> command;  ///< the one OUT transfer, byte for byte
    std::size_t asked;                  ///< what the one IN transfer asks for
};

// Four words of header, 16 bytes, and no parameters. The library wants 8 bytes back but asks for a
// whole block.
WireCase statusCase() {
    return {"StatusQueryAsksForAWholeBlock", nullptr,
            [] {
                unsigned int v = 0;
                return IO_GetDeviceStatus(&v);
            },
            le32({0xAA550201, 0, 8, 0}), 512};
}

// The second header word, 4, is the number of parameter bytes that follow. The parameter goes out
// as 34 12 00 00 in the same transfer, 20 bytes in all, not in a second one.
WireCase beepCase() {
    return {"ParametersFollowTheHeaderInOneTransfer", nullptr, [] { return IO_Beep(0x1234); },
            le32({0xAA552006, 4, 4, 0, 0x1234}), 512};
}

// 16 bytes of header and 584 of data make the 600. The data is generated again for the expected
// command, so both calls of pattern() need the same seed.
WireCase largestCommandCase() {
    return {"LargestCommandIs600Bytes", IO_StartProg,
            [] {
                const auto data = pattern(584, 9);
                return IO_ProgData(data.data(), 584);
            },
            concat(le32({0xAA552002, 584, 0, 0}), pattern(584, 9)), 512};
}

void PrintTo(const WireCase &c, std::ostream *os) {
    *os << c.name;
}

class UsbWire : public UsbUnitTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(UsbWire, SendsOneCommandTransferAndOneReplyRead) {
    const WireCase &c = GetParam();
    plug();
    ASSERT_EQ(connect(), 1);
    if (c.prepare != nullptr) {
        ASSERT_EQ(c.prepare(), 0);
    }
    // Drops what connecting and preparing sent; otherwise the command that starts programming
    // would be counted with the one under test.
    usb().clearRecords();
    EXPECT_EQ(c.call(), 0);
    const auto urbs = usb().urbs();
    ASSERT_EQ(urbs.size(), 2u);
    EXPECT_EQ(urbs[0].endpoint, kCommandEndpoint);
    EXPECT_EQ(urbs[0].data, c.command);
    EXPECT_EQ(urbs[1].endpoint, kReplyEndpoint);
    EXPECT_EQ(urbs[1].length, c.asked);
}

INSTANTIATE_TEST_SUITE_P(Commands, UsbWire,
                         ::testing::Values(statusCase(), beepCase(), largestCommandCase()),
                         [](const auto &info) { return std::string(info.param.name); });

class UsbLongRead : public UsbUnitTest, public ::testing::WithParamInterface<Host> {};

// Works on the port below the IO_ functions to choose the read length freely. It shows that a long
// read goes out with its own length and that a shorter answer is a success, not an error.
TEST_P(UsbLongRead, AsksForExactlyItsLengthStraightIntoTheBufferAndTakesAShortAnswer) {
    EmulatedUsbOptions options;
    options.capabilities = GetParam().capabilities;
    plug(options);
    CEzUsbPort port(platform::openLibusbLink({}).link);
    ASSERT_EQ(port.IsOpen(), 1);
    struct Case {
        std::uint32_t asked;
        std::size_t unitHas;
    };
    // A long read answered in full, a read of exactly one block, and a long read of which the unit
    // sends only 1000 bytes.
    for (const Case c : {Case{kCalibBytes, kCalibBytes}, Case{512, 512}, Case{kCalibBytes, 1000}}) {
        SCOPED_TRACE(testing::Message() << c.asked << " bytes asked, " << c.unitHas << " sent");
        const auto lines = pattern(c.unitHas, c.asked);
        // The data and the read position are set for each case, because the case before has moved
        // the position.
        usb().unit().withState([&](sim::UnitState &s) {
            s.scan.data = lines;
            s.scan.readPosition = 0;
        });
        usb().clearRecords();
        const auto param = le32({c.asked});
        // The read needs this command first. The length asked for stands in the header and again
        // as the 4-byte parameter.
        ASSERT_EQ(port.Write({0xAA550506, 4, c.asked, 0}, 4, param.data()), 1);
        // The filling marks bytes the unit did not send: in the short case the last 22188 of 23188
        // must still be 0xEE. In the other two cases that range is empty and the check holds at
        // once.
        std::vector<std::uint8_t> got(c.asked, 0xEE);
        ASSERT_EQ(port.Read(got.data(), c.asked), 1);
        EXPECT_TRUE(std::equal(lines.begin(), lines.end(), got.begin()));
        EXPECT_TRUE(std::all_of(got.begin() + static_cast<long>(c.unitHas), got.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));
        // One transfer of exactly the length asked, even on the host that splits it into several
        // URBs.
        EXPECT_EQ(inTransferLengths(usb().urbs()), std::vector<std::size_t>{c.asked});
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, UsbLongRead, ::testing::ValuesIn(kHosts),
                         [](const auto &info) { return std::string(info.param.name); });

// A write without an answer must end by itself, be withdrawn from the kernel, and leave the
// connection usable.
TEST_F(UsbUnitTest, AWriteTheUnitNeverCompletesIsCancelledAtItsLimitAndTheNextCommandGoesThrough) {
    plug();
    // The library's limit is 10 s; the transport takes a shorter one so that the test need not
    // wait for it.
    constexpr int kWriteLimitMs = 150;
    CEzUsbPort port(platform::openLibusbLink({}).link, kWriteLimitMs);
    ASSERT_EQ(port.IsOpen(), 1);
    // The scanner works on the port declared above it, so the port must outlive it.
    CDuplexScanner device(port);
    usb().unit().addFault({sim::FaultKind::StallOut, 0xAA550C01, 0, 0, 600000});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device.StartRFID(), -1);  // its write-failure result
    // Only the lower bound is checked: it proves that the write waited for its limit, while a slow
    // machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWriteLimitMs));
    EXPECT_EQ(usb().discards(), 1);
    // The abandoned transfer is gone; the connection goes on.
    for (int i = 0; i < 2; ++i) {
        // Two queries, so that a late effect of the cancelled write on the second one would also
        // be noticed.
        std::uint32_t status = 99;
        EXPECT_EQ(device.GetDeviceStatus(&status), 0);
        EXPECT_EQ(status, 0u);
    }
}

TEST_F(UsbUnitTest, ACommandTheUnitRefusesFailsAloneAndTheNextOneGoesThrough) {
    plug();
    ASSERT_EQ(connect(), 1);
    usb().unit().addFault({sim::FaultKind::FailOut, 0xAA550C01});
    EXPECT_EQ(IO_StartRFID(), -1);  // its write-failure result
    // A stalled bulk endpoint refuses further transfers until its halt is cleared. It must be
    // cleared once here, or the chip ID query below could not get through.
    EXPECT_EQ(usb().clearedHalts(), 1);
    unsigned int chip = 0;
    EXPECT_EQ(IO_GetChipID(&chip), 0);
    EXPECT_EQ(chip, 0x420A5A01u);
}

TEST_F(UsbUnitTest, AReadWaitsForAUnitThatAnswersLate) {
    plug();
    ASSERT_EQ(connect(), 1);
    usb().setSilent(true);
    // Arranged before the query because the query blocks: the unit starts to answer while the
    // library is already waiting, and the late reply must count as a normal one.
    later(300, [this] { usb().setSilent(false); });
    unsigned int chip = 0;
    EXPECT_EQ(IO_GetChipID(&chip), 0);
    EXPECT_EQ(chip, 0x420A5A01u);
}

TEST_F(UsbUnitTest, AUnitUnpluggedWhileTheLibraryWaitsEndsTheScanWithItsFailureResults) {
    // The reference run loses its unit through an injected fault, the USB run through a real
    // unplugging during the wait. Both must leave the same results behind.
    const Transcript overLink = overUnitLink(goneAtScanDataLength);
    const Transcript overUsbBus = overUsb([this](sim::VirtualUnit &, Transcript &t) {
        scanUntilTheUnitIsGone(t, [this] {
            // The unit takes the scan data length query, says nothing, and is pulled out.
            usb().setSilent(true);
            // The delay gives the library time to send the query and start its read, so the unit
            // disappears under a pending transfer and not before it.
            later(300, [this] { usb().unplug(); });
        });
    });
    EXPECT_EQ(overUsbBus, overLink);
    EXPECT_EQ(usb().discards(), 0);  // the read ended because the device went, not cancelled
}

TEST_F(UsbUnitTest, AfterTheUnitIsGoneTheNextConnectionFindsNone) {
    plug();
    ASSERT_EQ(connect(), 1);
    // Unplugged between commands, so the next command already fails in sending. The caller's 99
    // must survive, and connecting again must find nothing instead of going on with the old
    // connection.
    usb().unplug();
    unsigned int status = 99;
    EXPECT_EQ(IO_GetDeviceStatus(&status), 1);  // a command that could not be sent
    EXPECT_EQ(status, 99u);
    EXPECT_EQ(connect(), 0);
}

}  // namespace
}  // namespace rlx::test
