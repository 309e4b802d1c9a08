// tool_test.cpp: the rlx420 tool does its jobs on the virtual unit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/Fixtures.h"

namespace rlx::test {
namespace {

struct RunResult {
    int exitCode;
    std::string output;
};

RunResult runTool(const std::string &arguments, const TempDir &dir) {
    const std::string command = "cd '" + dir.path().string() + "' && RLX420_DRIVE_C='" +
                                dir.path().string() + "' " RLX420_TEST_BINDIR "/rlx420 " +
                                arguments + " 2>&1";
    RunResult result{-1, {}};
    std::FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) result.output += chunk;
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool isPng(const std::filesystem::path &file) {
    const auto bytes = readAll(file);
    return bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
}

TEST(Tool, DemoScansBothFacesAndReadsTheStripeOfTheVirtualCard) {
    TempDir dir;
    const RunResult run = runTool("--sim demo", dir);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("track 2: ;4000123456789010=29121010000000000?"), std::string::npos)
        << run.output;
    EXPECT_TRUE(isPng(dir / "front.png"));
    EXPECT_TRUE(isPng(dir / "back.png"));
}

TEST(Tool, SaysWhyWhenNoUnitCanBeOpened) {
    TempDir dir;
    ScopedEnv unit("RLX420_UNIT", "unix:" + (dir / "nobody.sock").string());
    const RunResult viaLink = runTool("status", dir);
    EXPECT_EQ(viaLink.exitCode, 2);
    EXPECT_NE(viaLink.output.find("no unit could be opened"), std::string::npos) << viaLink.output;
}

class ToolOnScriptedUnit : public ScriptedUnitTest {};

TEST_F(ToolOnScriptedUnit, DebugNamesTheCommandAndStageOfAFailedExchange) {
    // The served unit takes one connection at a time: the tool's.
    disconnectLibrary();
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "RLX420_DEBUG=1" : "RLX420_DEBUG unset");
        ScopedEnv env("RLX420_DEBUG", debug ? std::optional<std::string>("1") : std::nullopt);
        unit_.queueInFailure();  // the reply to the device status query, the tool's first
        const RunResult run = runTool("status", dir_);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        const bool explained =
            run.output.find("GetDeviceStatus (0xaa550201) failed at read") != std::string::npos;
        EXPECT_EQ(explained, debug) << run.output;
    }
}

}  // namespace
}  // namespace rlx::test
