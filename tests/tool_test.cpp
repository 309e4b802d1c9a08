// tool_test.cpp: the rlx420 tool does the unit's jobs on the virtual unit, and every failure is
// one line with its exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/FirmwareImage.h"
#include "sim/UnitServer.h"
#include "support/Fixtures.h"
#include "support/ToolRun.h"

namespace rlx::test {
namespace {

using Json = nlohmann::json;

bool isPng(const std::filesystem::path &file) {
    const auto bytes = readAll(file);
    return bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' &&
           bytes[3] == 'G';
}

TEST(Tool, DemoScansBothFacesAndReadsTheStripeOfTheVirtualCard) {
    TempDir dir;
    const ToolRun run = runTool("--sim demo", dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("track 2: ;4000123456789010=29121010000000000?"), std::string::npos)
        << run.out;
    EXPECT_TRUE(isPng(dir / "front.png"));
    EXPECT_TRUE(isPng(dir / "back.png"));
}

struct JobCase {
    const char *arguments;
    const char *environment;
    int exitCode;
    const char *says;  ///< on standard output when the job succeeds, on standard error otherwise
};

class ToolJobs : public ::testing::TestWithParam<JobCase> {};

TEST_P(ToolJobs, DoTheirJobOrSayWhyNotInOneLine) {
    const JobCase &c = GetParam();
    TempDir dir;
    const ToolRun run = runTool(c.arguments, dir, c.environment);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    const std::string &text = c.exitCode == 0 ? run.out : run.err;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    if (c.exitCode != 0) {
        EXPECT_EQ(reportLines(run.err), 1) << run.err;
        // The failure is the last line; prompts to the person at the slot may come before it.
        const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
        EXPECT_EQ(last.rfind("rlx420: ", 0), 0u) << run.err;
    }
}

// A fresh virtual unit has its card at the slot and an identity card in the reader's field.
INSTANTIATE_TEST_SUITE_P(
    OnTheVirtualUnit, ToolJobs,
    ::testing::Values(
        JobCase{"--sim status", "", 0, "card status:   0x00000001 (at the slot)"},
        JobCase{"status --sim", "", 0, "chip id:       0x420a5a01"},
        JobCase{"--unit sim version", "", 0, "firmware: RLX-420TW V2.07 2026-11-02 (virtual unit)"},
        JobCase{"--sim sam", "", 0, "SAM: 05-01-20260417-4000000123-7"},
        JobCase{"--sim stripe", "", 0, "track 2: ;4000123456789010=29121010000000000?"},
        JobCase{"--sim stripe --raw", "", 0, "track 2: 0b"},
        JobCase{"--sim idcard", "", 0, "number       110101199003070000"},
        JobCase{"--sim clean", "", 0, "cleaning done"},
        JobCase{"--sim clean --cancel", "", 0, "cleaning cancelled"},
        JobCase{"--sim motor on --param 3", "", 0, "motor running"},
        JobCase{"--sim motor off", "", 0, "motor stopped"}, JobCase{"--sim beep", "", 0, "beeped"},
        JobCase{"--sim reset", "", 0, "unit reset"},
        // The card is at the slot, not inside.
        JobCase{"--sim eject", "", 1, "there is no card inside to eject"},
        JobCase{"--sim keep", "", 1, "there is no card inside to keep"},
        // An empty unit.
        JobCase{"--sim scan --wait 0", "RLX420_SIM_CARDS=0", 1, "there is no card at the slot"},
        JobCase{"--sim stripe --wait 0", "RLX420_SIM_CARDS=0", 1, "there is no card at the slot"},
        JobCase{"--sim scan --wait 1", "RLX420_SIM_CARDS=0", 1, "no card was drawn in within 1 s"},
        // Bad usage.
        JobCase{"--sim motor sideways", "", 2, "sideways not in {on,off}"},
        JobCase{"--sim scan --dpi 200", "", 2, "--dpi"},
        JobCase{"--sim scan --format gif", "", 2, "--format"},
        JobCase{"--sim scan --count 2 --keep", "", 2, "--keep leaves the card inside"},
        JobCase{"--sim --unit sim status", "", 2, "--sim excludes --unit"},
        JobCase{"--sim", "", 2, "see rlx420 --help"},
        JobCase{"--sim launch", "", 2, "see rlx420 --help"}));

TEST(Tool, EveryJobSaysThatNoUnitCouldBeOpenedAndHowToTryWithout) {
    TempDir dir;
    const std::string unit = "--unit unix:" + (dir / "nobody.sock").string() + " ";
    for (const char *job : {"status", "version", "sam", "stripe", "idcard", "scan", "eject", "keep",
                            "clean", "clean --cancel", "motor on", "beep", "reset", "calibrate"}) {
        const ToolRun run = runTool(unit + job, dir);
        EXPECT_EQ(run.exitCode, 2) << job;
        EXPECT_NE(run.err.find("no unit could be opened"), std::string::npos) << job << run.err;
        EXPECT_NE(run.err.find("--sim"), std::string::npos) << job << run.err;
        EXPECT_EQ(reportLines(run.err), 1) << job << run.err;
    }
    const ToolRun viaEnvironment =
        runTool("status", dir, "RLX420_UNIT=unix:" + (dir / "nobody.sock").string());
    EXPECT_EQ(viaEnvironment.exitCode, 2);
    EXPECT_NE(viaEnvironment.err.find("no unit could be opened"), std::string::npos)
        << viaEnvironment.err;
    // --unit overrides the environment.
    const ToolRun overridden = runTool("--unit sim status", dir, "RLX420_UNIT=unix:/nowhere");
    EXPECT_EQ(overridden.exitCode, 0) << overridden.err;
}

TEST(Tool, CardJobsMoveTheCardOfAServedUnit) {
    TempDir dir;
    sim::UnitServer server((dir / "unit.sock").string());
    ASSERT_TRUE(server.start());
    const std::string unit = "--unit unix:" + server.path() + " ";
    const auto place = [&server] {
        return server.unit().withState([](sim::UnitState &s) { return s.card; });
    };
    ASSERT_EQ(runTool(unit + "stripe", dir).exitCode, 0);
    EXPECT_EQ(place(), sim::CardPosition::Inside);
    EXPECT_EQ(runTool(unit + "eject", dir).exitCode, 0);
    EXPECT_EQ(place(), sim::CardPosition::AtSlot);
    ASSERT_EQ(runTool(unit + "stripe", dir).exitCode, 0);
    const ToolRun cleaning = runTool(unit + "clean", dir);
    EXPECT_EQ(cleaning.exitCode, 1);
    EXPECT_NE(cleaning.err.find("take it out first"), std::string::npos) << cleaning.err;
    EXPECT_EQ(runTool(unit + "keep", dir).exitCode, 0);
    EXPECT_EQ(place(), sim::CardPosition::Confiscated);
    EXPECT_EQ(server.unit().withState([](sim::UnitState &s) { return s.binCount; }), 1u);
    EXPECT_EQ(runTool(unit + "beep --param 3", dir).exitCode, 0);
    EXPECT_EQ(runTool(unit + "motor on --param 7", dir).exitCode, 0);
    server.unit().withState([](sim::UnitState &s) {
        EXPECT_EQ(s.lastBeepParam, 3u);
        EXPECT_EQ(s.motorParam, 7u);
        EXPECT_TRUE(s.motorRunning);
    });
}

TEST(Tool, FirmwareIsCheckedBeforeTheUnitIsEvenOpened) {
    TempDir dir;
    std::ofstream(dir / "empty.bin").close();
    std::filesystem::create_directory(dir / "folder");
    struct FileCase {
        const char *file;
        const char *says;
    };
    for (const FileCase &c :
         {FileCase{"missing.bin", "does not exist"}, FileCase{"empty.bin", "is empty"},
          FileCase{"folder", "is not a firmware file"}}) {
        // A unit that cannot be opened: the file is refused before the tool tries.
        const ToolRun run =
            runTool("--unit unix:/nowhere firmware " + (dir / c.file).string(), dir);
        EXPECT_EQ(run.exitCode, 2) << c.file;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.file << run.err;
        EXPECT_EQ(reportLines(run.err), 1) << run.err;
    }
}

TEST(Tool, FirmwareProgramsTheUnitAndTheUnitRejectsACorruptImage) {
    TempDir dir;
    std::vector<std::uint8_t> code(5000);
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 13);
    auto image = sim::buildFirmwareImage({0x0BADC0DE, "RLX-420TW V3.00"}, code);
    const auto write = [&dir](const char *name, const std::vector<std::uint8_t> &bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    write("good.bin", image);
    image[100] ^= 0xFF;
    write("bad.bin", image);

    const ToolRun good = runTool("--sim firmware good.bin", dir);
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_NE(good.out.find("programmed " + std::to_string(image.size()) +
                            " bytes; the unit now reports: RLX-420TW V3.00"),
              std::string::npos)
        << good.out;
    const ToolRun bad = runTool("--sim firmware bad.bin", dir);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("the unit rejected the image"), std::string::npos) << bad.err;
}

struct JsonCase {
    const char *arguments;
    const char *pointer;  ///< JSON pointer into the object printed
    Json value;
};

class ToolJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ToolJson, PrintsOneObjectCarryingTheValues) {
    const JsonCase &c = GetParam();
    TempDir dir;
    const ToolRun run = runTool(std::string("--sim ") + c.arguments + " --json", dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json object = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(object.is_object()) << run.out;
    EXPECT_EQ(object.at(Json::json_pointer(c.pointer)), c.value) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    OnTheVirtualUnit, ToolJson,
    ::testing::Values(JsonCase{"status", "/card_status", 1},
                      JsonCase{"status", "/card", "at the slot"},
                      JsonCase{"status", "/chip_id", 0x420A5A01},
                      JsonCase{"status", "/version", "RLX-420TW V2.07 2026-11-02 (virtual unit)"},
                      JsonCase{"stripe", "/tracks/1/data", ";4000123456789010=29121010000000000?"},
                      JsonCase{"stripe", "/tracks/2/track", 3},
                      JsonCase{"sam", "/sam", "05-01-20260417-4000000123-7"},
                      JsonCase{"idcard", "/fields/number", "110101199003070000"},
                      JsonCase{"idcard", "/fields/birth_date", "19900307"},
                      JsonCase{"idcard", "/file", "./Picture.wlt"},
                      JsonCase{"idcard", "/sam", "05-01-20260417-4000000123-7"}));

class ToolOnScriptedUnit : public ScriptedUnitTest {};

TEST_F(ToolOnScriptedUnit, DebugNamesTheCommandAndStageOfAFailedExchange) {
    // The served unit takes one connection at a time: the tool's.
    disconnectLibrary();
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "RLX420_DEBUG=1" : "RLX420_DEBUG unset");
        unit_.queueInFailure();  // the reply to the device status query, the tool's first
        const ToolRun run = runTool("status", dir_, debug ? "RLX420_DEBUG=1" : "RLX420_DEBUG=");
        EXPECT_NE(run.exitCode, 0) << run.err;
        const bool explained =
            run.err.find("GetDeviceStatus (0xaa550201) failed at read") != std::string::npos;
        EXPECT_EQ(explained, debug) << run.err;
    }
}

}  // namespace
}  // namespace rlx::test
