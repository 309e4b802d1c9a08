// tool_test.cpp: the rlx420 tool does the unit's jobs on the virtual unit, every failure is one
// line with an exit status of its own, and its hints can be followed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "sim/FirmwareImage.h"
#include "sim/RfidCards.h"
#include "sim/UnitServer.h"
#include "support/Fixtures.h"
#include "support/ToolRun.h"

namespace rlx::test {
namespace {

using Json = nlohmann::json;

// Compares the first four bytes of the PNG signature. The size test comes first so that the
// indexing stays in range, and it also turns down a file that holds nothing beyond the 8-byte
// signature.
bool isPng(const std::filesystem::path &file) {
    const auto bytes = readAll(file);
    return bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' &&
           bytes[3] == 'G';
}

TEST(Tool, DemoScansBothFacesAndReadsTheStripeOfTheVirtualCard) {
    TempDir dir;
    // The tool works in the temporary directory, which is why the two images are looked for there.
    const ToolRun run = runTool("--sim demo", dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("track 2: ;400012******9010=29121010000000000?"), std::string::npos)
        << run.out;
    EXPECT_TRUE(isPng(dir / "front.png"));
    EXPECT_TRUE(isPng(dir / "back.png"));
}

// One run of the tool: its arguments, an environment setting (empty for none), the expected exit
// status and a piece of the expected text. The rows below use 0 for done, 1 for a job that failed,
// 2 for bad usage, 3 for no unit and 4 for no card.
struct JobCase {
    const char *arguments;
    const char *environment;
    int exitCode;
    const char *says;  ///< on standard output when the job succeeds, on standard error otherwise
};

class ToolJobs : public ::testing::TestWithParam<JobCase> {};

// Runs one row of the table in a directory of its own, so that files written by one job cannot
// affect another. The expected status decides which stream must carry the text, and a failing row
// must also keep to a single report line.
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
        // The search for a newline starts at size - 2 to skip the one that ends the text: in
        // "a\nb\n" it starts at 2, finds the newline at 1 and leaves "b\n". With a single line
        // nothing is found, and npos + 1 wraps to 0, which takes the whole text. rfind with
        // position 0 can match only at the start, so this checks a prefix.
        EXPECT_EQ(last.rfind("rlx420: ", 0), 0u) << run.err;
    }
}

// A fresh virtual unit has its card at the slot and an identity card in the reader's field.
INSTANTIATE_TEST_SUITE_P(
    OnTheVirtualUnit, ToolJobs,
    ::testing::Values(
        JobCase{"--sim status", "", 0, "card status:   0x00000001 (at the slot)"},
        JobCase{"--sim status", "", 0, "sensor status: 0x00000001 (a card at the slot)"},
        JobCase{"status --sim", "", 0, "chip id:       0x420a5a01"},
        JobCase{"--unit sim version", "", 0, "firmware: RLX-420TW V2.07 2026-11-02 (virtual unit)"},
        JobCase{"--sim sam", "", 0, "SAM: 05-01-20260417-4000000123-7"},
        JobCase{"--sim stripe", "", 0, "track 2: ;400012******9010=29121010000000000?"},
        JobCase{"--sim stripe --raw", "", 0, "track 2: 0b"},
        JobCase{"--sim idcard", "RLX420_SYSTEM_DIR=" RLX420_TEST_DECODER_DIR, 0,
                "number       110101199003070000"},
        JobCase{"--sim clean", "", 0, "cleaning done"},
        JobCase{"--sim clean --cancel", "", 0, "cleaning cancelled"},
        JobCase{"--sim motor on --param 3", "", 0, "motor running"},
        JobCase{"--sim motor off", "", 0, "motor stopped"}, JobCase{"--sim beep", "", 0, "beeped"},
        JobCase{"--sim reset", "", 0, "unit reset"},
        // The library's version needs no unit.
        JobCase{"--unit unix:/nowhere --version", "", 0, "rlx420 "},
        JobCase{"--version", "RLX420_UNIT=bogus", 0, "rlx420 "},
        // No card: the card is at the slot, not inside; an empty unit.
        JobCase{"--sim eject", "", 4, "there is no card inside to eject (card: at the slot)"},
        JobCase{"--sim keep", "", 4, "there is no card inside to keep"},
        JobCase{"--sim scan --wait 0", "RLX420_SIM_CARDS=0", 4, "there is no card at the slot"},
        JobCase{"--sim stripe --wait 0", "RLX420_SIM_CARDS=0", 4, "there is no card at the slot"},
        JobCase{"--sim scan --wait 1", "RLX420_SIM_CARDS=0", 4, "no card was drawn in within 1 s"},
        JobCase{"--sim idcard", "", 1, "the photo could not be decoded"},
        // A unit that fails: its calibration cannot be read (GetCalibData's reply is lost).
        JobCase{"--sim scan", "RLX420_SIM_FAULT=fail-in:aa550202", 1,
                "the unit's calibration could not be read, so no image was made"},
        JobCase{"--sim calibrate", "RLX420_SIM_FAULT=fail-in:aa550202", 1,
                "the unit's calibration could not be read"},
        // Bad usage, all found before any unit is opened.
        JobCase{"--unit unix:/nowhere motor sideways", "", 2, "sideways not in {on,off}"},
        JobCase{"--unit unix:/nowhere scan --dpi 200", "", 2, "--dpi"},
        JobCase{"--unit unix:/nowhere scan --format gif", "", 2, "--format"},
        JobCase{"--unit unix:/nowhere scan --count 2 --keep", "", 2,
                "--keep leaves the card inside"},
        JobCase{"--unit unix:/nowhere scan --batch --keep", "", 2, "--keep leaves the card inside"},
        JobCase{"--unit unix:/nowhere scan --batch --count 3", "", 2, "excludes --batch"},
        JobCase{"--unit unix:/nowhere scan --lines 1 --dpi 300", "", 2,
                "--lines 1 makes no row at 300 dpi"},
        JobCase{"--unit unix:/nowhere scan --lines 2345", "", 2, "--lines"},
        JobCase{"--unit unix:/nowhere scan --lines 100 --card crop", "", 2,
                "--card finds the card in the whole frame"},
        JobCase{"--unit unix:/nowhere scan --name a/b", "", 2, "it names files, -o names"},
        JobCase{"--unit unix:/nowhere scan --name card-%x", "", 2,
                "holds a % that is no placeholder"},
        JobCase{"--sim --unit sim status", "", 2, "--sim excludes --unit"},
        JobCase{"--unit bogus status", "", 2, "'bogus' (--unit bogus) names no unit"},
        JobCase{"status", "RLX420_UNIT=bogus", 2, "'bogus' (RLX420_UNIT=bogus) names no unit"},
        JobCase{"--sim", "", 2, "see rlx420 --help"},
        JobCase{"--sim launch", "", 2, "see rlx420 --help"}));

TEST(Tool, EveryJobSaysThatNoUnitCouldBeOpenedNamingItAsItWasChosen) {
    TempDir dir;
    // Nothing listens at this path and no file is there, so each job has to fail at opening the
    // unit.
    const std::string socket = "unix:" + (dir / "nobody.sock").string();
    // Each job is tried on its own, so one that opens its unit in another way, or reports the
    // failure in its own words, is found. The job is added to every message because the loop goes
    // on after a failed expectation.
    for (const char *job : {"status", "version", "sam", "stripe", "idcard", "scan", "eject", "keep",
                            "clean", "clean --cancel", "motor on", "beep", "reset", "calibrate"}) {
        const ToolRun run = runTool("--unit " + socket + " " + job, dir);
        EXPECT_EQ(run.exitCode, 3) << job;
        // The message repeats the choice as it was typed, option included; the run through the
        // environment below must name the variable instead.
        EXPECT_NE(run.err.find("no unit could be opened: --unit " + socket), std::string::npos)
            << job << run.err;
        // Both ways out have to be offered: serving a unit at that path, or using the virtual one.
        EXPECT_NE(run.err.find("rlx420 serve"), std::string::npos) << job << run.err;
        EXPECT_NE(run.err.find("--sim"), std::string::npos) << job << run.err;
        EXPECT_EQ(reportLines(run.err), 1) << job << run.err;
    }
    const ToolRun viaEnvironment = runTool("status", dir, "RLX420_UNIT=" + socket);
    EXPECT_EQ(viaEnvironment.exitCode, 3);
    EXPECT_NE(viaEnvironment.err.find("no unit could be opened: RLX420_UNIT=" + socket),
              std::string::npos)
        << viaEnvironment.err;
    // Unset, the unit is the first USB one, and the message does not invent a setting.
    const ToolRun unset = runTool("status", dir, "env -u RLX420_UNIT");
    // env -u removes the variable even when the test run itself has it set. A machine with a real
    // unit attached ends with another status, so the wording is checked only when no unit was
    // found.
    if (unset.exitCode == 3) {
        EXPECT_NE(unset.err.find("the first attached USB unit"), std::string::npos) << unset.err;
        EXPECT_EQ(unset.err.find("RLX420_UNIT="), std::string::npos) << unset.err;
    }
    // --unit overrides the environment.
    const ToolRun overridden = runTool("--unit sim status", dir, "RLX420_UNIT=unix:/nowhere");
    // The environment names a socket that cannot be opened, so success shows that the option won.
    EXPECT_EQ(overridden.exitCode, 0) << overridden.err;
}

// Under --sim each command has a new virtual unit, so a card that one command leaves inside is
// gone for the next. The usual advice to scan with --keep first would therefore not help, and the
// hint has to lead to a unit that outlives the command.
TEST(Tool, HintsUnderSimPointToAServedUnitRatherThanToAnotherFreshOne) {
    TempDir dir;
    for (const char *job : {"--sim eject", "--sim keep"}) {
        const ToolRun run = runTool(job, dir);
        EXPECT_EQ(run.exitCode, 4) << job;
        EXPECT_NE(run.err.find("starts a fresh virtual unit"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("rlx420 serve PATH"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("rlx420 scan --keep"), std::string::npos) << run.err;
    }
    // The same hint, but worded after the setting that chose the virtual unit, as the user typed
    // no --sim.
    const ToolRun viaEnvironment = runTool("eject", dir, "RLX420_UNIT=sim");
    EXPECT_NE(viaEnvironment.err.find("with RLX420_UNIT=sim every command starts a fresh"),
              std::string::npos)
        << viaEnvironment.err;
    // An empty pile of the virtual unit is refilled by its setting, not by a person.
    const ToolRun empty = runTool("--sim scan --wait 0", dir, "RLX420_SIM_CARDS=0");
    EXPECT_NE(empty.err.find("RLX420_SIM_CARDS=N"), std::string::npos) << empty.err;
}

// Does what the hint says: one server holds the virtual unit while each runTool is a process of
// its own, so whatever carries over from one command to the next must be state of the served unit.
TEST(Tool, FollowingTheServeHintGivesAVirtualUnitThatKeepsItsCardAcrossCommands) {
    TempDir dir;
    const std::string socket = (dir / "unit.sock").string();
    SpawnedTool server({"serve", socket});
    ASSERT_TRUE(server.started());
    // Waiting for the socket has a deadline, so a server that fails to start gives a failed
    // assertion with its error text and not an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(socket)) << server.err();
    const std::string unit = "--unit unix:" + socket + " ";
    // Leaves the card inside, which the eject that follows depends on; 8 lines keep the scan
    // short.
    EXPECT_EQ(runTool(unit + "scan --keep --lines 8", dir).exitCode, 0);
    // On a fresh unit this command ends with 4, since the card would be at the slot. Status 0
    // therefore shows that the card was kept.
    const ToolRun eject = runTool(unit + "eject", dir);
    EXPECT_EQ(eject.exitCode, 0) << eject.err;
    EXPECT_NE(eject.out.find("card ejected to the slot"), std::string::npos) << eject.out;
    const ToolRun status = runTool(unit + "status", dir);
    EXPECT_NE(status.out.find("(at the slot)"), std::string::npos) << status.out;
    // The interrupt stands for Ctrl-C at the server's terminal; an orderly end gives status 0.
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(), 0) << server.err();
}

// The help text is part of what users rely on, so the meaning of the exit statuses is held to it,
// and the terms that the argument parser would add by itself must not appear.
TEST(Tool, HelpIsInPlainWords) {
    TempDir dir;
    const ToolRun top = runTool("--help", dir);
    ASSERT_EQ(top.exitCode, 0);
    EXPECT_NE(top.out.find("Exit status: 0 done"), std::string::npos) << top.out;
    EXPECT_NE(top.out.find("3 no unit could be opened, 4 no card"), std::string::npos) << top.out;
    // The empty string makes the line " --help", so the tool's top-level help is held to the same
    // rule as that of the commands.
    for (const char *command : {"", "status", "scan", "stripe", "idcard", "motor", "beep",
                                "calibrate", "correct", "firmware", "list"}) {
        const ToolRun run = runTool(std::string(command) + " --help", dir);
        EXPECT_EQ(run.exitCode, 0) << command;
        // The parser's own words: type names, validators, enum tables, exclusions.
        for (const char *internal :
             {"ENUM", "->", "TEXT", "INT", "UINT", "Excludes", " in {", " in [", "REQUIRED", ":{"})
            EXPECT_EQ(run.out.find(internal), std::string::npos)
                << "rlx420 " << command << " --help shows " << internal << "\n"
                << run.out;
    }
    // With the parser's own type names gone, the help still has to name the value and list the
    // choices in words.
    const ToolRun scan = runTool("scan --help", dir);
    EXPECT_NE(scan.out.find("--format FORMAT"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("png (the default), jpeg or bmp"), std::string::npos) << scan.out;
}

TEST(Tool, CardJobsMoveTheCardOfAServedUnit) {
    TempDir dir;
    // The server runs inside the test process, so the test can set the unit's state and read it
    // back through withState while the tool reaches the unit through the socket.
    sim::UnitServer server((dir / "unit.sock").string());
    ASSERT_TRUE(server.start());
    const std::string unit = "--unit unix:" + server.path() + " ";
    // Returns a copy of the card's position, so the state is not held between the checks.
    const auto place = [&server] {
        return server.unit().withState([](sim::UnitState &s) { return s.card; });
    };
    // The person at the slot takes an ejected card; a second card in hand follows it.
    server.unit().withState([](sim::UnitState &s) { s.pile.inHand = 1; });
    // Reading the stripe draws the card in and leaves it there, which gives the eject below
    // something to move.
    ASSERT_EQ(runTool(unit + "stripe", dir).exitCode, 0);
    EXPECT_EQ(place(), sim::CardPosition::Inside);
    EXPECT_EQ(runTool(unit + "eject", dir).exitCode, 0);
    EXPECT_EQ(place(), sim::CardPosition::AtSlot);
    // The card has to be inside again: cleaning must be refused because of it, and keeping it
    // needs one.
    ASSERT_EQ(runTool(unit + "stripe", dir).exitCode, 0);
    const ToolRun cleaning = runTool(unit + "clean", dir);
    EXPECT_EQ(cleaning.exitCode, 1);
    EXPECT_NE(cleaning.err.find("take it out first"), std::string::npos) << cleaning.err;
    const ToolRun kept = runTool(unit + "keep", dir);
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    // The refused cleaning must have left the card where it was, or there would have been nothing
    // to keep. The bin holds one card because the earlier eject sent its card to the slot and not
    // into the bin.
    EXPECT_EQ(place(), sim::CardPosition::Confiscated);
    EXPECT_EQ(server.unit().withState([](sim::UnitState &s) { return s.binCount; }), 1u);
    // The beep and the motor get different values, 3 and 7, so a mix-up of the two parameters
    // would show in the checks below.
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
    // Opening the stream creates the file and closing it at once leaves it with no bytes.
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
        // The status tells the order of the checks: had the tool tried the unit first, it would
        // have ended with 3.
        EXPECT_EQ(run.exitCode, 2) << c.file;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.file << run.err;
        EXPECT_EQ(reportLines(run.err), 1) << run.err;
    }
}

TEST(Tool, FirmwareProgramsTheUnitAndTheUnitRejectsACorruptImage) {
    TempDir dir;
    std::vector<std::uint8_t> code(5000);
    // The cast keeps the low 8 bits, so 13 * 20 = 260 is stored as 4. As 13 is odd, all 256 byte
    // values occur before the pattern repeats, which makes lost or shifted data more likely to be
    // noticed than a constant fill would.
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 13);
    // The version text given here is what the unit must report once it has been programmed, so the
    // check below shows that the image was taken up and not merely sent.
    auto image = sim::buildFirmwareImage({0x0BADC0DE, "RLX-420TW V3.00"}, code);
    // Binary mode and an explicit length keep bytes such as zero and newline as they are. The
    // stream is a temporary, so the file is closed when the statement ends.
    const auto write = [&dir](const char *name, const std::vector<std::uint8_t> &bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    write("good.bin", image);
    // Inverts all eight bits of one byte, which is certain to change it. This must come after the
    // good image has been written, since both files are made from the same vector.
    image[100] ^= 0xFF;
    write("bad.bin", image);

    const ToolRun good = runTool("--sim firmware good.bin", dir);
    EXPECT_EQ(good.exitCode, 0) << good.err;
    // The expected count is the size of the whole image, not the 5000 bytes of code put into it.
    // The corruption above did not change that size.
    EXPECT_NE(good.out.find("programmed " + std::to_string(image.size()) +
                            " bytes; the unit now reports: RLX-420TW V3.00"),
              std::string::npos)
        << good.out;
    // This run has a fresh virtual unit, so the programming before it has no influence. The file
    // itself can be read, so the refusal counts as a failed job (1) and not as bad usage (2).
    const ToolRun bad = runTool("--sim firmware bad.bin", dir);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("the unit rejected the image"), std::string::npos) << bad.err;
}

// One value to look up in the JSON a command prints; several rows may run the same command and
// look at different members.
struct JsonCase {
    const char *arguments;
    const char *pointer;  ///< JSON pointer into the object printed
    Json value;
};

class ToolJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ToolJson, PrintsOneObjectCarryingTheValues) {
    const JsonCase &c = GetParam();
    TempDir dir;
    // The decoder directory is set for every row, though it is the idcard rows that need it:
    // without a decoder that job ends with 1 and the status check below would fail.
    const ToolRun run = runTool(std::string("--sim ") + c.arguments + " --json", dir,
                                "RLX420_SYSTEM_DIR=" RLX420_TEST_DECODER_DIR);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Parsing with exceptions off gives a discarded value for bad input, which is not an object,
    // so the next line reports it together with the text. Anything but white space after the
    // object is bad input too, which is how the test holds the tool to one object.
    const Json object = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(object.is_object()) << run.out;
    // at throws when the pointer leads nowhere, so a missing member fails the test as a wrong
    // value does. Numbers are compared by value, so the signed literals of the table match what
    // the parser stores as unsigned.
    EXPECT_EQ(object.at(Json::json_pointer(c.pointer)), c.value) << run.out;
}

// Pointer indexes count from 0 while tracks count from 1: /tracks/1 is track 2, and /tracks/2 must
// carry the track number 3.
INSTANTIATE_TEST_SUITE_P(
    OnTheVirtualUnit, ToolJson,
    ::testing::Values(JsonCase{"status", "/card_status", 1},
                      JsonCase{"status", "/card", "at the slot"},
                      JsonCase{"status", "/card_at_slot", true},
                      JsonCase{"status", "/busy", Json::array()},
                      JsonCase{"status", "/chip_id", 0x420A5A01},
                      JsonCase{"status", "/version", "RLX-420TW V2.07 2026-11-02 (virtual unit)"},
                      JsonCase{"stripe", "/tracks/1/data", ";400012******9010=29121010000000000?"},
                      JsonCase{"stripe", "/tracks/2/track", 3},
                      JsonCase{"sam", "/sam", "05-01-20260417-4000000123-7"},
                      JsonCase{"idcard", "/fields/number", "110101199003070000"},
                      JsonCase{"idcard", "/fields/birth_date", "19900307"},
                      JsonCase{"idcard", "/file", "./Picture.wlt"},
                      JsonCase{"idcard", "/sam", "05-01-20260417-4000000123-7"}));

TEST(ToolIdCard, ADecoderFailureIsAFailureThatSaysWhatWasWrittenIntoTheDirectoryItMade) {
    TempDir dir;
    // No decoder directory is given here, so the photo cannot be decoded. Neither part of the
    // output directory exists yet, so the tool has to make both levels.
    const ToolRun run = runTool("--sim idcard -o made/here", dir);
    EXPECT_EQ(run.exitCode, 1);
    // The details still reach standard output, the failure standard error, in one line.
    EXPECT_NE(run.out.find("number       110101199003070000"), std::string::npos) << run.out;
    // The raw photo file is written although decoding fails, so the report must say that it is
    // there; the user can then decode it later.
    EXPECT_NE(run.out.find("wrote made/here/Picture.wlt"), std::string::npos) << run.out;
    EXPECT_EQ(reportLines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("the card's details and made/here/Picture.wlt were written"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(readAll(dir / "made/here/Picture.wlt").empty());
    // With -o nothing may end up in the working directory instead.
    EXPECT_FALSE(std::filesystem::exists(dir / "Picture.wlt"));
}

TEST(ToolIdCard, NoCardInTheFieldWritesNothingAndSaysSo) {
    TempDir dir;
    sim::UnitServer server((dir / "unit.sock").string());
    ASSERT_TRUE(server.start());
    // Takes the identity card out of the reader's field, where a new virtual unit has one.
    server.unit().withState([](sim::UnitState &s) { s.rfid.card.reset(); });
    // A second directory, because the socket lives in the first one and would spoil the check that
    // nothing was written.
    TempDir out;
    const ToolRun run = runTool("--unit unix:" + server.path() + " idcard", out);
    EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
    EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("wrote"), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

TEST(Tool, TextFromTheCardReachesTheTerminalEscaped) {
    TempDir dir;
    sim::UnitServer server((dir / "unit.sock").string());
    ASSERT_TRUE(server.start());
    server.unit().withState([](sim::UnitState &s) {
        // Index 1 is track 2. The text holds a sequence by which a terminal takes a new window
        // title, from the escape character to the bell, and must be shown as plain characters.
        s.stripe.tracks[1] = ";4000\x1b]0;owned\x07=2912?";
        sim::IdentityText text = sim::demoIdentityText();
        // Covers the kinds of characters that need escaping: a sequence that clears the screen,
        // U+009B, which terminals may take as a one-character form of escape and bracket, and
        // U+202E, which reverses the direction of the text. The backslash is there because it has
        // to be doubled, or real text could look like an escape.
        text.name = u"\x1b[2J\u009b31m\u202eAB\\";
        s.rfid.card = sim::identityCard(text);
    });
    const std::string unit = "--unit unix:" + server.path() + " ";
    const ToolRun stripe = runTool(unit + "stripe", dir);
    ASSERT_EQ(stripe.exitCode, 0) << stripe.err;
    EXPECT_NE(stripe.out.find("track 2: ;4000\\x1b]0;owned\\x07=2912?"), std::string::npos)
        << stripe.out;
    const ToolRun idcard =
        runTool(unit + "idcard", dir, "RLX420_SYSTEM_DIR=" RLX420_TEST_DECODER_DIR);
    ASSERT_EQ(idcard.exitCode, 0) << idcard.err;
    EXPECT_NE(idcard.out.find("name         \\x1b[2J\\u009b31m\\u202eAB\\\\"), std::string::npos)
        << idcard.out;
    const ToolRun json =
        runTool(unit + "idcard --json", dir, "RLX420_SYSTEM_DIR=" RLX420_TEST_DECODER_DIR);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The unit's own text: the version a new firmware makes it report.
    const auto image = sim::buildFirmwareImage({0x0BADC0DE, "RLX-420TW \x1b]0;owned\x07 V3.00"},
                                               std::vector<std::uint8_t>(64, 0x5A));
    std::ofstream(dir / "image.bin", std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()),
               static_cast<std::streamsize>(image.size()));
    // The text in the image comes back through the unit as its version, so this output takes
    // another way to the terminal than the card's text does.
    const ToolRun firmware = runTool(unit + "firmware image.bin", dir);
    ASSERT_EQ(firmware.exitCode, 0) << firmware.err;
    EXPECT_NE(firmware.out.find("the unit now reports: RLX-420TW \\x1b]0;owned\\x07 V3.00"),
              std::string::npos)
        << firmware.out;
    // The JSON run is included because JSON itself demands escapes only for control characters
    // below U+0020; U+009B and U+202E would be valid there unescaped.
    for (const ToolRun *run : {&stripe, &idcard, &json, &firmware}) {
        // The earlier checks show that the escaped form is present; these show that no raw form is
        // left anywhere else in the output.
        EXPECT_EQ(run->out.find('\x1b'), std::string::npos) << run->out;
        EXPECT_EQ(run->out.find('\x07'), std::string::npos) << run->out;
        EXPECT_EQ(run->out.find("\xc2\x9b"), std::string::npos) << run->out;      // U+009B
        EXPECT_EQ(run->out.find("\xe2\x80\xae"), std::string::npos) << run->out;  // U+202E
    }
}

TEST(Tool, AnOutputThatCannotBeWrittenIsAFailure) {
    TempDir dir;
    for (const char *job :
         {"--sim scan --json", "--sim status --json", "--sim stripe", "--sim status", "--help"}) {
        SCOPED_TRACE(job);
        // /dev/full can be opened but refuses every write for lack of space. Small output may sit
        // in a buffer until it is flushed, so the tool has to check the stream after that and
        // before it settles its exit status.
        const ToolRun run = runTool(std::string(job) + " > /dev/full", dir);
        // Even --help, which otherwise ends with 0, must fail here: a script that redirects the
        // output has to learn that it is incomplete.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("rlx420: cannot write to standard output: No space left on device"),
                  std::string::npos)
            << run.err;
    }
}

TEST(Tool, CalibrateReportsItsFailuresOnStandardError) {
    TempDir dir;
    sim::UnitServer server((dir / "unit.sock").string());
    ASSERT_TRUE(server.start());
    // A served unit writes no reference scans into the tool's calibration directory.
    const ToolRun run = runTool("--unit unix:" + server.path() + " calibrate --references", dir);
    EXPECT_EQ(run.exitCode, 1);
    // Nothing may appear on standard output when the job fails, so a caller that stores it does
    // not take an error for a result.
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find("the calibration could not be computed"), std::string::npos) << run.err;
    EXPECT_EQ(reportLines(run.err), 1) << run.err;
    // The same options succeed with --sim, so the failure above comes from the unit being a served
    // one and not from the command line.
    const ToolRun fromSim = runTool("--sim calibrate --references", dir);
    EXPECT_EQ(fromSim.exitCode, 0) << fromSim.err;
    EXPECT_NE(fromSim.out.find("calibration computed from the reference scans"), std::string::npos)
        << fromSim.out;
}

// Takes the unit, its socket and the directory from the fixture, so a test can make a chosen
// exchange fail.
class ToolOnScriptedUnit : public ScriptedUnitTest {};

TEST_F(ToolOnScriptedUnit, DebugNamesTheCommandAndStageOfAFailedExchange) {
    // The served unit takes one connection at a time: the tool's.
    disconnectLibrary();
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "RLX420_DEBUG=1" : "RLX420_DEBUG unset");
        // Queued once per round, as each run of the tool uses up one failure. It must be in place
        // before the tool starts, since it is meant for the first reply.
        unit_.queueInFailure();  // the reply to the device status query, the tool's first
        // An empty value has to count as unset. Giving it explicitly also overrides a setting that
        // the test run may have inherited.
        const ToolRun run = runTool("status", dir_, debug ? "RLX420_DEBUG=1" : "RLX420_DEBUG=");
        EXPECT_NE(run.exitCode, 0) << run.err;
        const bool explained =
            run.err.find("GetDeviceStatus (0xaa550201) failed at read") != std::string::npos;
        // One comparison covers both rounds: with debugging on the command, its code and the stage
        // must be named, and with it off they must not be.
        EXPECT_EQ(explained, debug) << run.err;
    }
}

}  // namespace
}  // namespace rlx::test
