// backend_api_test.cpp: the backend's SANE calls against a virtual unit served on the unit link:
// streaming, cancelling, failures mid-scan, options, windows and sensors.
#include <gtest/gtest.h>
#include <sane/sane.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sane/SaneSupport.h"
#include "sim/UnitServer.h"

namespace rlx::test::sane {
namespace {

constexpr std::uint32_t kBeginScanCode = 0xAA550501;
constexpr std::uint32_t kEjectCode = 0xAA550602;

class SaneBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<sim::UnitServer>((dir_ / "unit.sock").string(),
                                                    sim::FeedSettings::patternPile());
        ASSERT_TRUE(server_->start());
        unitName_ = "unix:" + server_->path();
        writeSaneConfig(dir_ / "conf", "rlx420", unitName_ + "\nsim\ncard-wait 1\n");
        configEnv_ = std::make_unique<ScopedEnv>("SANE_CONFIG_DIR", (dir_ / "conf").string());
        driveEnv_ = std::make_unique<ScopedEnv>("RLX420_DRIVE_C", dir_.path().string());
        unitEnv_ = std::make_unique<ScopedEnv>("RLX420_UNIT", std::nullopt);
        ASSERT_EQ(sane_init(nullptr, nullptr), SANE_STATUS_GOOD);
        ASSERT_EQ(sane_open(unitName_.c_str(), &handle_), SANE_STATUS_GOOD);
    }
    void TearDown() override {
        if (handle_ != nullptr) sane_close(handle_);
        handle_ = nullptr;
        sane_exit();
        server_.reset();
        unitEnv_.reset();
        driveEnv_.reset();
        configEnv_.reset();
    }

    sim::VirtualUnit &unit() { return server_->unit(); }
    int option(const char *name) {
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor *d = sane_get_option_descriptor(handle_, i);
            if (d == nullptr) return -1;
            if (d->name != nullptr && std::strcmp(d->name, name) == 0) return i;
        }
    }
    SANE_Status set(const char *name, const char *value, SANE_Int *info = nullptr) {
        std::string buffer = value;
        buffer.resize(64);
        return sane_control_option(handle_, option(name), SANE_ACTION_SET_VALUE, buffer.data(),
                                   info);
    }
    SANE_Status set(const char *name, SANE_Word value, SANE_Int *info = nullptr) {
        return sane_control_option(handle_, option(name), SANE_ACTION_SET_VALUE, &value, info);
    }
    SANE_Word word(const char *name) {
        SANE_Word value = -1;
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
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + length);
        }
    }
    sim::CardPosition card() {
        return unit().withState([](sim::UnitState &s) { return s.card; });
    }

    TempDir dir_;
    std::unique_ptr<sim::UnitServer> server_;
    std::string unitName_;
    std::unique_ptr<ScopedEnv> configEnv_, driveEnv_, unitEnv_;
    SANE_Handle handle_ = nullptr;
};

TEST_F(SaneBackendTest, ListsTheConfiguredUnitsAsRlx420SheetfedScanners) {
    const SANE_Device **devices = nullptr;
    ASSERT_EQ(sane_get_devices(&devices, SANE_FALSE), SANE_STATUS_GOOD);
    std::vector<std::string> names;
    for (; *devices != nullptr; ++devices) {
        names.emplace_back((*devices)->name);
        EXPECT_STREQ((*devices)->model, "RLX-420TW");
        EXPECT_STREQ((*devices)->type, "sheetfed scanner");
    }
    EXPECT_EQ(names, (std::vector<std::string>{unitName_, "sim"}));
}

TEST_F(SaneBackendTest, OnlyOneUnitOpensAtATimeAndUnlistedNamesAreRefused) {
    SANE_Handle second = nullptr;
    EXPECT_EQ(sane_open("sim", &second), SANE_STATUS_DEVICE_BUSY);
    sane_close(handle_);
    handle_ = nullptr;
    EXPECT_EQ(sane_open("unix:/nowhere", &second), SANE_STATUS_INVAL);
}

TEST_F(SaneBackendTest, TheFirstBytesArriveBeforeTheWholeCardIsRetrieved) {
    ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
    std::vector<SANE_Byte> chunk(4096);
    SANE_Int length = 0;
    ASSERT_EQ(sane_read(handle_, chunk.data(), 4096, &length), SANE_STATUS_GOOD);
    EXPECT_EQ(length, 4096);
    const auto [read, held] = unit().withState([](sim::UnitState &s) {
        return std::pair{s.scan.readPosition, s.scan.data.size()};
    });
    EXPECT_GT(read, 0u);
    EXPECT_LE(read, held / 16);
}

TEST_F(SaneBackendTest, CancelEjectsTheCardAndDropsTheUnreadBack) {
    ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
    std::vector<SANE_Byte> chunk(4096);
    SANE_Int length = 0;
    ASSERT_EQ(sane_read(handle_, chunk.data(), 4096, &length), SANE_STATUS_GOOD);
    EXPECT_EQ(card(), sim::CardPosition::Inside);
    sane_cancel(handle_);
    EXPECT_EQ(card(), sim::CardPosition::AtSlot);
    EXPECT_FALSE(unit().withState([](sim::UnitState &s) { return s.scan.scanning; }));
    EXPECT_EQ(sane_read(handle_, chunk.data(), 4096, &length), SANE_STATUS_CANCELLED);
    EXPECT_EQ(length, 0);
    // The next start is a new card, not the cancelled card's back; the pile held one card.
    EXPECT_EQ(sane_start(handle_), SANE_STATUS_NO_DOCS);
}

struct FailureCase {
    const char *name;
    void (*arrange)(sim::VirtualUnit &);
    SANE_Status expected;
    sim::CardPosition cardAfter;
};

TEST_F(SaneBackendTest, AUnitFailingMidScanEndsTheFrameWithAnErrorNeverAnEnd) {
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
        TearDown();
        SetUp();
        c.arrange(unit());
        ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(readFrame(bytes), c.expected);
        EXPECT_LT(bytes.size(), 3u * 1288 * 2344);
        SANE_Byte byte = 0;
        SANE_Int length = 0;
        EXPECT_EQ(sane_read(handle_, &byte, 1, &length), c.expected);  // and it stays so
        EXPECT_EQ(card(), c.cardAfter);
        EXPECT_NE(sane_start(handle_), SANE_STATUS_GOOD);  // no back of a failed card
    }
}

TEST_F(SaneBackendTest, ALostScanCommandFailsTheStartItself) {
    // The library answers a command the unit never took as a failure, so no frame begins.
    unit().addFault({sim::FaultKind::FailOut, kBeginScanCode});
    EXPECT_EQ(sane_start(handle_), SANE_STATUS_IO_ERROR);
    EXPECT_EQ(card(), sim::CardPosition::AtSlot);
}

TEST_F(SaneBackendTest, OptionsTakeTheNearestAllowedValueAndSayWhenItDiffers) {
    struct Case {
        const char *name;
        SANE_Word value, expected;
        bool inexact;
    };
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
        ASSERT_EQ(set(c.name, c.value, &info), SANE_STATUS_GOOD);
        EXPECT_NEAR(word(c.name), c.expected, 2);
        EXPECT_EQ((info & SANE_INFO_INEXACT) != 0, c.inexact);
        EXPECT_NE(info & SANE_INFO_RELOAD_PARAMS, 0);
    }
    EXPECT_EQ(set("mode", "Lineart"), SANE_STATUS_INVAL);
    EXPECT_EQ(set("source", "Flatbed"), SANE_STATUS_INVAL);
    EXPECT_EQ(set("source", "ADF Back"), SANE_STATUS_GOOD);
    SANE_Word value = 1;
    EXPECT_EQ(
        sane_control_option(handle_, option("page-loaded"), SANE_ACTION_SET_VALUE, &value, nullptr),
        SANE_STATUS_INVAL);
}

TEST_F(SaneBackendTest, AWindowCropsTheFrameAndReversedCornersMeanTheSame) {
    ASSERT_EQ(set("resolution", 300), SANE_STATUS_GOOD);
    ASSERT_EQ(set("source", "ADF Back"), SANE_STATUS_GOOD);
    ASSERT_EQ(set("tl-x", SANE_FIX(30)), SANE_STATUS_GOOD);
    ASSERT_EQ(set("br-x", SANE_FIX(10)), SANE_STATUS_GOOD);
    ASSERT_EQ(set("tl-y", SANE_FIX(20)), SANE_STATUS_GOOD);
    ASSERT_EQ(set("br-y", SANE_FIX(50)), SANE_STATUS_GOOD);
    SANE_Parameters p{};
    ASSERT_EQ(sane_get_parameters(handle_, &p), SANE_STATUS_GOOD);
    EXPECT_EQ(p.format, SANE_FRAME_RGB);
    EXPECT_EQ(p.pixels_per_line, 236);  // 118 .. 354 at 300 dpi
    EXPECT_EQ(p.lines, 355);            // 236 .. 591
    EXPECT_EQ(p.bytes_per_line, 708);
    EXPECT_EQ(p.depth, 8);
    EXPECT_EQ(p.last_frame, SANE_TRUE);
    ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(readFrame(bytes), SANE_STATUS_EOF);
    EXPECT_EQ(bytes, expectedFrame(Face::Back, {true, 300, 118, 236, 354, 591}));
}

TEST_F(SaneBackendTest, SensorOptionsFollowTheCard) {
    EXPECT_EQ(word("page-loaded"), SANE_TRUE);
    EXPECT_EQ(word("top-edge"), SANE_FALSE);
    ASSERT_EQ(sane_start(handle_), SANE_STATUS_GOOD);
    EXPECT_EQ(word("page-loaded"), SANE_FALSE);
    EXPECT_EQ(word("top-edge"), SANE_TRUE);
}

TEST_F(SaneBackendTest, WithoutACardStartSaysNoDocumentsAfterTheConfiguredWait) {
    unit().withState([](sim::UnitState &s) { s.card = sim::CardPosition::None; });
    EXPECT_EQ(sane_start(handle_), SANE_STATUS_NO_DOCS);
    EXPECT_FALSE(unit().withState([](sim::UnitState &s) { return s.drawing; }));
}

}  // namespace
}  // namespace rlx::test::sane
