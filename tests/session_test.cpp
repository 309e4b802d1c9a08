// session_test.cpp: the card session through its exports, on a virtual unit served on a socket.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "rlx420.h"
#include "sim/CardFaces.h"
#include "sim/CardPile.h"
#include "sim/UnitServer.h"
#include "sim/VirtualUnit.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

constexpr std::uint32_t kStartSuckCard = 0xAA550102;
constexpr std::uint32_t kCancelSuckCard = 0xAA550103;
constexpr std::uint32_t kGetSensorStatus = 0xAA550204;
constexpr std::uint32_t kGetCalibData = 0xAA550202;
constexpr std::uint32_t kBeginScan = 0xAA550501;
constexpr std::uint32_t kCancelScan = 0xAA550502;
constexpr std::uint32_t kGetMagcardData = 0xAA550508;
constexpr std::uint32_t kReadScanBlock = 0xAA550506;
constexpr std::uint32_t kConfiscateCard = 0xAA550601;
constexpr std::uint32_t kEjectCard = 0xAA550602;

// Tells whether a command was logged at all, not when or how often. A test about one call has to
// clear the log before it, or earlier commands count too.
bool sent(const std::vector<std::uint32_t> &log, std::uint32_t code) {
    return std::find(log.begin(), log.end(), code) != log.end();
}

// The request points into the caller's vectors, so these must outlive it and must not be resized
// while it is in use. With lines left at 0 the whole card is scanned.
RLX420ScanRequest request(bool colour, int dpi, std::vector<std::uint8_t> &front,
                          std::vector<std::uint8_t> &back, int lines = 0) {
    RLX420ScanRequest r{};
    r.size = sizeof r;
    r.colour = colour;
    r.dpi = dpi;
    r.lines = lines;
    // The plain frame is asked for, with no cropping or turning, so pixels can be compared at
    // fixed places.
    r.card = RLX420_CARD_FRAME;
    front.assign(RLX420_FACE_BYTES_MAX, 0);
    back.assign(RLX420_FACE_BYTES_MAX, 0);
    r.front = front.data();
    r.back = back.data();
    r.capacity = RLX420_FACE_BYTES_MAX;
    return r;
}

RLX420ScanResult emptyResult() {
    RLX420ScanResult result{};
    // The structure carries its own size, which the caller fills in before the call.
    result.size = sizeof result;
    return result;
}

/// The session opened by name on a served virtual unit that feeds the full-frame pattern.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(served_.open(dir_.path())); }
    void TearDown() override { served_.close(); }
    sim::VirtualUnit &unit() { return served_.unit(); }
    void putCard(sim::CardPosition where) {
        unit().withState([&](sim::UnitState &s) { s.card = where; });
    }
    sim::CardPosition card() {
        return unit().withState([](sim::UnitState &s) { return s.card; });
    }

    TempDir dir_;
    ScopedEnv driveC_{"RLX420_DRIVE_C", dir_.path().string()};
    ScopedEnv cards_{"RLX420_SIM_CARDS", "pattern"};
    ScopedEnv feed_{"RLX420_SIM_FEED", "straight"};
    ServedUnit served_;
};

TEST(SessionOpen, ANameIsOpenedWithoutReadingOrChangingTheEnvironment) {
    TempDir dir;
    sim::UnitServer server((dir / "unit.sock").string());
    ASSERT_TRUE(server.start());
    // The variable names a USB unit while the call names a socket. Success shows that the argument
    // decides, and the check below that the variable is left as it was.
    ScopedEnv unitEnv("RLX420_UNIT", "usb:dead:beef");
    EXPECT_EQ(IO_OpenUnit(("unix:" + server.path()).c_str()), RLX420_OK);
    RLX420UnitState state{};
    EXPECT_EQ(IO_GetUnitState(&state), RLX420_OK);
    EXPECT_STREQ(std::getenv("RLX420_UNIT"), "usb:dead:beef");
    disconnectLibrary();
}

TEST(SessionOpen, BadNamesAndMissingUnitsAreToldApart) {
    struct Case {
        const char *name;
        int result;
    };
    for (const Case c : {Case{"floppy", RLX420_E_INVALID}, Case{"usb:12345:1", RLX420_E_INVALID},
                         Case{"unix:/nonexistent/unit.sock", RLX420_E_NO_UNIT}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IO_OpenUnit(c.name), c.result);
    }
    disconnectLibrary();
    RLX420UnitState state{};
    EXPECT_EQ(IO_GetUnitState(&state), RLX420_E_NOT_OPEN);
    EXPECT_EQ(IO_CardDraw(0), RLX420_E_NOT_OPEN);
    IO_CloseDevice();
    EXPECT_EQ(IO_CardEject(), RLX420_E_NOT_OPEN);
}

TEST_F(SessionTest, TheUnitStateIsNamedThroughTheDefaultTable) {
    // The cleaning state is counted down in polls, so more than one is set to have it still
    // running when the state is asked for.
    unit().withState([](sim::UnitState &s) {
        s.card = sim::CardPosition::AtSlot;
        s.cleaningPollsLeft = 5;
    });
    RLX420UnitState state{};
    ASSERT_EQ(IO_GetUnitState(&state), RLX420_OK);
    // The first field holds the unit's own value for the card, and the second the place that the
    // status table gives it.
    EXPECT_EQ(state.card, 1u);
    EXPECT_EQ(state.place, RLX420_PLACE_AT_SLOT);
    EXPECT_EQ(state.busy, RLX420_BUSY_CLEANING);
    EXPECT_EQ(state.cardAtSlot, 1);
    EXPECT_EQ(state.cardInPath, 0);
}

TEST_F(SessionTest, TheStatusTableIsChangedByAFileAndTheEnvironment) {
    TempDir config;
    std::filesystem::create_directories(config / "rlx420");
    // A unit whose firmware swapped the slot and inside values, and reports cleaning in bit 4.
    std::ofstream(config / "rlx420" / "status.conf")
        << "# this unit's values\ncard.at-slot = 2\ncard.inside = 1\n"
           "device.cleaning = 0x10\nnot a line\n";
    ScopedEnv home("XDG_CONFIG_HOME", config.path().string());
    ScopedEnv env("RLX420_STATUS", "device.cleaning=0x01; sensor.slot = 0x02, bogus=1");
    ASSERT_EQ(IO_OpenUnit(("unix:" + served_.server().path()).c_str()), RLX420_OK);
    unit().withState([](sim::UnitState &s) {
        s.card = sim::CardPosition::AtSlot;  // the virtual unit's 1
        s.cleaningPollsLeft = 5;
    });
    RLX420UnitState state{};
    ASSERT_EQ(IO_GetUnitState(&state), RLX420_OK);
    EXPECT_EQ(state.place, RLX420_PLACE_INSIDE);  // from the file
    EXPECT_EQ(state.busy, RLX420_BUSY_CLEANING);  // the environment overrides the file
    EXPECT_EQ(state.cardAtSlot, 0);               // the virtual unit's slot bit is 0x01
}

TEST_F(SessionTest, ADrawUsesACardInsideAndTakesOneAtTheSlot) {
    putCard(sim::CardPosition::Inside);
    // Clearing the log here leaves only what the draw sends. With the card already inside, no
    // start command may appear in it.
    unit().clearCommandLog();
    ASSERT_EQ(IO_CardDraw(0), RLX420_OK);
    EXPECT_FALSE(sent(unit().commandLog(), kStartSuckCard));

    putCard(sim::CardPosition::AtSlot);
    ASSERT_EQ(IO_CardDraw(0), RLX420_OK);  // a card at the slot needs no person
    EXPECT_EQ(card(), sim::CardPosition::Inside);
}

TEST_F(SessionTest, ADrawThatGivesUpIsWithdrawn) {
    putCard(sim::CardPosition::None);
    // A wait of 0 ms answers at once when there is neither a card inside nor one at the slot.
    EXPECT_EQ(IO_CardDraw(0), RLX420_E_NO_CARD);
    unit().clearCommandLog();
    // This draw has time to wait, so it sends the start command and, when time runs out, the
    // cancel. Without the cancel the unit would go on drawing and could take in a card put there
    // later.
    EXPECT_EQ(IO_CardDraw(100), RLX420_E_NO_CARD);
    const auto log = unit().commandLog();
    EXPECT_TRUE(sent(log, kStartSuckCard));
    EXPECT_TRUE(sent(log, kCancelSuckCard));
    EXPECT_FALSE(unit().withState([](sim::UnitState &s) { return s.drawing; }));
}

TEST_F(SessionTest, AfterAnEjectTheNextDrawWaitsUntilTheCardIsTaken) {
    // One card: once it is taken nothing comes, so the draw must not take it back in.
    unit().withState([](sim::UnitState &s) { sim::dealCards(s, 1); });
    ASSERT_EQ(IO_CardDraw(1000), RLX420_OK);
    ASSERT_EQ(IO_CardEject(), RLX420_OK);
    EXPECT_EQ(card(), sim::CardPosition::AtSlot);
    // The ejected card is still at the slot when this draw begins, and a draw normally takes a
    // card from there. Ending with no card anywhere shows that it was taken away and not pulled
    // back in.
    EXPECT_EQ(IO_CardDraw(300), RLX420_E_NO_CARD);
    EXPECT_EQ(card(), sim::CardPosition::None);

    // Two cards: the second is drawn once the first is taken.
    unit().withState([](sim::UnitState &s) { sim::dealCards(s, 2); });
    ASSERT_EQ(IO_CardDraw(1000), RLX420_OK);
    ASSERT_EQ(IO_CardEject(), RLX420_OK);
    ASSERT_EQ(IO_CardDraw(5000), RLX420_OK);
    EXPECT_EQ(card(), sim::CardPosition::Inside);
    // An empty hand shows that the card now inside is the second and last one dealt.
    EXPECT_EQ(unit().withState([](sim::UnitState &s) { return s.pile.inHand; }), 0u);
}

TEST_F(SessionTest, AnEjectedCardNotTakenIsSaidSo) {
    putCard(sim::CardPosition::Inside);
    ASSERT_EQ(IO_CardEject(), RLX420_OK);
    // The person takes it only after a few exchanges; no time to wait is no time for them.
    EXPECT_EQ(IO_CardWaitTaken(0), RLX420_E_NOT_TAKEN);
    EXPECT_EQ(IO_CardWaitTaken(2000), RLX420_OK);
}

TEST_F(SessionTest, ALeavingTheSlotSensorHeldFromBeforeTheEjectIsNotTheCardTaken) {
    // The sensor still holds a leaving no one read since: the card before this one taken, or
    // this one drawn in. It is not this card's being taken, whether or not the sensor answers
    // the session's look at the eject; the card is drawn again only once it went.
    for (const bool sensorFails : {false, true}) {
        SCOPED_TRACE(sensorFails ? "the sensor unread at the eject" : "the sensor read");
        putCard(sim::CardPosition::Inside);
        unit().clearFaults();
        if (sensorFails) unit().addFault({sim::FaultKind::FailOut, kGetSensorStatus});
        unit().withState([](sim::UnitState &s) {
            s.slotSeenEmpty = true;
            s.pile = sim::CardPile{};
        });
        ASSERT_EQ(IO_CardEject(), RLX420_OK);
        // The person reaches for the card only after the looks below.
        unit().withState([](sim::UnitState &s) { s.pile.takeIn = 8; });
        EXPECT_EQ(IO_CardWaitTaken(0), RLX420_E_NOT_TAKEN);
        RLX420UnitState state{};
        ASSERT_EQ(IO_GetUnitState(&state), RLX420_OK);
        EXPECT_EQ(IO_CardWaitTaken(0), RLX420_E_NOT_TAKEN);
        EXPECT_EQ(IO_CardWaitTaken(2000), RLX420_OK);
        EXPECT_EQ(card(), sim::CardPosition::None);
    }
}

TEST_F(SessionTest, ACardSeenTakenByALookAtTheUnitIsTakenForTheWaitThatFollows) {
    // A host that looks at the unit between its waits: the person takes the card during the
    // look, and the next card lies at the slot before the host waits again.
    unit().withState([](sim::UnitState &s) { sim::dealCards(s, 2); });
    ASSERT_EQ(IO_CardDraw(1000), RLX420_OK);
    ASSERT_EQ(IO_CardEject(), RLX420_OK);
    unit().withState([](sim::UnitState &s) { s.pile.takeIn = 1; });
    RLX420UnitState state{};
    ASSERT_EQ(IO_GetUnitState(&state), RLX420_OK);
    for (int look = 0; look < 20 && state.place != RLX420_PLACE_AT_SLOT; ++look)
        ASSERT_EQ(IO_GetUnitState(&state), RLX420_OK);
    ASSERT_EQ(unit().withState([](sim::UnitState &s) { return s.feed.laid; }), 2u);
    EXPECT_EQ(IO_CardWaitTaken(0), RLX420_OK);
    ASSERT_EQ(IO_CardDraw(1000), RLX420_OK);
    const auto fed = unit().fedCards();
    ASSERT_EQ(fed.size(), 2u);
    EXPECT_EQ(fed[1].number, 2u);
}

TEST_F(SessionTest, ACardSwappedBetweenTwoLooksIsDrawnAndOneLeftLyingIsNot) {
    // The person takes the ejected card and lays the next in one moment: no card status the
    // session reads shows the slot empty; only the slot sensor held the card's going.
    unit().withState([](sim::UnitState &s) {
        sim::dealCards(s, 2);
        s.pile.swapUnseen = true;
    });
    ASSERT_EQ(IO_CardDraw(1000), RLX420_OK);
    ASSERT_EQ(IO_CardEject(), RLX420_OK);
    EXPECT_EQ(IO_CardDraw(5000), RLX420_OK);
    unit().withState([](sim::UnitState &s) {
        EXPECT_EQ(s.card, sim::CardPosition::Inside);
        EXPECT_EQ(s.feed.laid, 2u);
        EXPECT_EQ(s.pile.inHand, 0u);
    });

    // A person who walks away leaves the card lying: it is never drawn in again.
    ASSERT_EQ(IO_CardEject(), RLX420_OK);
    unit().withState([](sim::UnitState &s) { s.pile.takeIn = -1; });
    EXPECT_EQ(IO_CardDraw(300), RLX420_E_NOT_TAKEN);
    RLX420UnitState state{};
    ASSERT_EQ(IO_GetUnitState(&state), RLX420_OK);
    EXPECT_EQ(IO_CardDraw(300), RLX420_E_NOT_TAKEN);
    EXPECT_EQ(card(), sim::CardPosition::AtSlot);
}

TEST(SessionPacedSwap, ACardLaidWhileTheHostWorkedIsDrawnAfterOneLookAtTheUnit) {
    // At a paced unit the person takes the ejected card once the rollers let go, at the host's
    // next exchange, and lays the next at the one after: a host that looks at the unit once
    // between cards reads the card status only after the next card lies at the slot.
    TempDir dir;
    ScopedEnv driveC("RLX420_DRIVE_C", dir.path().string());
    sim::FeedSettings feed = sim::FeedSettings::patternPile(2);
    sim::UnitServer server((dir / "unit.sock").string(), feed);
    server.unit().withState(
        [](sim::UnitState &s) { s.pace = sim::Pace::atRate(sim::kUsb2BytesPerSecond); });
    ASSERT_TRUE(server.start());
    ASSERT_EQ(IO_OpenUnit(("unix:" + server.path()).c_str()), RLX420_OK);
    ASSERT_EQ(IO_CardDraw(5000), RLX420_OK);
    ASSERT_EQ(IO_CardEject(), RLX420_OK);
    // The host works while the rollers let go of the card.
    const auto letGo = server.unit().withState([](sim::UnitState &s) { return s.move.endsAt; });
    while (std::chrono::steady_clock::now() < letGo)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RLX420UnitState state{};
    ASSERT_EQ(IO_GetUnitState(&state), RLX420_OK);
    EXPECT_EQ(state.place, RLX420_PLACE_AT_SLOT);
    EXPECT_EQ(IO_CardDraw(3000), RLX420_OK);
    EXPECT_EQ(server.unit().withState([](sim::UnitState &s) { return s.feed.laid; }), 2u);
    disconnectLibrary();
}

TEST_F(SessionTest, AnEjectThatLeavesTheCardInsideIsAJam) {
    putCard(sim::CardPosition::Inside);
    // The fault makes sending the eject command fail, so the card stays where it was. The session
    // reports the jam, and the device error keeps the transfer failure beneath it.
    unit().addFault({sim::FaultKind::FailOut, kEjectCard});
    EXPECT_EQ(IO_CardEject(), RLX420_E_JAMMED);
    EXPECT_EQ(IO_GetDeviceError(), RLX420_FAIL_TRANSFER);
}

// A card the scan could not eject as asked is never taken for the next card: the next draw
// ejects it first, and says it is jammed while it stays.
TEST_F(SessionTest, ACardTheScanCouldNotMoveIsMovedAgainBeforeTheNextDraw) {
    putCard(sim::CardPosition::Inside);
    unit().addFault({sim::FaultKind::FailOut, kEjectCard});
    std::vector<std::uint8_t> front, back;
    RLX420ScanRequest r = request(false, 600, front, back, 64);
    r.then = RLX420_THEN_EJECT;
    RLX420ScanResult result = emptyResult();
    EXPECT_EQ(IO_CardScan(&r, &result), RLX420_E_JAMMED);
    EXPECT_EQ(result.height, 64);
    EXPECT_EQ(result.cardPlace, RLX420_PLACE_INSIDE);
    EXPECT_EQ(result.moveResult, RLX420_E_JAMMED);
    unit().addFault({sim::FaultKind::FailOut, kEjectCard});
    EXPECT_EQ(IO_CardDraw(0), RLX420_E_JAMMED);
    EXPECT_EQ(card(), sim::CardPosition::Inside);
    // Freed, it goes out; the draw then waits for it to be taken, as after any eject.
    EXPECT_EQ(IO_CardDraw(0), RLX420_E_NOT_TAKEN);
    EXPECT_EQ(card(), sim::CardPosition::AtSlot);
    // A card the host ejected itself in the meantime is not moved again.
    putCard(sim::CardPosition::Inside);
    unit().addFault({sim::FaultKind::FailOut, kEjectCard});
    EXPECT_EQ(IO_CardScan(&r, &result), RLX420_E_JAMMED);
    EXPECT_EQ(IO_CardEject(), RLX420_OK);
    unit().clearCommandLog();
    EXPECT_EQ(IO_CardDraw(0), RLX420_E_NOT_TAKEN);
    EXPECT_FALSE(sent(unit().commandLog(), kEjectCard));
}

/// Front and back of the pattern as a viewer sees them: top row first, R, G, B or gray. The
/// retrieval replaces one pixel of every colour front row by the mean of its neighbours.
std::vector<std::uint8_t> expectedFace(const sim::Canvas &face, bool colour, bool front) {
    constexpr int kReplaced = 661;
    std::vector<std::uint8_t> out;
    for (int r = 0; r < sim::kCardLines; ++r) {
        const std::uint8_t *row = face.row(r);
        for (int c = 0; c < sim::kCardWidth; ++c) {
            sim::Bgr px{row[3 * c], row[3 * c + 1], row[3 * c + 2]};
            if (colour && front && c == kReplaced) {
                std::uint8_t mean[3];
                for (int k = 0; k < 3; ++k)
                    mean[k] =
                        static_cast<std::uint8_t>((row[3 * (c - 2) + k] + row[3 * (c - 1) + k] +
                                                   row[3 * (c + 1) + k] + row[3 * (c + 2) + k]) /
                                                  4);
                px = {mean[0], mean[1], mean[2]};
            }
            if (colour) {
                out.insert(out.end(), {px.r, px.g, px.b});
            } else {
                out.push_back(sim::luminance(px));
            }
        }
    }
    return out;
}

struct ScanCase {
    bool colour;
    int dpi;
};
class SessionScanTest : public SessionTest, public ::testing::WithParamInterface<ScanCase> {};

// One body serves both colour modes and both resolutions: the expected face is built at 600 dpi
// and sampled down with a step of 600 / dpi.
TEST_P(SessionScanTest, FacesComeTopRowFirstAsAViewerSeesThem) {
    const auto [colour, dpi] = GetParam();
    putCard(sim::CardPosition::Inside);
    std::vector<std::uint8_t> front, back;
    RLX420ScanRequest r = request(colour, dpi, front, back);
    RLX420ScanResult result = emptyResult();
    ASSERT_EQ(IO_CardScan(&r, &result), RLX420_OK);
    const int bpp = colour ? 3 : 1;
    EXPECT_EQ(result.width, dpi == 600 ? 1288 : 644);
    EXPECT_EQ(result.height, dpi == 600 ? 2344 : 1172);
    EXPECT_EQ(result.bytesPerPixel, bpp);
    // A frame request does no turning, so the result says the card is as it was fed.
    EXPECT_EQ(result.orientation, RLX420_ORIENTATION_AS_FED);

    const auto &card = sim::builtInCard();
    for (auto [face, got] : {std::pair{&card.front, &front}, std::pair{&card.back, &back}}) {
        const auto full = expectedFace(*face, colour, face == &card.front);
        const int step = 600 / dpi;
        // At 300 dpi row r, pixel c is the 600 dpi line 2r, pixel 2c; the last row and pixel too.
        std::size_t mismatches = 0;
        for (int row = 0; row < result.height; ++row)
            for (int col = 0; col < result.width; ++col)
                for (int k = 0; k < bpp; ++k) {
                    const std::size_t want =
                        (static_cast<std::size_t>(row * step) * 1288 + col * step) * bpp + k;
                    const std::size_t have =
                        (static_cast<std::size_t>(row) * result.width + col) * bpp + k;
                    // Differences are counted and checked once per face, since a check per byte
                    // could print millions of failures.
                    mismatches += full[want] != (*got)[have];
                }
        EXPECT_EQ(mismatches, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(ModesAndResolutions, SessionScanTest,
                         ::testing::Values(ScanCase{true, 600}, ScanCase{false, 600},
                                           ScanCase{true, 300}, ScanCase{false, 300}),
                         [](const auto &info) {
                             // The name becomes part of the test's name, where only letters,
                             // digits and underscores are allowed.
                             return std::string(info.param.colour ? "Colour" : "Gray") +
                                    std::to_string(info.param.dpi);
                         });

TEST_F(SessionTest, RowsComeInPortionsAndEndTheScan) {
    putCard(sim::CardPosition::Inside);
    // The portion buffers hold exactly 50 colour rows, the most that a call below asks for. The
    // two larger vectors serve only to fill in the request.
    std::vector<std::uint8_t> whole, wholeBack, front(1288 * 3 * 50), back(front.size());
    RLX420ScanRequest r = request(true, 600, whole, wholeBack, 130);
    RLX420ScanResult result = emptyResult();
    ASSERT_EQ(IO_CardScanBegin(&r, &result), RLX420_OK);
    // While a scan is being read in portions, a complete scan is refused as out of order, and the
    // one under way goes on undisturbed.
    EXPECT_EQ(IO_CardScan(&r, &result), RLX420_E_SEQUENCE);
    int total = 0, rows = 0;
    std::vector<int> counts;
    // Only the sum of 130 and the closing 0 are checked, not how the rows are split. The 0 is what
    // ends the scan: the next call is out of sequence and the unit is no longer scanning.
    do {
        ASSERT_EQ(IO_CardScanNext(front.data(), back.data(), 50, &rows), RLX420_OK);
        counts.push_back(rows);
        total += rows;
    } while (rows > 0);
    EXPECT_EQ(total, 130);
    EXPECT_EQ(counts.back(), 0);
    EXPECT_EQ(IO_CardScanNext(front.data(), back.data(), 50, &rows), RLX420_E_SEQUENCE);
    EXPECT_FALSE(unit().withState([](sim::UnitState &s) { return s.scan.scanning; }));
}

TEST_F(SessionTest, BadRequestsAreRefusedBeforeAnythingIsSent) {
    putCard(sim::CardPosition::Inside);
    std::vector<std::uint8_t> front, back;
    const RLX420ScanRequest good = request(true, 600, front, back);
    RLX420ScanResult result = emptyResult();
    const auto bad = [&](auto change) {
        RLX420ScanRequest r = good;
        change(r);
        return r;
    };
    const RLX420ScanRequest cases[] = {
        bad([](auto &r) { r.dpi = 400; }),
        bad([](auto &r) { r.lines = -1; }),
        bad([](auto &r) { r.lines = RLX420_CARD_LINES + 1; }),
        bad([](auto &r) { r.lines = 1, r.dpi = 300; }),
        bad([](auto &r) { r.front = nullptr; }),
        bad([](auto &r) { r.capacity = 1288u * 3 * 2344 - 1; }),
        bad([](auto &r) { r.size = 8; }),
        bad([](auto &r) { r.then = RLX420_THEN_KEEP + 1; }),
        bad([](auto &r) { r.then = -1; }),
    };
    unit().clearCommandLog();
    for (const RLX420ScanRequest &r : cases) EXPECT_EQ(IO_CardScan(&r, &result), RLX420_E_INVALID);
    EXPECT_EQ(IO_CardScan(nullptr, &result), RLX420_E_INVALID);
    EXPECT_TRUE(unit().commandLog().empty());
}

// Asked to, the scan reads the stripe and moves the card once every line is in, before it
// returns; a request from a host built before that was asked for leaves the card inside.
TEST_F(SessionTest, TheCardMovesOnceItsLinesAreInWithItsStripeReadFirst) {
    struct Case {
        const char *what;
        int then;
        unsigned size;
        sim::CardPosition after;
        std::uint32_t move;
    };
    constexpr unsigned kWhole = sizeof(RLX420ScanRequest);
    constexpr unsigned kOlder = offsetof(RLX420ScanRequest, then);
    for (const Case c :
         {Case{"eject", RLX420_THEN_EJECT, kWhole, sim::CardPosition::AtSlot, kEjectCard},
          Case{"keep", RLX420_THEN_KEEP, kWhole, sim::CardPosition::Confiscated, kConfiscateCard},
          Case{"stay", RLX420_THEN_STAY, kWhole, sim::CardPosition::Inside, 0},
          Case{"older host", RLX420_THEN_EJECT, kOlder, sim::CardPosition::Inside, 0}}) {
        SCOPED_TRACE(c.what);
        putCard(sim::CardPosition::Inside);
        std::vector<std::uint8_t> front, back;
        RLX420ScanRequest r = request(false, 600, front, back, 64);
        RLX420Track tracks[RLX420_TRACKS]{};
        r.size = c.size;
        r.then = c.then;
        r.tracks = tracks;
        RLX420ScanResult result = emptyResult();
        unit().clearCommandLog();
        ASSERT_EQ(IO_CardScan(&r, &result), RLX420_OK);
        EXPECT_EQ(result.height, 64);
        EXPECT_EQ(card(), c.after);
        const auto log = unit().commandLog();
        const auto lastBlock = std::find(log.rbegin(), log.rend(), kReadScanBlock).base();
        const auto stripe = std::find(log.begin(), log.end(), kGetMagcardData);
        if (c.size == kOlder) {
            EXPECT_EQ(stripe, log.end()) << "a member the host did not pass was read";
            EXPECT_EQ(tracks[0].length, 0u);
            continue;
        }
        ASSERT_NE(stripe, log.end());
        EXPECT_LT(lastBlock - log.begin(), stripe - log.begin()) << "stripe read before the lines";
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(tracks[1].data), tracks[1].length),
                  ";4000123456789010=29121010000000000?");
        for (const std::uint32_t move : {kEjectCard, kConfiscateCard}) {
            const auto at = std::find(log.begin(), log.end(), move);
            EXPECT_EQ(at != log.end(), move == c.move);
            if (at != log.end()) {
                EXPECT_LT(stripe - log.begin(), at - log.begin());
            }
        }
    }
}

// A card that cannot be moved is news the host must get, but the faces were scanned well.
TEST_F(SessionTest, AMoveThatFailsIsReportedWithTheImageStillDelivered) {
    putCard(sim::CardPosition::Inside);
    unit().forceStatus(kEjectCard, 0x15);
    std::vector<std::uint8_t> front, back;
    RLX420ScanRequest r = request(true, 600, front, back);
    r.then = RLX420_THEN_EJECT;
    RLX420ScanResult result = emptyResult();
    // The unit answers the eject with a failure (and, this fault being in its reply alone,
    // moved the card all the same): the eject's result, as IO_CardEject() would give it.
    EXPECT_EQ(IO_CardScan(&r, &result), RLX420_E_UNIT);
    EXPECT_EQ(result.width, RLX420_SIDE_PIXELS);
    EXPECT_EQ(result.height, RLX420_CARD_LINES);
}

// What the request asks of the card holds also when the scan fails or is cancelled; the result
// says where the card went.
TEST_F(SessionTest, TheRequestsThenAppliesWhenTheScanFailsOrIsCancelled) {
    enum class Failure { Cancelled, Calibration };
    struct Case {
        const char *what;
        Failure failure;
        int then;
        int expected;
        sim::CardPosition after;
        int place;
    };
    const Case cases[] = {
        {"cancelled, eject", Failure::Cancelled, RLX420_THEN_EJECT, RLX420_E_CANCELLED,
         sim::CardPosition::AtSlot, RLX420_PLACE_AT_SLOT},
        {"cancelled, keep", Failure::Cancelled, RLX420_THEN_KEEP, RLX420_E_CANCELLED,
         sim::CardPosition::Confiscated, RLX420_PLACE_KEPT},
        {"cancelled, stay", Failure::Cancelled, RLX420_THEN_STAY, RLX420_E_CANCELLED,
         sim::CardPosition::Inside, RLX420_PLACE_INSIDE},
        {"no calibration, eject", Failure::Calibration, RLX420_THEN_EJECT, RLX420_E_CALIBRATION,
         sim::CardPosition::AtSlot, RLX420_PLACE_AT_SLOT},
        {"no calibration, stay", Failure::Calibration, RLX420_THEN_STAY, RLX420_E_CALIBRATION,
         sim::CardPosition::Inside, RLX420_PLACE_INSIDE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(IO_OpenUnit(("unix:" + served_.server().path()).c_str()), RLX420_OK);
        putCard(sim::CardPosition::Inside);
        unit().forceStatus(kGetCalibData, c.failure == Failure::Calibration ? 0x15 : 0);
        std::vector<std::uint8_t> front, back;
        RLX420ScanRequest r = request(false, 600, front, back);
        r.then = c.then;
        if (c.failure == Failure::Cancelled) r.progress = [](int, int, void *) { return 1; };
        RLX420ScanResult result = emptyResult();
        result.cardPlace = 99;
        EXPECT_EQ(IO_CardScan(&r, &result), c.expected);
        EXPECT_EQ(card(), c.after);
        EXPECT_EQ(result.cardPlace, c.place);
        EXPECT_EQ(result.moveResult, RLX420_OK);
        EXPECT_EQ(result.width, 0);
    }
}

// A card that is not inside when the scan fails is not moved: an eject of nothing only fails.
TEST_F(SessionTest, AScanFailingWithoutACardInsideMovesNothing) {
    putCard(sim::CardPosition::None);
    std::vector<std::uint8_t> front, back;
    RLX420ScanRequest r = request(false, 600, front, back);
    r.then = RLX420_THEN_EJECT;
    RLX420ScanResult result = emptyResult();
    unit().clearCommandLog();
    // The unit refuses to scan an empty path.
    EXPECT_EQ(IO_CardScan(&r, &result), RLX420_E_UNIT);
    EXPECT_FALSE(sent(unit().commandLog(), kEjectCard));
    EXPECT_EQ(result.cardPlace, RLX420_PLACE_NONE);
}

// A host built before cardPlace passes a shorter result: it is filled as far as it reaches.
TEST_F(SessionTest, AResultSizedBeforeTheCardsPlaceIsFilledAsFarAsItReaches) {
    putCard(sim::CardPosition::Inside);
    std::vector<std::uint8_t> front, back;
    RLX420ScanRequest r = request(false, 600, front, back, 64);
    r.then = RLX420_THEN_EJECT;
    struct {
        RLX420ScanResult result;
        unsigned char after[8];
    } older{};
    std::memset(&older, 0xA5, sizeof older);
    older.result.size = offsetof(RLX420ScanResult, cardPlace);
    ASSERT_EQ(IO_CardScan(&r, &older.result), RLX420_OK);
    EXPECT_EQ(older.result.size, offsetof(RLX420ScanResult, cardPlace));
    EXPECT_EQ(older.result.height, 64);
    const auto *tail = reinterpret_cast<const unsigned char *>(&older.result.cardPlace);
    for (const unsigned char *p = tail; p < older.after + sizeof older.after; ++p)
        EXPECT_EQ(*p, 0xA5) << "byte " << (p - tail) << " past the host's result was written";
    RLX420ScanResult tooShort = emptyResult();
    tooShort.size = offsetof(RLX420ScanResult, corners);
    EXPECT_EQ(IO_CardScan(&r, &tooShort), RLX420_E_INVALID);
}

// A portion scan moves the card as asked when it ends: by its last row, by IO_CardScanEnd()
// before that, or by a failure; IO_CardScanEnd() answers the move's result.
TEST_F(SessionTest, APortionScanMovesTheCardWhenItsScanEnds) {
    struct Case {
        const char *what;
        int then;
        int rowsTaken;  ///< -1: every row
        bool ejectFails;
        sim::CardPosition after;
        int endResult;
    };
    const Case cases[] = {
        {"every row, eject", RLX420_THEN_EJECT, -1, false, sim::CardPosition::AtSlot, RLX420_OK},
        {"ended early, keep", RLX420_THEN_KEEP, 10, false, sim::CardPosition::Confiscated,
         RLX420_OK},
        {"ended early, stay", RLX420_THEN_STAY, 10, false, sim::CardPosition::Inside, RLX420_OK},
        {"every row, the eject fails", RLX420_THEN_EJECT, -1, true, sim::CardPosition::AtSlot,
         RLX420_E_UNIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        putCard(sim::CardPosition::Inside);
        unit().forceStatus(kEjectCard, c.ejectFails ? 0x15 : 0);
        std::vector<std::uint8_t> whole, wholeBack, front(1288 * 3 * 64), back(front.size());
        RLX420ScanRequest r = request(true, 600, whole, wholeBack, 64);
        r.then = c.then;
        RLX420ScanResult result = emptyResult();
        ASSERT_EQ(IO_CardScanBegin(&r, &result), RLX420_OK);
        int rows = 0;
        if (c.rowsTaken < 0) {
            int total = 0;
            do {
                ASSERT_EQ(IO_CardScanNext(front.data(), back.data(), 64, &rows), RLX420_OK);
                total += rows;
                // The card leaves as the last rows are handed out, before the host ends.
                if (total == 64 && rows > 0 && c.then != RLX420_THEN_STAY) {
                    EXPECT_EQ(card(), c.after);
                }
            } while (rows > 0);
        } else {
            ASSERT_EQ(IO_CardScanNext(front.data(), back.data(), c.rowsTaken, &rows), RLX420_OK);
            EXPECT_EQ(card(), sim::CardPosition::Inside);
        }
        EXPECT_EQ(IO_CardScanEnd(), c.endResult);
        EXPECT_EQ(card(), c.after);
        // The move is reported once.
        EXPECT_EQ(IO_CardScanEnd(), RLX420_OK);
    }
    unit().forceStatus(kEjectCard, 0);
    std::vector<std::uint8_t> front, back;
    RLX420ScanRequest r = request(true, 600, front, back);
    RLX420Track tracks[RLX420_TRACKS];
    r.tracks = tracks;
    RLX420ScanResult result = emptyResult();
    EXPECT_EQ(IO_CardScanBegin(&r, &result), RLX420_E_INVALID);
}

// What a host needs for a request, worked out once, by the library.
TEST(SessionRequests, TheCapacityAndTheCardFormComeFromTheLibrary) {
    struct Capacity {
        int colour, dpi, lines, card;
        unsigned long bytes;
    };
    for (const Capacity c : {Capacity{1, 600, 0, RLX420_CARD_FRAME, 9057216},
                             Capacity{1, 600, 0, RLX420_CARD_UPRIGHT, 9057216},
                             Capacity{0, 300, 0, RLX420_CARD_DESKEW, 754768},
                             Capacity{1, 600, 100, RLX420_CARD_FRAME, 386400},
                             Capacity{0, 300, 101, RLX420_CARD_FRAME, 32200}}) {
        RLX420ScanRequest r{};
        r.size = sizeof r;
        r.colour = c.colour, r.dpi = c.dpi, r.lines = c.lines, r.card = c.card;
        unsigned long bytes = 0;
        EXPECT_EQ(IO_CardScanCapacity(&r, &bytes), RLX420_OK);
        EXPECT_EQ(bytes, c.bytes) << c.colour << " " << c.dpi << " " << c.lines;
    }
    RLX420ScanRequest part{};
    part.size = sizeof part;
    part.dpi = 600, part.lines = 100, part.card = RLX420_CARD_CROP;
    unsigned long bytes = 7;
    EXPECT_EQ(IO_CardScanCapacity(&part, &bytes), RLX420_E_INVALID);
    EXPECT_EQ(IO_CardScanCapacity(nullptr, &bytes), RLX420_E_INVALID);
    EXPECT_EQ(IO_CardScanCapacity(&part, nullptr), RLX420_E_INVALID);
    EXPECT_EQ(bytes, 7u);

    struct Form {
        const char *name;
        int crop, deskew, upright, form;
    };
    for (const Form f :
         {Form{nullptr, 0, 0, 0, RLX420_CARD_FRAME}, Form{nullptr, 1, 0, 0, RLX420_CARD_CROP},
          Form{nullptr, 1, 1, 0, RLX420_CARD_DESKEW}, Form{nullptr, 0, 0, 1, RLX420_CARD_UPRIGHT},
          Form{"Deskew", 0, 0, 0, RLX420_CARD_DESKEW},
          Form{"upright", 1, 0, 0, RLX420_CARD_UPRIGHT}, Form{"crop", 0, 1, 0, RLX420_CARD_DESKEW},
          Form{"frame", 0, 0, 0, RLX420_CARD_FRAME}, Form{"whole", 0, 0, 0, RLX420_E_INVALID},
          Form{"", 0, 0, 0, RLX420_E_INVALID}}) {
        SCOPED_TRACE(f.name != nullptr ? f.name : "(none)");
        EXPECT_EQ(IO_CardForm(f.name, f.crop, f.deskew, f.upright), f.form);
    }
}

TEST_F(SessionTest, ACalibrationThatCannotBeReadMakesNoImage) {
    putCard(sim::CardPosition::Inside);
    // The unit is made to answer the calibration read with an error status. The scan must then
    // stop before its begin command, since the image depends on those values.
    unit().forceStatus(kGetCalibData, 0x15);
    std::vector<std::uint8_t> front, back;
    RLX420ScanRequest r = request(true, 600, front, back);
    RLX420ScanResult result = emptyResult();
    unit().clearCommandLog();
    EXPECT_EQ(IO_CardScan(&r, &result), RLX420_E_CALIBRATION);
    EXPECT_FALSE(sent(unit().commandLog(), kBeginScan));
}

TEST_F(SessionTest, TheCalibrationIsReadOncePerConnection) {
    putCard(sim::CardPosition::Inside);
    std::vector<std::uint8_t> front, back;
    // Eight lines keep the scans short, as only the commands they cause matter here.
    RLX420ScanRequest r = request(false, 600, front, back, 8);
    RLX420ScanResult result = emptyResult();
    unit().clearCommandLog();
    ASSERT_EQ(IO_CardScan(&r, &result), RLX420_OK);
    ASSERT_EQ(IO_CardScan(&r, &result), RLX420_OK);
    const auto log = unit().commandLog();
    // The log was cleared after the open, so the single read belongs to the first scan, and the
    // second reuses its values.
    EXPECT_EQ(std::count(log.begin(), log.end(), kGetCalibData), 1);
}

TEST_F(SessionTest, AStripeTrackThatFailsFailsAlone) {
    putCard(sim::CardPosition::Inside);
    // The second track's content read gets no reply.
    unit().addFault({sim::FaultKind::FailIn, kGetMagcardData, 1});
    RLX420Track tracks[RLX420_TRACKS];
    // The call as a whole succeeds although one track does not, so a caller has to look at each
    // track's own result. The third track is still read after the second has failed.
    ASSERT_EQ(IO_CardReadStripe(0, tracks), RLX420_OK);
    EXPECT_EQ(tracks[0].result, RLX420_OK);
    EXPECT_NE(tracks[1].result, RLX420_OK);
    EXPECT_EQ(tracks[1].length, 0u);
    EXPECT_EQ(tracks[2].result, RLX420_OK);
    const auto text = [&](int t) {
        // The text is built from the track's length, with no reliance on a terminator.
        return std::string(reinterpret_cast<const char *>(tracks[t].data), tracks[t].length);
    };
    EXPECT_EQ(text(0), "%B4000123456789010^RLX/VIRTUAL CARD^29121010000000000000?");
    EXPECT_EQ(text(2), ";011234567890123456789012345678901234567890=1234?");
}

TEST_F(SessionTest, TheIdentityCardIsWrittenIntoTheDirectoryNamed) {
    TempDir out, cwd, empty;
    const auto here = std::filesystem::current_path();
    // The process works in a directory of its own here, so a file written to the current directory
    // instead of the named one would show up there.
    std::filesystem::current_path(cwd.path());
    ScopedEnv system("RLX420_SYSTEM_DIR", empty.path().string());  // no photo decoder there
    std::vector<std::uint8_t> record(RLX420_ID_RECORD_BYTES);
    const int r = IO_CardReadIdentity(out.path().c_str(), record.data());
    const int refused = IO_CardReadIdentity((out / "missing").c_str(), record.data());
    // The old directory is restored before the checks, and before the temporary one is removed at
    // the end of the test.
    std::filesystem::current_path(here);
    // Without a decoder the call reports an error, but the photo file has been written and the
    // record filled by then, as the later checks show.
    EXPECT_EQ(r, RLX420_E_DECODER);
    EXPECT_EQ(readAll(out / "Picture.wlt").size(), RLX420_ID_PHOTO_BYTES);
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
    EXPECT_EQ(refused, RLX420_E_FILE);
    char name[64];
    EXPECT_GT(IO_IdentityText(record.data(), RLX420_ID_NAME, name, sizeof name), 0);
}

/// Cancels on SIGUSR1, as a host's SIGINT handler would.
void cancelOnSignal(int) {
    IO_CardCancel();
}

TEST_F(SessionTest, ACancelFromASignalHandlerStopsAWaitingDraw) {
    putCard(sim::CardPosition::None);
    struct sigaction action {
    }, old{};
    action.sa_handler = cancelOnSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    const pthread_t waiter = pthread_self();
    std::thread signaller([waiter] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(waiter, SIGUSR1);
    });
    const auto started = std::chrono::steady_clock::now();
    const int r = IO_CardDraw(60000);
    const auto waited = std::chrono::steady_clock::now() - started;
    signaller.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(r, RLX420_E_CANCELLED);
    EXPECT_LT(waited, std::chrono::seconds(30));  // a bound on a hang, not a speed check
    EXPECT_TRUE(sent(unit().commandLog(), kCancelSuckCard));
    // The cancel is spent by the call it stopped.
    EXPECT_EQ(IO_CardDraw(0), RLX420_E_NO_CARD);
}

TEST_F(SessionTest, ThreadedCancelStopsAScanUnderWayAndCancelsTheUnitsScan) {
    putCard(sim::CardPosition::Inside);
    struct Handshake {
        std::atomic<bool> started{false}, cancelled{false}, returned{false};
    } handshake;
    std::thread canceller([&] {
        while (!handshake.started && !handshake.returned) std::this_thread::yield();
        IO_CardCancel();
        handshake.cancelled = true;
    });
    std::vector<std::uint8_t> front, back;
    RLX420ScanRequest r = request(true, 600, front, back);
    r.user = &handshake;
    // The first portion's progress waits for the other thread's cancel, so it lands mid-scan.
    r.progress = [](int, int, void *user) {
        auto &h = *static_cast<Handshake *>(user);
        h.started = true;
        while (!h.cancelled) std::this_thread::yield();
        return 0;
    };
    RLX420ScanResult result = emptyResult();
    unit().clearCommandLog();
    const int scanned = IO_CardScan(&r, &result);
    handshake.returned = true;  // a scan that failed early must not leave the other thread waiting
    canceller.join();
    EXPECT_EQ(scanned, RLX420_E_CANCELLED);
    EXPECT_TRUE(sent(unit().commandLog(), kCancelScan));
    EXPECT_FALSE(unit().withState([](sim::UnitState &s) { return s.scan.scanning; }));
    EXPECT_EQ(card(), sim::CardPosition::Inside);
}

TEST_F(SessionTest, ACancelBetweenCallsHoldsUntilABlockingCallSeesItOrTheHostClearsIt) {
    // Made while nothing waits: the next draw stops before it moves anything, once.
    putCard(sim::CardPosition::AtSlot);
    IO_CardCancel();
    unit().clearCommandLog();
    EXPECT_EQ(IO_CardDraw(1000), RLX420_E_CANCELLED);
    EXPECT_TRUE(unit().commandLog().empty());
    ASSERT_EQ(IO_CardDraw(1000), RLX420_OK);

    // Between the draw and the scan: the scan stops before it begins, and the card stays.
    std::vector<std::uint8_t> front, back;
    RLX420ScanRequest r = request(false, 300, front, back, 200);
    RLX420ScanResult result = emptyResult();
    IO_CardCancel();
    EXPECT_EQ(IO_CardScan(&r, &result), RLX420_E_CANCELLED);
    EXPECT_FALSE(sent(unit().commandLog(), kBeginScan));
    EXPECT_EQ(card(), sim::CardPosition::Inside);

    // A host that dealt with the stop itself clears it, and the next call runs.
    IO_CardCancel();
    IO_CardCancelClear();
    EXPECT_EQ(IO_CardScan(&r, &result), RLX420_OK);
}

TEST_F(SessionTest, AProgressHandlerCancelsByItsAnswer) {
    putCard(sim::CardPosition::Inside);
    std::vector<std::uint8_t> front, back;
    RLX420ScanRequest r = request(false, 600, front, back);
    // A non-zero answer stops the scan, with no call to IO_CardCancel().
    r.progress = [](int, int, void *) { return 1; };
    RLX420ScanResult result = emptyResult();
    EXPECT_EQ(IO_CardScan(&r, &result), RLX420_E_CANCELLED);
    EXPECT_FALSE(unit().withState([](sim::UnitState &s) { return s.scan.scanning; }));
}

TEST(SessionResults, EveryResultHasANameAndASentence) {
    std::vector<std::string> names;
    for (int code = RLX420_E_IO; code <= RLX420_E_NO_UNIT; ++code) {
        SCOPED_TRACE(code);
        const std::string name = IO_ResultName(code);
        EXPECT_EQ(name.rfind("RLX420_E_", 0), 0u);
        EXPECT_STRNE(IO_ResultText(code), "");
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    EXPECT_STREQ(IO_ResultName(RLX420_OK), "RLX420_OK");
    EXPECT_STREQ(IO_ResultName(RLX420_FAIL_TRANSFER), "RLX420_FAIL_TRANSFER");
    EXPECT_STREQ(IO_ResultName(0x12), "RLX420_UNIT_STATUS");
    // The 0 a lost command can answer is not called success by its name.
    EXPECT_EQ(std::string(IO_ResultName(0)).find("FAIL"), std::string::npos);
}

/// A record whose name field holds \p units (UTF-16 code units), blank-padded.
std::vector<std::uint8_t> recordWithName(std::initializer_list<std::uint16_t> units) {
    // The name starts at byte 4 and takes 15 code units of two bytes, low byte first: 0x5F20 is
    // stored as 20 5F. Units past the fifteenth are dropped.
    std::vector<std::uint8_t> record(RLX420_ID_RECORD_BYTES, 0);
    std::size_t at = 4;
    for (int i = 0; i < 15; ++i) {
        const std::uint16_t u = i < static_cast<int>(units.size()) ? units.begin()[i] : u' ';
        record[at++] = static_cast<std::uint8_t>(u);
        record[at++] = static_cast<std::uint8_t>(u >> 8);
    }
    return record;
}

TEST(SessionIdentityText, FieldsDecodeToUtf8WithSurrogatePairsJoined) {
    struct Case {
        std::initializer_list<std::uint16_t> units;
        std::string text;
    };
    const Case cases[] = {
        {{u'A', u'n', u'n', u'a'}, "Anna"},
        {{0x5F20, 0x4E09}, "\xE5\xBC\xA0\xE4\xB8\x89"},
        {{0xD842, 0xDFB7}, "\xF0\xA0\xAE\xB7"},  // one character beyond the 16-bit plane
        {{0xD842, u'x'}, "\xEF\xBF\xBDx"},       // a lone high half
        {{0xDFB7}, "\xEF\xBF\xBD"},              // a lone low half
    };
    for (const Case &c : cases) {
        const auto record = recordWithName(c.units);
        char text[64];
        EXPECT_EQ(IO_IdentityText(record.data(), RLX420_ID_NAME, text, sizeof text),
                  static_cast<int>(c.text.size()));
        EXPECT_EQ(std::string(text), c.text);
    }
    // Cut to fit, never inside a character.
    const auto record = recordWithName({u'a', 0x5F20});
    char small[3];
    EXPECT_EQ(IO_IdentityText(record.data(), RLX420_ID_NAME, small, sizeof small), 4);
    EXPECT_STREQ(small, "a");
    EXPECT_EQ(IO_IdentityText(record.data(), RLX420_ID_FIELDS, small, sizeof small),
              RLX420_E_INVALID);
    EXPECT_STREQ(IO_IdentityFieldName(RLX420_ID_BIRTH_DATE), "birth date");
    EXPECT_EQ(IO_IdentityFieldName(-1), nullptr);
}

}  // namespace
}  // namespace rlx::test
