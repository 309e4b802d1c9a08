// backend_api_test.cpp: the backend's SANE calls against a virtual unit served on the unit link:
// opening and why an open fails, streaming, cancelling, failures mid-scan, options, windows and
// sensors.
#include <gtest/gtest.h>
#include <sane/sane.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rlx420.h"
#include "sane/Discovery.h"
#include "sane/SaneSupport.h"
#include "sim/UnitServer.h"

namespace rlx::test::sane {
namespace {

// These three codes name the commands that the failure tests make fail; they must match what the
// library sends, or the faults would never strike.
constexpr std::uint32_t kBeginScanCode = 0xAA550501;
constexpr std::uint32_t kEjectCode = 0xAA550602;
constexpr std::uint32_t kGetCalibDataCode = 0xAA550202;
// Three bytes for each pixel of a full 600 dpi frame: 3 * 1288 * 2344 = 9,057,216. Cancelled and
// failed frames must stay below this size.
constexpr std::size_t kColourFrameBytes = 3u * 1288 * 2344;

class SaneBackendTest : public ::testing::Test {
protected:
    // The server must be listening, and the configuration and environment in place, before
    // sane_init and sane_open. A failed assertion leaves only SetUp; TearDown still runs, so it
    // has to cope with a half-built fixture.
    void SetUp() override {
        server_ = std::make_unique<sim::UnitServer>((dir_ / "unit.sock").string());
        ASSERT_TRUE(server_->start());
        unitName_ = "unix:" + server_->path();
        // Lists the served unit first and "sim" second, an order the device list test relies on.
        // The extra units given to restart() come last.
        writeSaneConfig(dir_ / "conf", "rlx420", unitName_ + "\nsim\ncard-wait 1\n" + extraUnits_);
        configEnv_ = std::make_unique<ScopedEnv>("SANE_CONFIG_DIR", (dir_ / "conf").string());
        driveEnv_ = std::make_unique<ScopedEnv>("RLX420_DRIVE_C", dir_.path().string());
        unitEnv_ = std::make_unique<ScopedEnv>("RLX420_UNIT", std::nullopt);
        ASSERT_EQ(sane_init(nullptr, nullptr), SANE_STATUS_GOOD);
        ASSERT_EQ(sane_open(unitName_.c_str(), &handle_), SANE_STATUS_GOOD);
    }
    // Undoes SetUp in reverse: the handle closes while the backend and the unit still exist, and
    // the environment goes back last. restart() calls this in mid-test, so it must leave the
    // fixture ready for another SetUp.
    void TearDown() override {
        // Tests that close the handle themselves set it to null, which prevents a second close
        // here.
        if (handle_ != nullptr) sane_close(handle_);
        handle_ = nullptr;
        sane_exit();
        server_.reset();
        unitEnv_.reset();
        driveEnv_.reset();
        configEnv_.reset();
    }

    // restart() replaces the server, so a reference obtained here must not be kept across it.
    sim::VirtualUnit &unit() { return server_->unit(); }
    // Finds an option's number by its name, so the tests do not depend on the backend's numbering.
    // The search starts at 1 because SANE keeps option 0 for the option count, and the null
    // descriptor after the last option ends it with -1.
    int option(const char *name) {
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor *d = sane_get_option_descriptor(handle_, i);
            if (d == nullptr) return -1;
            // A descriptor may have no name, and strcmp must not be given a null pointer.
            if (d->name != nullptr && std::strcmp(d->name, name) == 0) return i;
        }
    }
    SANE_Status set(const char *name, std::string &value, SANE_Int *info = nullptr) {
        // The backend writes the entry it chose into the same buffer, and that may be longer than
        // the word given: "g" comes back as "Gray". The string stays 64 long, so callers compare
        // it through c_str().
        value.resize(64);
        return sane_control_option(handle_, option(name), SANE_ACTION_SET_VALUE, value.data(),
                                   info);
    }
    SANE_Status set(const char *name, const char *value, SANE_Int *info = nullptr) {
        // A literal cannot be written to, so a copy takes the written-back text, which is then
        // dropped.
        std::string buffer = value;
        return set(name, buffer, info);
    }
    // The value is a copy, so the caller does not see what the backend wrote back; the test of
    // rounded numbers calls the SANE function directly for that reason.
    SANE_Status set(const char *name, SANE_Word value, SANE_Int *info = nullptr) {
        return sane_control_option(handle_, option(name), SANE_ACTION_SET_VALUE, &value, info);
    }
    SANE_Word word(const char *name) {
        SANE_Word value = -1;
        // ASSERT_EQ needs a function returning void, so a failure is only recorded here and the
        // result is -1 unless the backend stored a value.
        EXPECT_EQ(
            sane_control_option(handle_, option(name), SANE_ACTION_GET_VALUE, &value, nullptr),
            SANE_STATUS_GOOD);
        return value;
    }
    /// Reads until the frame ends; the bytes go to \p bytes, the final status is returned.
    SANE_Status readFrame(std::vector<std::uint8_t> &bytes) {
        std::vector<SANE_Byte> chunk(100000);
        for (;;) {
            SANE_Int length = 0;
            const SANE_Status status = sane_read(handle_, chunk.data(), 100000, &length);
            if (status != SANE_STATUS_GOOD) return status;
            // Appends without clearing, so a caller that reuses its vector must empty it first.
            // Bytes arriving with a status other than GOOD are not kept.
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + length);
        }
    }
    sim::CardPosition card() {
        return unit().withState([](sim::UnitState &s) { return s.card; });
    }
    /// The expected frames come from the library's own connection, which the handle holds.
    std::vector<std::uint8_t> expectedWithoutHandle(Face face, const FrameArea &area) {
        // Closing frees the single connection for expectedFrame, and the unit is opened again
        // afterwards. Call this before setting options, because the test continues with a new
        // handle.
        sane_close(handle_);
        handle_ = nullptr;
        auto expected = expectedFrame(face, area);
        EXPECT_EQ(sane_open(unitName_.c_str(), &handle_), SANE_STATUS_GOOD);
        return expected;
    }
    /// Starts afresh with another pile and further configuration lines.
    void restart(const char *cards, const std::string &extraUnits = "") {
        // TearDown and SetUp are run by hand in the middle of a test. The pile and the extra lines
        // live outside both, so they last until the next restart.
        TearDown();
        // The old setting is put back before the new one is made, not after.
        pile_.reset();
        pile_ = std::make_unique<ScopedEnv>("RLX420_SIM_CARDS", cards);
        // Has to be stored before SetUp, which writes it into the configuration file.
        extraUnits_ = extraUnits;
        SetUp();
    }

    // Declared first and so destroyed last, after the server whose socket lies in it.
    TempDir dir_;
    // Not reset by TearDown, so the chosen pile is still in force when SetUp starts the next
    // server.
    std::unique_ptr<ScopedEnv> pile_;
    std::string extraUnits_;
    std::unique_ptr<sim::UnitServer> server_;
    std::string unitName_;
    std::unique_ptr<ScopedEnv> configEnv_, driveEnv_, unitEnv_;
    // Null means that no handle is open.
    SANE_Handle handle_ = nullptr;
};

TEST_F(SaneBackendTest, ListsTheConfiguredUnitsAsRlx420SheetfedScanners) {
    const SANE_Device **devices = nullptr;
    ASSERT_EQ(sane_get_devices(&devices, SANE_FALSE), SANE_STATUS_GOOD);
    std::vector<std::string> names;
    // SANE ends the device list with a null pointer, not with a count.
    for (; *devices != nullptr; ++devices) {
        names.emplace_back((*devices)->name);
        EXPECT_STREQ((*devices)->model, "RLX-420TW");
        EXPECT_STREQ((*devices)->type, "sheetfed scanner");
    }
    EXPECT_EQ(names, (std::vector<std::string>{unitName_, "sim"}));
}

TEST_F(SaneBackendTest, OnlyOneUnitOpensAtATimeAndUnlistedNamesAreRefused) {
    SANE_Handle second = nullptr;
    // The fixture's handle is still open, so even a listed name is refused as busy.
    EXPECT_EQ(sane_open("sim", &second), SANE_STATUS_DEVICE_BUSY);
    // With the first unit closed, the next refusal can only concern the name and not a busy
    // connection.
    sane_close(handle_);
    handle_ = nullptr;
    EXPECT_EQ(sane_open("unix:/nowhere", &second), SANE_STATUS_INVAL);
}

TEST_F(SaneBackendTest, AFailedOpenSaysWhyTheUnitCouldNotBeOpened) {
    // Built before the restart, because the configuration has to list the names, and kept alive to
    // the end so that the locked unit stays served.
    const UnopenableUnits units(dir_.path());
    restart("1", units.configLines());
    // An open handle would make the attempts below answer DEVICE_BUSY instead of their own reason.
    sane_close(handle_);
    handle_ = nullptr;
    struct Case {
        std::string name;
        bool asNobody;
        SANE_Status expected;
    };
    const Case cases[] = {
        {units.missing, false, SANE_STATUS_INVAL},
        {units.refusing, false, SANE_STATUS_IO_ERROR},
        {units.locked, true, SANE_STATUS_ACCESS_DENIED},
    };
    // setfsuid returns the previous id, which is put back after the attempt, so the change of user
    // lasts for one open only.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Root passes every permission check; as nobody (for this thread's file accesses
        // only) the socket's permissions count, as they do for a user.
        const auto fsuid = static_cast<uid_t>(::setfsuid(c.asNobody ? 65534 : ::geteuid()));
        SANE_Handle h = nullptr;
        // Only recorded on failure, because leaving the test here would skip putting the file
        // system id back.
        EXPECT_EQ(sane_open(c.name.c_str(), &h), c.expected);
        ::setfsuid(fsuid);
        // A unit that opened unexpectedly is closed, or the following case would find the
        // connection busy.
        if (h != nullptr) sane_close(h);
    }
}

TEST(SaneDiscovery, OnlyDevicesTheLibraryJudgesUnitsAreOffered) {
    // The records share vendor and product and differ only in address and passedOver, so
    // passedOver alone decides which ones are offered.
    auto record = [](const char *address, int passedOver) {
        RLX420UsbUnit unit{};
        unit.size = sizeof unit;
        std::snprintf(unit.address, sizeof unit.address, "%s", address);
        unit.vendor = 0x04b4;
        unit.product = 0x8613;
        unit.passedOver = passedOver;
        return unit;
    };
    const std::vector<RLX420UsbUnit> records = {
        record("libusb:001:002", RLX420_PASSED_OVER_ENDPOINTS),
        record("libusb:001:004", RLX420_PASSED_OVER_NONE),
        record("libusb:002:003", RLX420_PASSED_OVER_NOT_NAMED),
        record("libusb:003:001", RLX420_PASSED_OVER_NONE),
        record("libusb:003:002", RLX420_PASSED_OVER_CONFIGURATION),
    };
    // Two of the five records carry RLX420_PASSED_OVER_NONE; they come back in their original
    // order, the others are dropped.
    EXPECT_EQ(rlx::sane::usbUnitsIn(records),
              (std::vector<std::string>{"libusb:001:004", "libusb:003:001"}));
    EXPECT_TRUE(rlx::sane::usbUnitsIn({}).empty());
}

TEST_F(SaneBackendTest, TheFirstBytesArriveBeforeTheWholeCardIsRetrieved) {
    ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
    std::vector<SANE_Byte> chunk(4096);
    SANE_Int length = 0;
    ASSERT_EQ(sane_read(handle_, chunk.data(), 4096, &length), SANE_STATUS_GOOD);
    EXPECT_EQ(length, 4096);
    // Both numbers are taken in one call, so they describe the same moment of the scan.
    const auto [read, held] = unit().withState([](sim::UnitState &s) {
        return std::pair{s.scan.readPosition, s.scan.data.size()};
    });
    EXPECT_GT(read, 0u);
    // With the first 4096 bytes delivered, at most a sixteenth of the unit's data may have been
    // fetched. A backend that first collected the whole card would fail here.
    EXPECT_LE(read, held / 16);
}

TEST_F(SaneBackendTest, CancelBetweenCallsLeavesTheUnitToTheNextCallWhichEjectsTheCard) {
    // scanimage cancels from its SIGINT handler, where no unit work is safe: the cancel only
    // marks the pass, and the next call stops it.
    ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
    std::vector<SANE_Byte> chunk(4096);
    SANE_Int length = 0;
    ASSERT_EQ(sane_read(handle_, chunk.data(), 4096, &length), SANE_STATUS_GOOD);
    // Emptied just before the cancel, so a single command sent by sane_cancel itself would show.
    unit().clearCommandLog();
    sane_cancel(handle_);
    EXPECT_TRUE(unit().commandLog().empty());
    EXPECT_EQ(card(), sim::CardPosition::Inside);
    // This call does the pending work: it stops the scan, ejects the card and reports the cancel
    // with no data.
    EXPECT_EQ(sane_read(handle_, chunk.data(), 4096, &length), SANE_STATUS_CANCELLED);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(card(), sim::CardPosition::AtSlot);
    EXPECT_FALSE(unit().withState([](sim::UnitState &s) { return s.scan.scanning; }));
    // The next start is a new card, not the cancelled card's back; the pile held one card.
    EXPECT_EQ(sane_start(handle_), SANE_STATUS_NO_DOCS);
}

TEST_F(SaneBackendTest, AStartAfterACancelBetweenCallsEjectsTheOldCardAndTakesTheNext) {
    restart("2");
    ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
    std::vector<SANE_Byte> chunk(4096);
    SANE_Int length = 0;
    ASSERT_EQ(sane_read(handle_, chunk.data(), 4096, &length), SANE_STATUS_GOOD);
    sane_cancel(handle_);
    // No read comes between the cancel and this start, so the start itself has to clear away the
    // old card first.
    ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);  // a new card, not a cancelled start
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(readFrame(bytes), SANE_STATUS_EOF);
    // A full frame shows that nothing of the cancelled pass was counted or cut from the new card.
    EXPECT_EQ(bytes.size(), kColourFrameBytes);
}

TEST_F(SaneBackendTest, ACancelDuringABlockingReadStopsItEjectsTheCardAndSparesTheNextCard) {
    // Each round cancels a slow card from another thread while the reading side waits for its
    // lines, then scans the next card whole: a cancel that reached the library after its last
    // look must not stop the next card.
    constexpr int kRounds = 3;
    // Each round uses two cards, one cancelled and one scanned whole, so three rounds need six.
    restart("6");
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // At 400 lines a second the 2344 lines take almost six seconds, so the cancel arrives
        // while the frame is still under way.
        unit().withState([](sim::UnitState &s) { s.scan.linesPerSecond = 400; });
        ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
        // The thread polls until the unit has handed out some data, then waits 0, 7 or 14 ms
        // depending on the round, so the cancel meets the reader at different points.
        std::thread canceller([&] {
            // Once the scan is under way, at a different moment of the reading side each round.
            while (unit().withState([](sim::UnitState &s) { return s.scan.readPosition; }) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(7 * round));
            sane_cancel(handle_);
        });
        std::vector<std::uint8_t> bytes;
        const SANE_Status cancelled = readFrame(bytes);
        // Joined before the checks, so the cancel has returned and the thread no longer uses the
        // fixture.
        canceller.join();
        EXPECT_EQ(cancelled, SANE_STATUS_CANCELLED);
        EXPECT_LT(bytes.size(), kColourFrameBytes);
        EXPECT_EQ(card(), sim::CardPosition::AtSlot);
        EXPECT_FALSE(unit().withState([](sim::UnitState &s) { return s.scan.scanning; }));

        // Removes the slow pace for the second card, which must come through complete although a
        // cancel has just been handled.
        unit().withState([](sim::UnitState &s) { s.scan.linesPerSecond = 0; });
        ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
        bytes.clear();
        EXPECT_EQ(readFrame(bytes), SANE_STATUS_EOF);
        EXPECT_EQ(bytes.size(), kColourFrameBytes);
        sane_cancel(handle_);  // between calls: the card leaves, the back is dropped
        EXPECT_EQ(card(), sim::CardPosition::AtSlot);
    }
}

struct FailureCase {
    const char *name;
    // Runs on the new unit after the restart and before sane_start. A plain function pointer
    // suffices because the lambdas capture nothing.
    void (*arrange)(sim::VirtualUnit &);
    SANE_Status expected;
    // Tells whether the backend could still bring the card out: AtSlot after an eject, Inside when
    // the eject failed or the unit was gone.
    sim::CardPosition cardAfter;
};

TEST_F(SaneBackendTest, AUnitFailingMidScanEndsTheFrameWithAnErrorNeverAnEnd) {
    // The same marker gives an I/O error when the eject works and JAMMED when it does not, so the
    // eject decides the status. A disconnected unit cannot eject at all, yet still reports an I/O
    // error.
    const FailureCase cases[] = {
        {"failure marker in block 20",
         [](sim::VirtualUnit &u) {
             u.withState([](sim::UnitState &s) { s.scan.markerInBlock = 20; });
         },
         SANE_STATUS_IO_ERROR, sim::CardPosition::AtSlot},
        {"failure marker, then the card will not come out",
         [](sim::VirtualUnit &u) {
             u.withState([](sim::UnitState &s) { s.scan.markerInBlock = 20; });
             u.addFault({sim::FaultKind::FailOut, kEjectCode});
         },
         SANE_STATUS_JAMMED, sim::CardPosition::Inside},
        {"the unit goes away",
         [](sim::VirtualUnit &u) {
             u.withFaults([](sim::Faults &f) { f.disconnectAfterTransfers = 60; });
         },
         SANE_STATUS_IO_ERROR, sim::CardPosition::Inside},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new unit with one card for each case, so earlier faults and a used-up pile have no
        // effect.
        restart("1");
        c.arrange(unit());
        ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(readFrame(bytes), c.expected);
        // The frame must come out short, and with an error instead of EOF; a frontend would take
        // EOF for a finished picture.
        EXPECT_LT(bytes.size(), kColourFrameBytes);
        SANE_Byte byte = 0;
        SANE_Int length = 0;
        // The first error is kept: a further read must not turn into EOF or deliver more data.
        EXPECT_EQ(sane_read(handle_, &byte, 1, &length), c.expected);  // and it stays so
        EXPECT_EQ(card(), c.cardAfter);
        EXPECT_NE(sane_start(handle_), SANE_STATUS_GOOD);  // no back of a failed card
    }
}

TEST_F(SaneBackendTest, AFailedStartLeavesNoCardInside) {
    const FailureCase cases[] = {
        // The library answers a command the unit never took as a failure, so no frame begins.
        {"the scan command is lost",
         [](sim::VirtualUnit &u) {
             u.addFault({sim::FaultKind::FailOut, kBeginScanCode});
         },
         SANE_STATUS_IO_ERROR, sim::CardPosition::AtSlot},
        // An uncorrected image would be wrong; the frontend hears of an I/O error instead.
        {"the calibration cannot be read",
         [](sim::VirtualUnit &u) {
             u.addFault({sim::FaultKind::FailOut, kGetCalibDataCode});
         },
         SANE_STATUS_IO_ERROR, sim::CardPosition::AtSlot},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        restart("1");
        c.arrange(unit());
        // The fault hits a command sent during the start, so the error appears here and not at the
        // first read.
        EXPECT_EQ(sane_start(handle_), c.expected);
        EXPECT_EQ(card(), c.cardAfter);
        EXPECT_FALSE(unit().withState([](sim::UnitState &s) { return s.scan.scanning; }));
        SANE_Byte byte = 0;
        SANE_Int length = 0;
        // No frame was begun, so a read has nothing to give; it must refuse and report zero bytes.
        EXPECT_NE(sane_read(handle_, &byte, 1, &length), SANE_STATUS_GOOD);
        EXPECT_EQ(length, 0);
    }
}

TEST_F(SaneBackendTest, NumbersTakeTheNearestAllowedValueAndWriteItBack) {
    struct Case {
        const char *name;
        SANE_Word value, expected;
        bool inexact;
    };
    // 400 lies 100 from 300 but 200 from 600, so it becomes 300, and 2000 falls to the top value,
    // 600. The lower edge stops at the frame's length: 2344 lines / 600 * 25.4 = 99.2293 mm.
    const Case cases[] = {
        {"resolution", 300, 300, false},
        {"resolution", 400, 300, true},
        {"resolution", 2000, 600, true},
        {"tl-x", SANE_FIX(-5), 0, true},
        {"br-y", SANE_FIX(500), SANE_FIX(99.2293), true},
        {"tl-y", SANE_FIX(20), SANE_FIX(20), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        SANE_Int info = 0;
        SANE_Word value = c.value;
        ASSERT_EQ(
            sane_control_option(handle_, option(c.name), SANE_ACTION_SET_VALUE, &value, &info),
            SANE_STATUS_GOOD);
        // SANE_FIX values count in 1/65536, so a difference of 2 allows only for rounding in the
        // conversion.
        EXPECT_NEAR(value, c.expected, 2);  // written back: what is used
        EXPECT_EQ(word(c.name), value);
        EXPECT_EQ((info & SANE_INFO_INEXACT) != 0, c.inexact);
        // The reload flag is expected for exact values too, because they also change the frame's
        // size.
        EXPECT_NE(info & SANE_INFO_RELOAD_PARAMS, 0);
    }
    // A sensor can only be read, so setting it is refused.
    SANE_Word value = 1;
    EXPECT_EQ(
        sane_control_option(handle_, option("page-loaded"), SANE_ACTION_SET_VALUE, &value, nullptr),
        SANE_STATUS_INVAL);
}

TEST_F(SaneBackendTest, WordsTakeTheOneEntryTheyArePrefixesOfWithoutRegardToCase) {
    struct Case {
        const char *name;
        const char *given;
        SANE_Status status;
        const char *used;  ///< written back, and read back afterwards
        bool inexact;
    };
    // The cases build on one another: a refused word leaves the earlier choice, so "Lineart" still
    // reads back "Gray". "Colour" fails because it is not a prefix of "Color", while "ADF D" fits
    // "ADF Duplex" alone.
    const Case cases[] = {
        {"mode", "Color", SANE_STATUS_GOOD, "Color", false},
        {"mode", "color", SANE_STATUS_GOOD, "Color", true},
        {"mode", "GRAY", SANE_STATUS_GOOD, "Gray", true},
        {"mode", "g", SANE_STATUS_GOOD, "Gray", true},
        {"mode", "Lineart", SANE_STATUS_INVAL, "Gray", false},
        {"mode", "Colour", SANE_STATUS_INVAL, "Gray", false},
        {"source", "adf back", SANE_STATUS_GOOD, "ADF Back", true},
        {"source", "ADF D", SANE_STATUS_GOOD, "ADF Duplex", true},
        {"source", "adf", SANE_STATUS_INVAL, "ADF Duplex", false},  // three entries begin so
        {"source", "Flatbed", SANE_STATUS_INVAL, "ADF Duplex", false},
        {"source", "ADF Front", SANE_STATUS_GOOD, "ADF Front", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.given);
        std::string value = c.given;
        SANE_Int info = 0;
        EXPECT_EQ(set(c.name, value, &info), c.status);
        // After a refusal only the value read back below is checked, not the buffer or the info
        // flags.
        if (c.status == SANE_STATUS_GOOD) {
            EXPECT_STREQ(value.c_str(), c.used);
            EXPECT_EQ((info & SANE_INFO_INEXACT) != 0, c.inexact);
        }
        std::string now(64, '\0');
        ASSERT_EQ(sane_control_option(handle_, option(c.name), SANE_ACTION_GET_VALUE, now.data(),
                                      nullptr),
                  SANE_STATUS_GOOD);
        EXPECT_STREQ(now.c_str(), c.used);
    }
}

TEST_F(SaneBackendTest, AWindowCropsTheFrameAndReversedCornersMeanTheSame) {
    // The corners are the millimetres set below at 300 dpi: 10 mm is 118.1, so 118; 30 mm gives
    // 354, 20 mm gives 236, and 50 mm is 590.6, so 591. Taken first, because it closes and reopens
    // the handle.
    const auto expected = expectedWithoutHandle(Face::Back, {true, 300, 118, 236, 354, 591});
    ASSERT_EQ(set("resolution", 300), SANE_STATUS_GOOD);
    ASSERT_EQ(set("source", "ADF Back"), SANE_STATUS_GOOD);
    // Deliberately larger than br-x; the backend has to order the two, giving 354 - 118 = 236
    // pixels.
    ASSERT_EQ(set("tl-x", SANE_FIX(30)), SANE_STATUS_GOOD);
    ASSERT_EQ(set("br-x", SANE_FIX(10)), SANE_STATUS_GOOD);
    ASSERT_EQ(set("tl-y", SANE_FIX(20)), SANE_STATUS_GOOD);
    ASSERT_EQ(set("br-y", SANE_FIX(50)), SANE_STATUS_GOOD);
    SANE_Parameters p{};
    ASSERT_EQ(sane_get_parameters(handle_, &p), SANE_STATUS_GOOD);
    EXPECT_EQ(p.format, SANE_FRAME_RGB);
    EXPECT_EQ(p.pixels_per_line, 236);  // 118 .. 354 at 300 dpi
    EXPECT_EQ(p.lines, 355);            // 236 .. 591
    // Three bytes for each of the 236 pixels, with no padding at the line's end.
    EXPECT_EQ(p.bytes_per_line, 708);
    EXPECT_EQ(p.depth, 8);
    EXPECT_EQ(p.last_frame, SANE_TRUE);
    ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(readFrame(bytes), SANE_STATUS_EOF);
    EXPECT_EQ(bytes.size(), 708u * 355);
    // Compared as a bool, so a mismatch prints a short message and not 251,340 byte values.
    EXPECT_TRUE(bytes == expected) << "pixels differ";
    // Only the lines down to the window's foot were scanned: the card left early.
    EXPECT_EQ(card(), sim::CardPosition::AtSlot);
}

TEST_F(SaneBackendTest, SensorOptionsFollowTheCard) {
    EXPECT_EQ(word("page-loaded"), SANE_TRUE);
    EXPECT_EQ(word("top-edge"), SANE_FALSE);
    // Starting draws the card in: it leaves the loading sensor and reaches the edge sensor, so
    // both options change over.
    ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
    EXPECT_EQ(word("page-loaded"), SANE_FALSE);
    EXPECT_EQ(word("top-edge"), SANE_TRUE);
}

TEST_F(SaneBackendTest, WithoutACardStartSaysNoDocumentsAfterTheConfiguredWait) {
    // Takes away the card the unit starts with. The configured "card-wait 1" bounds how long the
    // start waits for another.
    unit().withState([](sim::UnitState &s) { s.card = sim::CardPosition::None; });
    EXPECT_EQ(sane_start(handle_), SANE_STATUS_NO_DOCS);
    // After giving up, the unit must not be left trying to draw a card in.
    EXPECT_FALSE(unit().withState([](sim::UnitState &s) { return s.drawing; }));
}

}  // namespace
}  // namespace rlx::test::sane

namespace rlx::test::sane {
namespace {

TEST_F(SaneBackendTest, SoftwareCropDeskewAndRotateCutTheCardOutOfTheFrame) {
    // Two cards: the first gives the duplex front and back, the second the cropped scan further
    // down.
    restart("id,id");
    SANE_Int info = 0;
    ASSERT_EQ(set("swrotate", SANE_TRUE, &info), SANE_STATUS_GOOD);
    // Both flags are needed, since the switch changes which options are active as well as the size
    // of the frame.
    EXPECT_NE(info & SANE_INFO_RELOAD_OPTIONS, 0);
    EXPECT_NE(info & SANE_INFO_RELOAD_PARAMS, 0);
    // The scan area belongs to the raw frame: inactive, and refused, while the card is cut out.
    const SANE_Option_Descriptor *tlx = sane_get_option_descriptor(handle_, option("tl-x"));
    EXPECT_FALSE(SANE_OPTION_IS_ACTIVE(tlx->cap));
    EXPECT_EQ(set("tl-x", SANE_FIX(5)), SANE_STATUS_INVAL);
    // Turning on rotation does not switch on the other two options, although the card is cut out
    // all the same.
    for (const char *name : {"swcrop", "swdeskew"}) EXPECT_EQ(word(name), SANE_FALSE);

    // Before the card is seen its height is unknown; once it is scanned, exact.
    SANE_Parameters before{};
    ASSERT_EQ(sane_get_parameters(handle_, &before), SANE_STATUS_GOOD);
    // SANE uses -1 for a line count not known in advance. The width is already certain: 85.60 mm /
    // 25.4 * 600 = 2022.
    EXPECT_EQ(before.lines, -1);
    EXPECT_EQ(before.pixels_per_line, 2022);
    ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
    SANE_Parameters front{};
    ASSERT_EQ(sane_get_parameters(handle_, &front), SANE_STATUS_GOOD);
    // An ID-1 card upright: 85.60 x 53.98 mm at 600 dpi.
    EXPECT_NEAR(front.pixels_per_line, 2022, 2);
    // The short side, 53.98 mm, is 1275 lines at 600 dpi.
    EXPECT_NEAR(front.lines, 1275, 2);
    EXPECT_EQ(front.bytes_per_line, 3 * front.pixels_per_line);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(readFrame(bytes), SANE_STATUS_EOF);
    // The parameters given after the start must match the delivered bytes exactly, because a
    // frontend sizes its image by them.
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(front.bytes_per_line) * front.lines);
    // Read whole, the card left at once.
    EXPECT_EQ(card(), sim::CardPosition::AtSlot);
    // The card has already left the unit, so the back comes from what was scanned with the front.
    ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);  // the duplex back, the same size
    SANE_Parameters back{};
    ASSERT_EQ(sane_get_parameters(handle_, &back), SANE_STATUS_GOOD);
    EXPECT_EQ(back.pixels_per_line, front.pixels_per_line);
    EXPECT_EQ(back.lines, front.lines);
    bytes.clear();
    EXPECT_EQ(readFrame(bytes), SANE_STATUS_EOF);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(back.bytes_per_line) * back.lines);

    // Crop alone keeps the card as it lay: across the frame, the long side along the travel.
    ASSERT_EQ(set("swrotate", SANE_FALSE), SANE_STATUS_GOOD);
    ASSERT_EQ(set("swcrop", SANE_TRUE), SANE_STATUS_GOOD);
    ASSERT_EQ(set("resolution", 300), SANE_STATUS_GOOD);
    ASSERT_EQ(set("mode", "Gray"), SANE_STATUS_GOOD);
    ASSERT_EQ(set("source", "ADF Front"), SANE_STATUS_GOOD);
    ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
    SANE_Parameters cropped{};
    ASSERT_EQ(sane_get_parameters(handle_, &cropped), SANE_STATUS_GOOD);
    EXPECT_EQ(cropped.format, SANE_FRAME_GRAY);
    // Without rotation the long side runs down the frame, so there are more lines than pixels in a
    // line, the reverse of the upright card above.
    EXPECT_GT(cropped.lines, cropped.pixels_per_line);
    EXPECT_NEAR(cropped.lines, 1011, 12);  // 85.60 mm at 300 dpi, plus what the skew adds
    bytes.clear();
    EXPECT_EQ(readFrame(bytes), SANE_STATUS_EOF);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(cropped.bytes_per_line) * cropped.lines);

    // Back to the raw frame: the scan area counts again.
    ASSERT_EQ(set("swcrop", SANE_FALSE, &info), SANE_STATUS_GOOD);
    // The descriptor is fetched again after the switch, so the check sees the option's present
    // state.
    EXPECT_TRUE(SANE_OPTION_IS_ACTIVE(sane_get_option_descriptor(handle_, option("tl-x"))->cap));
    EXPECT_EQ(set("tl-x", SANE_FIX(5)), SANE_STATUS_GOOD);
}

struct NoCardCase {
    // The pile text handed to restart(), which sets it as RLX420_SIM_CARDS before the new unit
    // starts.
    const char *pile;
    SANE_Status expected;
};

TEST_F(SaneBackendTest, WithoutAWholeCardTheCutIsRefusedAndTheCardLeaves) {
    // An empty pile ends as NO_DOCS, like an ordinary start. With "id:half" the start reports
    // JAMMED and delivers no partial cut.
    for (const NoCardCase c :
         {NoCardCase{"empty", SANE_STATUS_NO_DOCS}, NoCardCase{"id:half", SANE_STATUS_JAMMED}}) {
        SCOPED_TRACE(c.pile);
        restart(c.pile);
        // Any of the three software options needs a whole card; this test uses deskew alone, the
        // other one covers rotation and crop.
        ASSERT_EQ(set("swdeskew", SANE_TRUE), SANE_STATUS_GOOD);
        EXPECT_EQ(sane_start(handle_), c.expected);
        // Only Inside is ruled out, because with the empty pile there is no card that could wait
        // at the slot.
        EXPECT_NE(card(), sim::CardPosition::Inside);
    }
}

}  // namespace
}  // namespace rlx::test::sane
