// usb_choice_test.cpp: which of several USB devices the library takes: only a device with the
// unit's endpoint layout, the first by bus and device number or the one RLX420_UNIT names;
// every other device is left alone (not opened, not claimed, no kernel driver detached), and
// IO_ListUnits (and its text, IO_ListUsbUnits) says why each was passed over.
#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "UsbTestSupport.h"
#include "rlx420.h"

namespace rlx::test {
namespace {

// What a logic analyser with the EZ-USB default ID may show before its firmware is loaded.
const std::vector<UsbEndpoint> kOtherLayout = {{0x81, kBulk}, {0x02, kBulk}, {0x86, kBulk}};
// Both verdict texts are compared as part of whole lines of the listing, so a changed word in the
// library's wording fails the tests here.
constexpr const char *kWrongLayout =
    "passed over: wrong endpoint layout: pipe 0 must be bulk OUT and pipe 2 bulk IN";
constexpr const char *kNotNamed = "passed over: RLX420_UNIT names another device";

constexpr int kNone = -1;
// Devices are numbered with the unit first: in a case with bystanders {1, 3} and {1, 12}, device 1
// is 001:003 and device 2 is 001:012.
constexpr int kTheUnit = 0;  ///< otherwise bystander n is n + 1

// One set of attached devices and one value of RLX420_UNIT, with the device that must be taken and
// the listing that must come out. An unset variable (nullopt) and an empty one are separate
// inputs, and both must mean the first suitable unit.
struct ChoiceCase {
    const char *name;
    std::uint8_t unitBus, unitAddress;
    std::vector<BystanderOptions> bystanders;
    std::optional<std::string> unitVariable;  ///< RLX420_UNIT
    int chosen;
    // The lines stand in bus and device order, whatever order the devices were plugged in: a unit
    // at 002:001 comes after a bystander at 001:007.
    std::string listed;  ///< IO_ListUsbUnits' text
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it a failing case would be shown as raw bytes.
void PrintTo(const ChoiceCase &c, std::ostream *os) {
    *os << c.name;
}

// The ID is fixed because every device in these cases carries it, so only the endpoint layout, the
// position or the name can decide. line("libusb:001:009", "unit") gives "libusb:001:009 04b4:8613
// unit" and a newline.
std::string line(const char *where, const std::string &verdict) {
    return std::string(where) + " 04b4:8613 " + verdict + "\n";
}

class UsbChoice : public UsbUnitTest, public ::testing::WithParamInterface<ChoiceCase> {};

// The listing is checked first as text, then as records, and only then is a connection made.
// Treatment is looked at last, so a device touched by the listings or by the connection fails the
// test either way.
TEST_P(UsbChoice, TakesOnlyTheChosenUnitAndLeavesEveryOtherDeviceAlone) {
    const ChoiceCase &c = GetParam();
    EmulatedUsbOptions options;
    options.bus = c.unitBus;
    options.address = c.unitAddress;
    options.bystanders = c.bystanders;
    plug(options);
    // It must live to the end of the test: the text listing, the records asked for with a null
    // name and connect() all depend on the variable.
    ScopedEnv unit("RLX420_UNIT", c.unitVariable);

    // A null buffer of size 0 asks for the length alone. The answer leaves out the terminator,
    // hence the extra byte in the buffer below.
    const int length = IO_ListUsbUnits(nullptr, 0);
    ASSERT_EQ(length, static_cast<int>(c.listed.size()));
    // The 'x' filling makes a missing terminator visible: the compared string would then end in an
    // 'x' that the expected text does not have.
    std::string text(c.listed.size() + 1, 'x');
    EXPECT_EQ(IO_ListUsbUnits(text.data(), static_cast<unsigned>(text.size())), length);
    EXPECT_EQ(text.c_str(), c.listed);

    // The records are the text's: the same devices, verdicts and choice, for the name given
    // as for RLX420_UNIT.
    for (const char *name :
         {static_cast<const char *>(nullptr), c.unitVariable ? c.unitVariable->c_str() : "usb"}) {
        SCOPED_TRACE(name != nullptr ? name : "(RLX420_UNIT)");
        std::vector<RLX420UsbUnit> records(8);
        // Only the first record's size is set; it tells the library how long the host's records
        // are. The loop below checks that every record returned has its size filled in.
        records[0].size = sizeof(RLX420UsbUnit);
        const int count = IO_ListUnits(name, records.data(), static_cast<unsigned>(records.size()));
        ASSERT_GE(count, 0);
        // The count tells how many devices there are and can exceed the array, so it is bounded
        // before it is used as an index.
        ASSERT_LE(count, 8);
        std::string written;
        for (int i = 0; i < count; ++i) {
            const RLX420UsbUnit &r = records[static_cast<std::size_t>(i)];
            EXPECT_EQ(r.size, sizeof(RLX420UsbUnit));
            EXPECT_EQ((std::pair{r.vendor, r.product}), (std::pair{0x04b4u, 0x8613u}));
            char address[20];
            std::snprintf(address, sizeof address, "libusb:%03d:%03d", r.bus, r.device);
            EXPECT_STREQ(r.address, address);
            // The reason for passing over is looked at before the choice, as a device passed over
            // has no "unit" text at all. The result must rebuild the text listing exactly.
            const std::string verdict =
                r.passedOver != RLX420_PASSED_OVER_NONE
                    ? std::string("passed over: ") + IO_PassedOverText(r.passedOver)
                : r.chosen != 0 ? "unit, chosen"
                                : "unit";
            written += line(r.address, verdict);
        }
        EXPECT_EQ(written, c.listed);
    }

    ASSERT_EQ(connect(), c.chosen == kNone ? 0 : 1);
    // Undoes the numbering of the cases: device 0 is the unit, device 2 is bystander 1.
    const auto treatment = [&](int device) {
        return device == kTheUnit ? usb().treatment()
                                  : usb().bystanderTreatment(static_cast<std::size_t>(device - 1));
    };
    // The bound is inclusive because the unit comes on top of the bystanders: one bystander makes
    // devices 0 and 1.
    for (int device = 0; device <= static_cast<int>(c.bystanders.size()); ++device) {
        SCOPED_TRACE(testing::Message() << "device " << device);
        if (device == c.chosen) {
            EXPECT_EQ(treatment(device).claims, 1);
        } else {
            // A default DeviceTreatment means that nothing was done to the device. Where no device
            // is to be chosen, every device, the unit included, ends up here.
            EXPECT_EQ(treatment(device), DeviceTreatment{});
        }
    }
    if (c.chosen == kTheUnit) {
        // The 99 shows that the 0 expected below was written by the call and not left over.
        unsigned int status = 99;
        EXPECT_EQ(IO_GetDeviceStatus(&status), 0);
        EXPECT_EQ(status, 0u);
    }
}

// The names cover both sides of each rule: "libusb:1:9" must match 001:009 but neither 001:003 nor
// 001:012, and a name that matches no device must not fall back to the first unit.
INSTANTIATE_TEST_SUITE_P(
    Devices, UsbChoice,
    ::testing::Values(
        ChoiceCase{"AnotherLayoutWithTheUnitsIdIsPassedOver",
                   1,
                   5,
                   {{1, 2, kOtherLayout}},
                   std::nullopt,
                   kTheUnit,
                   line("libusb:001:002", kWrongLayout) + line("libusb:001:005", "unit, chosen")},
        ChoiceCase{"ANamedDeviceWithAnotherLayoutIsNotTouched",
                   1,
                   5,
                   {{1, 2, kOtherLayout}},
                   "libusb:001:002",
                   kNone,
                   line("libusb:001:002", kWrongLayout) + line("libusb:001:005", kNotNamed)},
        ChoiceCase{"TheFirstByDeviceNumber",
                   1,
                   9,
                   {{1, 3}},
                   std::nullopt,
                   1,
                   line("libusb:001:003", "unit, chosen") + line("libusb:001:009", "unit")},
        ChoiceCase{"TheFirstByBusBeforeDevice",
                   1,
                   7,
                   {{2, 1}},
                   "usb",
                   kTheUnit,
                   line("libusb:001:007", "unit, chosen") + line("libusb:002:001", "unit")},
        ChoiceCase{"TheFirstByBusWhicheverIsFound",
                   2,
                   1,
                   {{1, 7}},
                   "",
                   1,
                   line("libusb:001:007", "unit, chosen") + line("libusb:002:001", "unit")},
        ChoiceCase{"TheNamedUnitIsUsed",
                   1,
                   9,
                   {{1, 3}},
                   "libusb:001:009",
                   kTheUnit,
                   line("libusb:001:003", kNotNamed) + line("libusb:001:009", "unit, chosen")},
        ChoiceCase{"TheNamedUnitWithoutLeadingZeros",
                   1,
                   9,
                   {{1, 3}, {1, 12}},
                   "libusb:1:9",
                   kTheUnit,
                   line("libusb:001:003", kNotNamed) + line("libusb:001:009", "unit, chosen") +
                       line("libusb:001:012", kNotNamed)},
        ChoiceCase{"ANamedDeviceThatIsAbsent",
                   1,
                   9,
                   {{1, 3}},
                   "libusb:001:004",
                   kNone,
                   line("libusb:001:003", kNotNamed) + line("libusb:001:009", kNotNamed)}),
    [](const auto &info) { return std::string(info.param.name); });

// Ten bytes hold nine characters and the terminator, so the buffer must read "libusb:00", while
// the result is still the length of the whole two-line text. A host can compare the two to see
// that its list was cut.
TEST_F(UsbUnitTest, AListCutToTheHostsBufferIsStillTerminatedAndSaysHowLongItIs) {
    EmulatedUsbOptions options;
    options.bystanders = {{1, 3}};
    plug(options);
    const std::string whole =
        line("libusb:001:002", "unit, chosen") + line("libusb:001:003", "unit");
    char small[10];
    std::fill(std::begin(small), std::end(small), 'x');
    EXPECT_EQ(IO_ListUsbUnits(small, sizeof small), static_cast<int>(whole.size()));
    EXPECT_EQ(std::string(small), whole.substr(0, sizeof small - 1));
    // A device number of 256 does not fit in eight bits. The name itself is refused with -1,
    // unlike a well-formed name of an absent device, which gives a list.
    ScopedEnv bogus("RLX420_UNIT", "libusb:001:256");
    EXPECT_EQ(IO_ListUsbUnits(small, sizeof small), -1);
}

TEST_F(UsbUnitTest, RecordsAreFilledAsFarAsTheHostsArrayAndItsRecordsReach) {
    EmulatedUsbOptions options;
    options.bystanders = {{1, 3}, {1, 4, kOtherLayout}};
    plug(options);
    // One record of room: the count says how many there are, one is written.
    RLX420UsbUnit one[2]{};
    one[0].size = sizeof(RLX420UsbUnit);
    // A marker in the record beyond the stated room: it must still be 77 after a call that reports
    // three devices but may write one.
    one[1].size = 77;
    EXPECT_EQ(IO_ListUnits("usb", one, 1), 3);
    EXPECT_STREQ(one[0].address, "libusb:001:002");
    EXPECT_EQ(one[0].chosen, 1);
    EXPECT_EQ(one[1].size, 77u);
    EXPECT_EQ(IO_ListUnits("usb", nullptr, 0), 3);
    // A record of a newer header is longer: the library keeps to the host's stride.
    struct Longer {
        // The unit record must stay the first member, so that the address of longer[0].unit is
        // also the start of the longer record and the stride is sizeof(Longer).
        RLX420UsbUnit unit;
        int more;
    } longer[3]{};
    // Marks the part the library does not know, to show that it steps over these bytes without
    // writing them.
    for (Longer &l : longer) l.more = 0x5a5a;
    longer[0].unit.size = sizeof(Longer);
    EXPECT_EQ(IO_ListUnits("usb", &longer[0].unit, 3), 3);
    EXPECT_STREQ(longer[2].unit.address, "libusb:001:004");
    EXPECT_EQ(longer[2].unit.passedOver, RLX420_PASSED_OVER_ENDPOINTS);
    // The size filled in is the host's, not the library's own, so the host can go on stepping
    // through the array by it.
    EXPECT_EQ(longer[2].unit.size, sizeof(Longer));
    for (const Longer &l : longer) EXPECT_EQ(l.more, 0x5a5a);
    // Refused: a name of no unit, a record too short to hold what the first version had.
    EXPECT_EQ(IO_ListUnits("floppy", one, 1), RLX420_E_INVALID);
    // The same array and name gave a count of 3 with the full size, so the size alone causes the
    // refusal.
    one[0].size = 8;
    EXPECT_EQ(IO_ListUnits("usb", one, 1), RLX420_E_INVALID);
    // A null array is accepted only with room for 0 records, as in the counting call above.
    EXPECT_EQ(IO_ListUnits("usb", nullptr, 1), RLX420_E_INVALID);
    EXPECT_EQ(usb().treatment(), DeviceTreatment{});
}

TEST_F(UsbUnitTest, TheToolListsTheDevicesAsTheLibraryJudgesThem) {
    EmulatedUsbOptions options;
    options.address = 5;
    options.bystanders = {{1, 2, kOtherLayout}};
    plug(options);
    // The tool runs in the same emulated world: it inherits the preload library and the testbed.
    std::FILE *pipe = ::popen(RLX420_TEST_BINDIR "/rlx420 list 2>&1", "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
    // pclose() returns a wait status, not an exit code: WIFEXITED has to be asked first, since
    // WEXITSTATUS means nothing for a process ended by a signal.
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // Compared whole, and with the tool's error output merged in, so an extra warning fails the
    // test as well as a wrong verdict.
    EXPECT_EQ(output,
              line("libusb:001:002", kWrongLayout) + line("libusb:001:005", "unit, chosen"));
    EXPECT_EQ(usb().treatment(), DeviceTreatment{});
}

}  // namespace
}  // namespace rlx::test
