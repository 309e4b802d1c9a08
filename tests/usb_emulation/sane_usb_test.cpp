// sane_usb_test.cpp: Debian's scanimage and the SANE backend in the emulated USB world: only
// devices with the unit's layout are offered, and a unit another program holds is "busy".
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "UsbTestSupport.h"

namespace rlx::test {
namespace {

#ifdef SCANIMAGE_PROGRAM
// What a logic analyser with the EZ-USB default ID may show before its firmware is loaded.
const std::vector<UsbEndpoint> kAnalyserLayout = {{0x81, kBulk}, {0x02, kBulk}, {0x86, kBulk}};

class SaneUsbTest : public UsbUnitTest {
protected:
    SaneUsbTest() {
        std::filesystem::create_directories(dir_ / "sane");
        std::ofstream(dir_ / "sane" / "dll.conf") << "rlx420\n";
        std::ofstream(dir_ / "sane" / "rlx420.conf") << "card-wait 0\n";
    }
    /// scanimage in the same emulated world: it inherits the preload library and the testbed.
    RunResult scanimage(const std::string &arguments) {
        return runCommand("env SANE_CONFIG_DIR='" + (dir_ / "sane").string() +
                          "' LD_LIBRARY_PATH='" RLX420_SANE_BACKEND_DIR "' " SCANIMAGE_PROGRAM " " +
                          arguments + " 2>&1");
    }
};

TEST_F(SaneUsbTest, OnlyDevicesWithTheUnitsLayoutAreListed) {
    EmulatedUsbOptions options;
    options.address = 5;
    options.bystanders = {{1, 2, kAnalyserLayout}, {2, 7}};
    plug(options);
    const RunResult listed = scanimage("-L");
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("device `rlx420:libusb:001:005' is a RLX RLX-420TW"),
              std::string::npos)
        << listed.output;
    EXPECT_NE(listed.output.find("device `rlx420:libusb:002:007' is a RLX RLX-420TW"),
              std::string::npos)
        << listed.output;
    EXPECT_EQ(listed.output.find("libusb:001:002"), std::string::npos) << listed.output;
    // Listing opens nothing, not even the unit.
    EXPECT_EQ(usb().treatment(), DeviceTreatment{});
    EXPECT_EQ(usb().bystanderTreatment(0), DeviceTreatment{});
}

TEST_F(SaneUsbTest, AUnitAnotherProgramHoldsIsBusy) {
    plug().setClaimBusy(true);
    const RunResult opened = scanimage("-d rlx420:libusb:001:002 -n");
    EXPECT_NE(opened.exitCode, 0) << opened.output;
    EXPECT_NE(opened.output.find("open of device rlx420:libusb:001:002 failed: Device busy"),
              std::string::npos)
        << opened.output;
    // A device the backend does not offer cannot be opened through it either.
    const RunResult other = scanimage("-d rlx420:libusb:001:003 -n");
    EXPECT_NE(other.output.find("failed: Invalid argument"), std::string::npos) << other.output;
}
#endif

}  // namespace
}  // namespace rlx::test
