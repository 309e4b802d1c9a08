// tool_scan_test.cpp: the tool's scans write the faces the card session delivers, in each format
// and resolution, feed a pile of cards or scan until none comes, name their files without
// replacing any, and end cleanly on Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rlx420.h"
#include "sim/CardDesigns.h"
#include "sim/UnitServer.h"
#include "support/Fixtures.h"
#include "support/ImageDecode.h"
#include "support/ToolRun.h"

namespace rlx::test {
namespace {

using Json = nlohmann::json;
// Runs the built tool as a process and checks its exit status, messages, JSON report and files.
// The face tests decode the written images and compare them with what sessionScan gets for the
// same request inside this process; the naming tests compare the whole directory with an expected
// set. These runs use --sim and are waited for to the end. The Ctrl-C tests serve a unit from this
// process instead, so that they can watch its state and signal a SpawnedTool at a known moment.
constexpr int kLines = 600;  // an even part of the card keeps the scans quick

/// A bottom-up 8- or 24-bit bitmap as top-down rows, gray or red-green-blue like the decoders.
DecodedImage decodeBmp(const std::filesystem::path &file) {
    DecodedImage out;
    const auto bytes = readAll(file);
    // The file header takes 14 bytes and the info header 40; the fixed offsets read below all lie
    // within these 54.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return out;
    const auto word = [&bytes](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                          bytes[at + 3] << 24);
    };
    // The offset of the pixels, which skips a palette: with 256 entries of 4 bytes it is 54 + 1024
    // = 1078.
    const std::size_t dataAt = word(10);
    out.width = static_cast<int>(word(18));
    out.height = static_cast<int>(word(22));
    out.components = bytes[28] / 8;
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * out.components;
    // Stored rows are padded to a multiple of four bytes: 5 bytes of pixels take 8. The padding is
    // left out of the output.
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    // Checked before any row is touched, since a file cut short would send the row pointers past
    // the buffer. Returning here leaves ok false.
    if (bytes.size() < dataAt + stride * static_cast<std::size_t>(out.height)) return out;
    for (int t = 0; t < out.height; ++t) {
        // The last stored row is the top one: with a height of 300, t = 0 reads stored row 299 and
        // t = 299 reads row 0.
        const std::uint8_t *row =
            bytes.data() + dataAt + stride * static_cast<std::size_t>(out.height - 1 - t);
        for (std::size_t i = 0; i < rowBytes; i += out.components) {
            // An 8-bit value is taken as the gray level itself, without looking at the palette.
            // 24-bit pixels are stored blue, green, red and are turned round to match the
            // decoders.
            if (out.components == 1)
                out.pixels.push_back(row[i]);
            else
                out.pixels.insert(out.pixels.end(), {row[i + 2], row[i + 1], row[i]});
        }
    }
    out.ok = true;
    return out;
}

/// The faces the card session delivers in this process for the same request, on a virtual unit
/// made with the same settings: the tool is a host of the session and must write exactly these
/// pixels (the session's own tests hold it to the card).
struct SessionFaces {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<std::uint8_t> front, back;
};

SessionFaces sessionScan(bool gray, int dpi, int lines) {
    TempDir drive;
    // Set before the unit is opened, and declared after drive, so the variable is restored before
    // the directory it names is removed.
    ScopedEnv driveEnv("RLX420_DRIVE_C", drive.path().string());
    SessionFaces out;
    // Both buffers have the largest face size, which is also the capacity handed over; the result
    // then tells how much of them was filled.
    std::vector<std::uint8_t> front(RLX420_FACE_BYTES_MAX), back(RLX420_FACE_BYTES_MAX);
    RLX420ScanRequest request{};
    request.size = sizeof request;
    request.colour = gray ? 0 : 1;
    request.dpi = dpi;
    request.lines = lines;
    request.card = RLX420_CARD_FRAME;
    request.front = front.data();
    request.back = back.data();
    request.capacity = RLX420_FACE_BYTES_MAX;
    RLX420ScanResult result{};
    result.size = sizeof result;
    // The chain stops at the first call that fails. The disconnect below runs in either case, so
    // that no open unit is carried into the next test.
    out.ok = IO_OpenUnit("sim") == RLX420_OK && IO_CardDraw(0) == RLX420_OK &&
             IO_CardScan(&request, &result) == RLX420_OK;
    disconnectLibrary();
    if (!out.ok) return out;
    out.width = result.width;
    out.height = result.height;
    // Colour at 600 dpi with 600 lines fills 1288 * 600 * 3 = 2318400 bytes a face, gray at 300
    // dpi 644 * 300 = 193200. Only that part is kept, so sizes can be compared with the decoded
    // image.
    const std::size_t bytes = static_cast<std::size_t>(result.width) * result.height *
                              static_cast<std::size_t>(result.bytesPerPixel);
    out.front.assign(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(bytes));
    out.back.assign(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(bytes));
    return out;
}

struct FaceCase {
    const char *format;
    bool gray;
    int dpi;
};

class ToolScanFaces : public ::testing::TestWithParam<FaceCase> {};

TEST_P(ToolScanFaces, WriteTheSessionsFacesPixelForPixel) {
    const FaceCase &c = GetParam();
    TempDir dir;
    const std::string format = c.format;
    const ToolRun run =
        runTool("--sim scan --format " + format + " --dpi " + std::to_string(c.dpi) + " --lines " +
                    std::to_string(kLines) + (c.gray ? " --gray" : ""),
                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const SessionFaces session = sessionScan(c.gray, c.dpi, kLines);
    ASSERT_TRUE(session.ok);
    // The 300 dpi rule: half the pixels and half the lines.
    const int step = c.dpi == 300 ? 2 : 1;
    EXPECT_EQ(session.width, 1288 / step);
    EXPECT_EQ(session.height, kLines / step);
    const std::string ext = format == "jpeg" ? "jpg" : format;
    for (const bool front : {true, false}) {
        const auto file = dir / ((front ? "front." : "back.") + ext);
        const DecodedImage image = format == "png"   ? decodePng(file)
                                   : format == "bmp" ? decodeBmp(file)
                                                     : decodeJpeg(readAll(file));
        ASSERT_TRUE(image.ok) << file;
        EXPECT_EQ(image.width, session.width);
        EXPECT_EQ(image.height, session.height);
        ASSERT_EQ(image.components, c.gray ? 1 : 3);
        const auto &expected = front ? session.front : session.back;
        ASSERT_EQ(image.pixels.size(), expected.size());
        // JPEG is lossy: close on average; the other formats carry the pixels exactly.
        if (format == "jpeg")
            EXPECT_LT(meanAbsoluteError(image.pixels, expected), 3.0) << file;
        else
            EXPECT_TRUE(image.pixels == expected) << file;
    }
    const auto stripe = readAll(dir / "stripe.txt");
    EXPECT_NE(std::string(stripe.begin(), stripe.end())
                  .find("track 2: ;400012******9010=29121010000000000?\n"),
              std::string::npos)
        << "the stripe beside the images";
}

// Six of the twelve combinations, picked so that each format is written once in colour and once in
// gray, and once at each resolution.
INSTANTIATE_TEST_SUITE_P(FormatsAndResolutions, ToolScanFaces,
                         ::testing::Values(FaceCase{"png", false, 600}, FaceCase{"png", true, 300},
                                           FaceCase{"jpeg", false, 300},
                                           FaceCase{"jpeg", true, 600}, FaceCase{"bmp", false, 600},
                                           FaceCase{"bmp", true, 300}));

TEST(ToolScan, ACountOfTwoScansTwoCardsOfThePileOneAfterTheOther) {
    TempDir dir;
    const ToolRun run = runTool("--sim scan --count 2 --lines 8 --json", dir, "RLX420_SIM_CARDS=2");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The person is asked to take each card and to lay the next.
    EXPECT_NE(run.err.find("take card 1 from the slot"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("insert card 2 of 2 at the slot"), std::string::npos) << run.err;
    const Json written = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(written.is_object()) << run.out;
    ASSERT_EQ(written.at("cards").size(), 2u) << run.out;
    EXPECT_EQ(written.at("format"), "png");
    EXPECT_EQ(written.at("dpi"), 600);
    for (int card = 1; card <= 2; ++card) {
        const Json &entry = written.at("cards").at(static_cast<std::size_t>(card - 1));
        EXPECT_EQ(entry.at("card"), card);
        EXPECT_EQ(entry.at("height"), 8);
        // Card numbers are masked in what the tool writes unless asked for in full.
        EXPECT_EQ(entry.at("tracks").at(1).at("data"), ";400012******9010=29121010000000000?");
        for (const char *key : {"front", "back", "stripe"}) {
            const std::string path = entry.at(key);
            EXPECT_EQ(path, "./" + std::string(key) + "-" + std::to_string(card) +
                                (std::string(key) == "stripe" ? ".txt" : ".png"));
            EXPECT_FALSE(readAll(dir / path).empty()) << path;
        }
    }
}

// A pile of every design, each fed a way the seed chooses (every way, over the pile): each
// card is written upright at its true size, faces swapped exactly when it went in face down,
// with the cue that turned it named.
TEST(ToolScan, APileOfEveryDesignIsWrittenUprightAtItsTrueSize) {
    TempDir dir;
    std::string pile;
    for (int round = 0; round < 2; ++round)
        for (const sim::Design design : sim::kCardDesigns)
            pile += (pile.empty() ? "" : ",") + std::string(sim::designName(design));
    const auto report = dir / "report.jsonl";
    const ToolRun run =
        runTool("--sim scan --count 0 --wait 1 --json --format bmp", dir,
                "RLX420_SIM_CARDS=" + pile + " RLX420_SIM_REPORT=" + report.string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json written = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(written.is_object()) << run.out;
    std::ifstream lines(report);
    std::set<std::string> ways;
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        const Json fed = Json::parse(line);
        ASSERT_LT(n, written.at("cards").size());
        const Json &card = written.at("cards").at(n);
        SCOPED_TRACE(fed.dump());
        const std::string name = fed.at("design");
        const sim::DesignFaces &design = *sim::designFaces(*sim::designNamed(name));
        EXPECT_EQ(card.at("orientation"), "upright");
        EXPECT_TRUE(card.at("orientation_cue").is_string());
        EXPECT_NEAR(card.at("width_mm"), design.front.width() * 25.4 / 600, 0.2);
        EXPECT_NEAR(card.at("height_mm"), design.front.height() * 25.4 / 600, 0.2);
        const std::string way = fed.at("way");
        ways.insert(way);
        EXPECT_EQ(card.at("faces_swapped"), way.rfind("face-down", 0) == 0);
    }
    EXPECT_EQ(n, 2 * std::size(sim::kCardDesigns));
    EXPECT_EQ(n, written.at("cards").size());
    EXPECT_EQ(ways.size(), 4u);
    EXPECT_EQ(run.err.find("orientation unknown"), std::string::npos) << run.err;
}

TEST(ToolScan, ACountBeyondThePileEndsWithNoCardWhenNoFurtherCardArrives) {
    TempDir dir;
    // The pile is left at its default, which yields one card here; the second wait then runs out
    // after the single second given by --wait.
    const ToolRun run = runTool("--sim scan --count 2 --lines 8 --wait 1 --json", dir);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_NE(run.err.find("no card was drawn in within 1 s"), std::string::npos) << run.err;
    // What was written is still reported.
    const Json written = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(written.is_object()) << run.out;
    EXPECT_EQ(written.at("cards").size(), 1u);
    // The first card's file carries a number although no second card came: the count asked for
    // decides the naming, not the count reached.
    EXPECT_FALSE(readAll(dir / "front-1.png").empty());
}

// One batch run: the options that make it a batch, the cards in the simulated pile, and the exit
// status and number of reported cards that must result.
struct BatchCase {
    const char *arguments;
    int pile;
    int exitCode;
    std::size_t cards;
};

class ToolScanBatch : public ::testing::TestWithParam<BatchCase> {};

TEST_P(ToolScanBatch, ScansUntilNoFurtherCardComesAndEndsWellAfterOne) {
    const BatchCase &c = GetParam();
    TempDir dir;
    // The batch ends when a wait for the next card runs out, so --wait 1 keeps each run's closing
    // pause to a second.
    const ToolRun run = runTool(std::string("--sim scan --lines 8 --wait 1 --json ") + c.arguments,
                                dir, "RLX420_SIM_CARDS=" + std::to_string(c.pile));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const Json written = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(written.is_object()) << run.out;
    // An empty pile must still give a report with an empty cards array; the loop below then has
    // nothing to check.
    ASSERT_EQ(written.at("cards").size(), c.cards) << run.out;
    for (std::size_t card = 1; card <= c.cards; ++card) {
        EXPECT_EQ(written.at("cards").at(card - 1).at("front"),
                  "./front-" + std::to_string(card) + ".png");
        EXPECT_FALSE(readAll(dir / ("back-" + std::to_string(card) + ".png")).empty());
    }
    if (c.exitCode == 0) {
        // Running out of cards after at least one is the normal end of a batch, so it must not
        // appear on standard error as an error.
        EXPECT_EQ(run.err.find("rlx420: no card"), std::string::npos) << run.err;
    } else {
        EXPECT_NE(run.err.find("no card was drawn in within 1 s"), std::string::npos) << run.err;
    }
}

// --count 0 behaves like --batch: both take cards until none comes. What sets the exit status is
// whether there was a first card: a pile of 1 ends with 0, an empty pile with 4.
INSTANTIATE_TEST_SUITE_P(PilesOfCards, ToolScanBatch,
                         ::testing::Values(BatchCase{"--batch", 3, 0, 3},
                                           BatchCase{"--count 0", 2, 0, 2},
                                           BatchCase{"--batch", 1, 0, 1},
                                           // Not even one card: that is no card, not done.
                                           BatchCase{"--batch", 0, 4, 0}));

TEST(ToolScan, ABatchSaysHowItEndedInText) {
    TempDir dir;
    const ToolRun run = runTool("--sim scan --batch --lines 8 --wait 1", dir, "RLX420_SIM_CARDS=2");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Without --json the closing summary goes to standard output, next to the list of files.
    EXPECT_NE(run.out.find("2 cards scanned; no further card came within 1 s"), std::string::npos)
        << run.out;
}

struct NameCase {
    const char *arguments;
    std::vector<std::string> existing;  ///< files there before, each holding "keep"
    std::vector<std::string> written;   ///< files the scan writes
    bool replaces = false;              ///< the existing files are written over (--force)
};

class ToolScanNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ToolScanNames, FollowTheTemplateAndNeverReplaceAFileUnlessForced) {
    const NameCase &c = GetParam();
    TempDir dir;
    for (const std::string &name : c.existing) {
        std::filesystem::create_directories((dir / name).parent_path());
        std::ofstream(dir / name) << "keep";
    }
    // The calibration dump goes elsewhere, so that the directory holds only the scans.
    TempDir drive;
    const ToolRun run = runTool(std::string("--sim scan --lines 8 ") + c.arguments, dir,
                                "RLX420_SIM_CARDS=2 RLX420_DRIVE_C=" + drive.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> expected(c.existing.begin(), c.existing.end());
    expected.insert(c.written.begin(), c.written.end());
    std::set<std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            found.insert(std::filesystem::relative(entry.path(), dir.path()).string());
    EXPECT_EQ(found, expected);
    for (const std::string &name : c.written) {
        EXPECT_FALSE(readAll(dir / name).empty()) << name;
        EXPECT_NE(run.out.find("wrote ./" + name), std::string::npos)
            << name << " not reported in\n"
            << run.out;
    }
    for (const std::string &name : c.existing) {
        const auto bytes = readAll(dir / name);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()) == "keep", !c.replaces) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Templates, ToolScanNames,
    ::testing::Values(
        NameCase{"", {}, {"front.png", "back.png", "stripe.txt"}},
        // One file of card 1 is there: the card takes the next free number.
        NameCase{"", {"stripe.txt"}, {"front-2.png", "back-2.png", "stripe-2.txt"}},
        NameCase{
            "--force", {"front.png", "stripe.txt"}, {"front.png", "back.png", "stripe.txt"}, true},
        NameCase{"--name card-%03d",
                 {},
                 {"card-001-front.png", "card-001-back.png", "card-001-stripe.txt"}},
        NameCase{"--name %f_%d --format bmp", {}, {"front_1.bmp", "back_1.bmp", "stripe_1.txt"}},
        NameCase{"--name scan", {}, {"scan-front.png", "scan-back.png", "scan-stripe.txt"}},
        NameCase{"--name 100%%-%f", {}, {"100%-front.png", "100%-back.png", "100%-stripe.txt"}},
        // A second pile continues the series of the first.
        NameCase{"--count 2",
                 {"front-1.png"},
                 {"front-2.png", "back-2.png", "stripe-2.txt", "front-3.png", "back-3.png",
                  "stripe-3.txt"}},
        NameCase{"--count 2 --name card-%d",
                 {"card-1-back.png"},
                 {"card-2-front.png", "card-2-back.png", "card-2-stripe.txt", "card-3-front.png",
                  "card-3-back.png", "card-3-stripe.txt"}}));

TEST(ToolScan, OutputDirectoriesAreMadeWhenMissing) {
    TempDir dir;
    const ToolRun run = runTool("--sim scan --lines 8 -o made/for/it", dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(readAll(dir / "made/for/it/front.png").empty());
    // A regular file where a directory is needed: file/sub cannot be made, and the tool has to say
    // so and exit with 1.
    std::ofstream(dir / "file") << "in the way";
    const ToolRun blocked = runTool("--sim scan --lines 8 -o file/sub", dir);
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_NE(blocked.err.find("cannot make the directory file/sub"), std::string::npos)
        << blocked.err;
}

/// A unit served in this process, for watching the tool move its card.
class ToolOnServedUnit : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start()); }
    std::vector<std::string> tool(std::vector<std::string> words) {
        // The unit option goes before the subcommand, giving --unit unix:PATH scan and so on.
        words.insert(words.begin(), {"--unit", "unix:" + server_.path()});
        return words;
    }
    // Checks the condition against the unit's state every 5 ms and gives up after 20 seconds, so a
    // tool that never gets there fails the test instead of hanging it. The steady clock keeps the
    // limit unaffected by changes to the system time.
    template <typename Condition>
    bool waitFor(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!server_.unit().withState(condition)) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    TempDir dir_;
    // Kept apart from dir_, which holds the socket and the drive-C files, so that an empty out_
    // means that the scan left nothing.
    TempDir out_;
    // Set in this process and inherited by the tool, because SpawnedTool passes its own
    // environment on.
    ScopedEnv drive_{"RLX420_DRIVE_C", dir_.path().string()};
    // Declared after dir_, where its socket lies, so the server is destroyed before the directory
    // is removed.
    sim::UnitServer server_{(dir_ / "unit.sock").string()};
};

TEST_F(ToolOnServedUnit, CtrlCCancelsTheScanEjectsTheCardAndLeavesNoFile) {
    // Lines arrive as from a card moving slowly, so the scan is still running when Ctrl-C comes;
    // a service manager's SIGTERM and a closed terminal's or SSH session's SIGHUP do the same.
    server_.unit().withState([](sim::UnitState &s) { s.scan.linesPerSecond = 400; });
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // The card the last run ejected is laid back; nobody reaches for it.
        server_.unit().withState([](sim::UnitState &s) {
            s.card = sim::CardPosition::AtSlot;
            s.pile = {};
            s.scan.readPosition = 0;
        });
        SpawnedTool scan(tool({"scan", "-o", out_.path().string()}));
        ASSERT_TRUE(scan.started());
        EXPECT_TRUE(waitFor([](sim::UnitState &s) { return s.scan.readPosition > 0; }))
            << "the scan never started";
        scan.signal(signal);
        EXPECT_EQ(scan.wait(), 130);
        EXPECT_NE(scan.err().find("scan interrupted: the scan was cancelled, the card ejected"),
                  std::string::npos)
            << scan.err();
        server_.unit().withState([](sim::UnitState &s) {
            EXPECT_FALSE(s.scan.scanning);
            EXPECT_EQ(s.card, sim::CardPosition::AtSlot);
        });
        EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
    }
}

TEST_F(ToolOnServedUnit, CtrlCAtTheSlotStopsTheWaitAndWithdrawsTheDraw) {
    // With no card at the slot and none in the pile, the draw cannot finish and the tool has to
    // wait.
    server_.unit().withState([](sim::UnitState &s) {
        s.card = sim::CardPosition::None;
        s.pile = {};
    });
    // The 60 seconds outlast the 20 that waitFor allows, so the tool's own time limit cannot end
    // the wait before the signal does.
    SpawnedTool scan(tool({"scan", "--wait", "60", "-o", out_.path().string()}));
    ASSERT_TRUE(scan.started());
    // The signal is held back until the unit reports a draw under way; sent sooner, it would not
    // test the withdrawal.
    EXPECT_TRUE(waitFor([](sim::UnitState &s) { return s.drawing; })) << "no draw began";
    scan.signal(SIGINT);
    EXPECT_EQ(scan.wait(), 130);
    EXPECT_NE(scan.err().find("stopped while waiting at the slot"), std::string::npos)
        << scan.err();
    // A draw left waiting would take the next card anyone lays at the slot.
    EXPECT_FALSE(server_.unit().withState([](sim::UnitState &s) { return s.drawing; }));
    EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
}

}  // namespace
}  // namespace rlx::test

namespace rlx::test {
namespace {

/// The tool on a paced virtual unit of its own, which draws the next card's frames on a thread
/// of its own while the host scans: the tool's end must wait for no card and leave no thread.
class ToolOnPacedUnit : public ::testing::Test {
protected:
    /// Waits until the tool's diagnostics show \p text (the unit's own commands among them).
    static bool waitForText(const SpawnedTool &tool, const std::string &text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (tool.err().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TempDir dir_;
    TempDir out_;
    ScopedEnv drive_{"RLX420_DRIVE_C", dir_.path().string()};
    ScopedEnv pace_{"RLX420_SIM_PACE", "usb2"};
    ScopedEnv cards_{"RLX420_SIM_CARDS", "3"};
};

TEST_F(ToolOnPacedUnit, CtrlCWhileTheNextCardIsDrawnEjectsTheCardAndEndsAt130) {
    // The unit logs each command: a length query follows the scan's start, when the unit
    // begins to draw the next card's frames.
    ScopedEnv debug("RLX420_DEBUG", "debug");
    SpawnedTool scan({"--sim", "scan", "--count", "3", "--wait", "5", "-o", out_.path().string()});
    ASSERT_TRUE(scan.started());
    ASSERT_TRUE(waitForText(scan, "command 0xaa550505")) << "the scan never began";
    scan.signal(SIGINT);
    EXPECT_EQ(scan.wait(), 130) << "killed by a signal, or a sanitizer's report";
    EXPECT_NE(scan.err().find("the card ejected"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
}

TEST_F(ToolOnPacedUnit, ABatchEndsWellWithNoThreadOfTheUnitLeft) {
    // Each scan starts the next card's drawing; the last card's leaves none, but its end may.
    SpawnedTool scan({"--sim", "scan", "--count", "2", "--gray", "-o", out_.path().string()});
    ASSERT_TRUE(scan.started());
    EXPECT_EQ(scan.wait(), 0) << scan.err();
    EXPECT_TRUE(std::filesystem::exists(out_.path() / "front-2.png"));
}

}  // namespace
}  // namespace rlx::test
