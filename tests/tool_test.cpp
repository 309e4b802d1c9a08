// tool_test.cpp: the rlx420 tool does its jobs on the virtual unit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/Fixtures.h"

namespace rlx::test {
namespace {

RunResult runTool(const std::string &arguments, const TempDir &dir) {
    const std::string command = "cd '" + dir.path().string() + "' && RLX420_DRIVE_C='" +
                                dir.path().string() + "' " RLX420_TEST_BINDIR "/rlx420 " +
                                arguments + " 2>&1";
    return runCommand(command);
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

}  // namespace
}  // namespace rlx::test
