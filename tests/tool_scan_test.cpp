// tool_scan_test.cpp: the tool's scans write both faces of the virtual card, in each format and
// resolution, feed a pile of cards, and end cleanly on Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "sim/CardFaces.h"
#include "sim/UnitServer.h"
#include "support/Fixtures.h"
#include "support/ImageDecode.h"
#include "support/ToolRun.h"

extern char **environ;

namespace rlx::test {
namespace {

using Json = nlohmann::json;
constexpr int kLines = 600;  // an even part of the card keeps the scans quick

/// A bottom-up 8- or 24-bit bitmap as top-down rows, gray or red-green-blue like the decoders.
DecodedImage decodeBmp(const std::filesystem::path &file) {
    DecodedImage out;
    const auto bytes = readAll(file);
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return out;
    const auto word = [&bytes](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                          bytes[at + 3] << 24);
    };
    const std::size_t dataAt = word(10);
    out.width = static_cast<int>(word(18));
    out.height = static_cast<int>(word(22));
    out.components = bytes[28] / 8;
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * out.components;
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    if (bytes.size() < dataAt + stride * static_cast<std::size_t>(out.height)) return out;
    for (int t = 0; t < out.height; ++t) {
        const std::uint8_t *row =
            bytes.data() + dataAt + stride * static_cast<std::size_t>(out.height - 1 - t);
        for (std::size_t i = 0; i < rowBytes; i += out.components) {
            if (out.components == 1)
                out.pixels.push_back(row[i]);
            else
                out.pixels.insert(out.pixels.end(), {row[i + 2], row[i + 1], row[i]});
        }
    }
    out.ok = true;
    return out;
}

/// What a face of the virtual card looks like in the tool's files: 600 dpi as the card, 300 dpi
/// every second pixel of every second line (the odd lines, as halving the bottom-up rows picks
/// them); gray as the card's luminance; the front's colour pixel 661 as the mean of its
/// neighbours, as image retrieval makes it.
std::vector<std::uint8_t> expectedFace(const sim::Canvas &face, bool front, bool gray, int dpi) {
    const int step = dpi == 300 ? 2 : 1;
    const int width = sim::kCardWidth / step, height = kLines / step;
    std::vector<std::uint8_t> pixels;
    for (int t = 0; t < height; ++t) {
        const int line = step == 2 ? 2 * t + 1 : t;
        for (int x = 0; x < width; ++x) {
            sim::Bgr c = face.at(step * x, line);
            if (front && !gray && step == 1 && x == 661) {
                const auto mean = [&](std::uint8_t sim::Bgr::*part) {
                    return static_cast<std::uint8_t>(
                        (face.at(659, line).*part + face.at(660, line).*part +
                         face.at(662, line).*part + face.at(663, line).*part) /
                        4);
                };
                c = {mean(&sim::Bgr::b), mean(&sim::Bgr::g), mean(&sim::Bgr::r)};
            }
            if (gray)
                pixels.push_back(sim::luminance(c));
            else
                pixels.insert(pixels.end(), {c.r, c.g, c.b});
        }
    }
    return pixels;
}

struct FaceCase {
    const char *format;
    bool gray;
    int dpi;
};

class ToolScanFaces : public ::testing::TestWithParam<FaceCase> {};

TEST_P(ToolScanFaces, WriteTheVirtualCardsFacesPixelForPixel) {
    const FaceCase &c = GetParam();
    TempDir dir;
    const std::string format = c.format;
    const ToolRun run =
        runTool("--sim scan --format " + format + " --dpi " + std::to_string(c.dpi) + " --lines " +
                    std::to_string(kLines) + (c.gray ? " --gray" : ""),
                dir, "RLX420_SIM_CARDS=pattern");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string ext = format == "jpeg" ? "jpg" : format;
    const auto &card = sim::builtInCard();
    for (const bool front : {true, false}) {
        const auto file = dir / ((front ? "front." : "back.") + ext);
        const DecodedImage image = format == "png"   ? decodePng(file)
                                   : format == "bmp" ? decodeBmp(file)
                                                     : decodeJpeg(readAll(file));
        ASSERT_TRUE(image.ok) << file;
        const int step = c.dpi == 300 ? 2 : 1;
        EXPECT_EQ(image.width, sim::kCardWidth / step);
        EXPECT_EQ(image.height, kLines / step);
        ASSERT_EQ(image.components, c.gray ? 1 : 3);
        const auto expected = expectedFace(front ? card.front : card.back, front, c.gray, c.dpi);
        ASSERT_EQ(image.pixels.size(), expected.size());
        // JPEG is lossy: close on average; the other formats carry the pixels exactly.
        if (format == "jpeg")
            EXPECT_LT(meanAbsoluteError(image.pixels, expected), 3.0) << file;
        else
            EXPECT_TRUE(image.pixels == expected) << file;
    }
    const auto stripe = readAll(dir / "stripe.txt");
    EXPECT_NE(std::string(stripe.begin(), stripe.end())
                  .find("track 2: ;4000123456789010=29121010000000000?\n"),
              std::string::npos)
        << "the stripe beside the images";
}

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
        EXPECT_EQ(entry.at("tracks").at(1).at("data"), ";4000123456789010=29121010000000000?");
        for (const char *key : {"front", "back", "stripe"}) {
            const std::string path = entry.at(key);
            EXPECT_EQ(path, "./" + std::string(key) + "-" + std::to_string(card) +
                                (std::string(key) == "stripe" ? ".txt" : ".png"));
            EXPECT_FALSE(readAll(dir / path).empty()) << path;
        }
    }
}

TEST(ToolScan, ACountBeyondThePileEndsWhenNoFurtherCardArrives) {
    TempDir dir;
    const ToolRun run = runTool("--sim scan --count 2 --lines 8 --wait 1 --json", dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no card was drawn in within 1 s"), std::string::npos) << run.err;
    // What was written is still reported.
    const Json written = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(written.is_object()) << run.out;
    EXPECT_EQ(written.at("cards").size(), 1u);
    EXPECT_FALSE(readAll(dir / "front-1.png").empty());
}

TEST(ToolScan, CtrlCCancelsTheScanEjectsTheCardAndLeavesNoFile) {
    TempDir dir;
    sim::UnitServer server((dir / "unit.sock").string());
    ASSERT_TRUE(server.start());
    // Lines arrive as from a card moving slowly, so the scan is still running when Ctrl-C comes.
    server.unit().withState([](sim::UnitState &s) { s.scan.linesPerSecond = 400; });
    TempDir out;
    const std::string unit = "unix:" + server.path();
    std::vector<std::string> words{RLX420_TEST_BINDIR "/rlx420", "--unit", unit, "scan", "-o",
                                   out.path().string()};
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    const auto read = [&server] {
        return server.unit().withState([](sim::UnitState &s) { return s.scan.readPosition; });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(read(), 0u) << "the scan never started";
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    server.unit().withState([](sim::UnitState &s) {
        EXPECT_FALSE(s.scan.scanning);
        EXPECT_EQ(s.card, sim::CardPosition::AtSlot);
    });
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

}  // namespace
}  // namespace rlx::test
