// usb_open_test.cpp: finding, opening and claiming a unit on USB, its endpoint numbering, and
// what the library says when it cannot open one.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "UsbTestSupport.h"
#include "rlx420.h"

namespace rlx::test {
namespace {

// The device's IDs and the value of RLX420_UNIT, with the endpoint layout kept right, so that the
// IDs alone decide.
struct IdentityCase {
    const char *name;
    std::uint16_t vendor, product;
    std::optional<std::string> unitVariable;  ///< RLX420_UNIT
    // 1 or 0, used twice: as the answer expected from connect() and as the number of claims the
    // device must have seen.
    int opens;
};

void PrintTo(const IdentityCase &c, std::ostream *os) {
    *os << c.name;
}

class UsbIdentity : public UsbUnitTest, public ::testing::WithParamInterface<IdentityCase> {};

// Checks the claim as well as the answer, then sends a real status query to show that the opened
// unit can be used.
TEST_P(UsbIdentity, OpensTheUnitByKnownIdOrByTheIdsNamed) {
    const IdentityCase &c = GetParam();
    plug({c.vendor, c.product, kUnitLayout});
    ScopedEnv unit("RLX420_UNIT", c.unitVariable);
    ASSERT_EQ(connect(), c.opens);
    EXPECT_EQ(usb().claims(), c.opens);
    if (c.opens == 0) {
        // A device that was not taken must not have received a single transfer. The test ends here
        // because there is no connection to query.
        EXPECT_TRUE(usb().urbs().empty());
        return;
    }
    unsigned int status = 99;
    EXPECT_EQ(IO_GetDeviceStatus(&status), 0);
    EXPECT_EQ(status, 0u);
}

// A name with IDs replaces the known ID and does not add to it: 1d6b:0420 opens only when named,
// in either letter case, and "usb:04b4:0001" opens nothing although a device with the known ID is
// attached.
INSTANTIATE_TEST_SUITE_P(
    Ids, UsbIdentity,
    ::testing::Values(IdentityCase{"KnownIdUnset", 0x04b4, 0x8613, std::nullopt, 1},
                      IdentityCase{"KnownIdEmpty", 0x04b4, 0x8613, "", 1},
                      IdentityCase{"KnownIdUsb", 0x04b4, 0x8613, "usb", 1},
                      IdentityCase{"KnownIdNamed", 0x04b4, 0x8613, "usb:04b4:8613", 1},
                      IdentityCase{"OtherIdNamedUpperCase", 0x1d6b, 0x0420, "usb:1D6B:0420", 1},
                      IdentityCase{"OtherIdNotNamed", 0x1d6b, 0x0420, "usb", 0},
                      IdentityCase{"NamedIdAbsent", 0x04b4, 0x8613, "usb:04b4:0001", 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct LayoutCase {
    const char *name;
    std::vector<UsbEndpoint> endpoints;
    int opens;
    // Compared only when the unit opens; the refused layouts carry 0 here as filling.
    std::uint8_t commandEndpoint, replyEndpoint;
};

void PrintTo(const LayoutCase &c, std::ostream *os) {
    *os << c.name;
}

class UsbEndpointLayout : public UsbUnitTest, public ::testing::WithParamInterface<LayoutCase> {};

// A pipe number is a position in the endpoint list, not an endpoint address. The test proves it by
// sending one query and looking at which endpoints carried the command and the reply.
TEST_P(UsbEndpointLayout, PipeZeroIsTheFirstEndpointAndPipeTwoTheThird) {
    const LayoutCase &c = GetParam();
    plug({0x04b4, 0x8613, c.endpoints});
    // The refusal is recognised by its diagnostic, so diagnostics must be on, and the capture
    // below must start before connect() writes anything.
    ScopedEnv debug("RLX420_DEBUG", "1");
    StderrCapture diagnostics;
    ASSERT_EQ(connect(), c.opens);
    if (c.opens == 0) {
        EXPECT_NE(diagnostics.text().find("wrong endpoint layout"), std::string::npos);
        return;
    }
    unsigned int status = 99;
    ASSERT_EQ(IO_GetDeviceStatus(&status), 0);
    const auto urbs = usb().urbs();
    // The records were not cleared after connecting, so exactly two also means that opening the
    // unit sent no transfers of its own.
    ASSERT_EQ(urbs.size(), 2u);
    EXPECT_EQ(urbs[0].endpoint, c.commandEndpoint);
    EXPECT_EQ(urbs[1].endpoint, c.replyEndpoint);
}

// The transfer type code for isochronous endpoints in the USB endpoint descriptor.
constexpr std::uint8_t kIsochronous = 1;
// Bit 7 of an address means IN. With 0x06, 0x81, 0x82 the pipes are 0x06 and 0x82; sorting by
// endpoint number would put 0x81 first and make pipe 0 an IN endpoint. The middle endpoint may
// point either way: 0x81 and 0x03 are both accepted there.
INSTANTIATE_TEST_SUITE_P(
    Layouts, UsbEndpointLayout,
    ::testing::Values(
        LayoutCase{"UnitLayout", kUnitLayout, 1, 0x02, 0x86},
        LayoutCase{"DescriptorOrderNotAddressOrder",
                   {{0x06, kBulk}, {0x81, kBulk}, {0x82, kBulk}},
                   1,
                   0x06,
                   0x82},
        LayoutCase{"ExactlyThree", {{0x01, kBulk}, {0x03, kBulk}, {0x83, kBulk}}, 1, 0x01, 0x83},
        LayoutCase{"PipeZeroIn", {{0x81, kBulk}, {0x02, kBulk}, {0x86, kBulk}}, 0, 0, 0},
        LayoutCase{
            "PipeZeroInterrupt", {{0x01, kInterrupt}, {0x81, kBulk}, {0x82, kBulk}}, 0, 0, 0},
        LayoutCase{"PipeTwoOut", {{0x02, kBulk}, {0x86, kBulk}, {0x04, kBulk}}, 0, 0, 0},
        LayoutCase{"PipeTwoInterrupt", {{0x02, kBulk}, {0x84, kBulk}, {0x86, kInterrupt}}, 0, 0, 0},
        LayoutCase{
            "PipeTwoIsochronous", {{0x02, kBulk}, {0x84, kBulk}, {0x86, kIsochronous}}, 0, 0, 0},
        LayoutCase{"OnlyTwoEndpoints", {{0x02, kBulk}, {0x86, kBulk}}, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Two of these are properties of the plugged device and are set before plugging; the other three
// are conditions around the opening call. The fixture below splits them that way.
enum class Trouble { OtherDeviceOnly, NamedDeviceAbsent, NoPermission, InterfaceBusy, WrongLayout };

struct DiagnosticCase {
    const char *name;
    Trouble trouble;
    // Fragments rather than whole messages, so the wording around them may change without failing
    // the test.
    std::vector<const char *> fragments;  ///< what the diagnostic must say
    // Finer than the answer of IO_HasScanner(), which is 0 for every trouble.
    int result;                           ///< what IO_OpenUnit() answers
};

void PrintTo(const DiagnosticCase &c, std::ostream *os) {
    *os << c.name;
}

class UsbOpenDiagnostics : public UsbUnitTest,
                           public ::testing::WithParamInterface<DiagnosticCase> {
protected:
    /// Plugs the unit as the case's trouble needs.
    void plugWithTrouble() {
        // The troubles not handled here plug an ordinary unit, since their cause is added when it
        // is opened.
        EmulatedUsbOptions options;
        if (GetParam().trouble == Trouble::OtherDeviceOnly) options.product = 0x0001;
        if (GetParam().trouble == Trouble::WrongLayout)
            options.endpoints = {{0x02, kBulk}, {0x86, kBulk}};
        plug(options);
    }
    /// Opens with \p open (IO_HasScanner() or IO_OpenUnit()) into the case's trouble.
    int openWithTrouble(const std::function<int()> &open = connect) {
        switch (GetParam().trouble) {
            case Trouble::OtherDeviceOnly:
                return open();
            case Trouble::NamedDeviceAbsent: {
                // The braces keep the variable set until open() has returned, and restrict it to
                // this one attempt.
                ScopedEnv unit("RLX420_UNIT", "usb:1234:5678");
                return open();
            }
            case Trouble::NoPermission:
                // The call is handed over rather than made here, so that permission is missing
                // while it runs.
                return connectWithoutPermission(usb(), open);
            case Trouble::InterfaceBusy:
                // Stays set on the emulated unit, so a second attempt in the same test meets the
                // same busy interface.
                usb().setClaimBusy(true);
                return open();
            case Trouble::WrongLayout:
                return open();
        }
        return -1;
    }
};

// Fails the same opening twice on one plugged unit, first with diagnostics off and then on. The
// answer must be 0 both times; only what is written to stderr may differ.
TEST_P(UsbOpenDiagnostics, FailsWithAReasonOnlyWhenDiagnosticsAreOn) {
    const DiagnosticCase &c = GetParam();
    plugWithTrouble();

    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "RLX420_DEBUG=1" : "RLX420_DEBUG unset");
        ScopedEnv env("RLX420_DEBUG", debug ? std::optional<std::string>("1") : std::nullopt);
        // A new capture for each pass, so that the text of one cannot be counted for the other.
        StderrCapture diagnostics;
        EXPECT_EQ(openWithTrouble(), 0);
        const std::string text = diagnostics.text();
        if (!debug) {
            EXPECT_EQ(text, "");
            continue;
        }
        for (const char *fragment : c.fragments)
            EXPECT_NE(text.find(fragment), std::string::npos)
                << "missing \"" << fragment << "\" in: " << text;
    }
    EXPECT_TRUE(usb().urbs().empty());
}

// The result alone tells a host why, with the diagnostics off: a reworded diagnostic changes no
// result.
TEST_P(UsbOpenDiagnostics, OpenByNameSaysByItsResultWhyTheUnitCouldNotBeOpened) {
    plugWithTrouble();
    StderrCapture diagnostics;
    // A null name leaves the choice to RLX420_UNIT, which is why the absent named device also
    // fails here although an ordinary unit is attached.
    EXPECT_EQ(openWithTrouble([] { return IO_OpenUnit(nullptr); }), GetParam().result);
    EXPECT_EQ(diagnostics.text(), "");
    // A null pointer is refused before the connection is considered: the answer is "invalid",
    // although no unit is open at this point.
    EXPECT_EQ(IO_GetUnitState(nullptr), RLX420_E_INVALID);
    RLX420UnitState state{};
    EXPECT_EQ(IO_GetUnitState(&state), RLX420_E_NOT_OPEN);
}

// The first two cases share one result but differ in their text: one names the known ID it looked
// for, the other the ID it was told to use.
INSTANTIATE_TEST_SUITE_P(Troubles, UsbOpenDiagnostics,
                         ::testing::Values(DiagnosticCase{"NoUnitAttached",
                                                          Trouble::OtherDeviceOnly,
                                                          {"no RLX-420TW attached", "04b4:8613"},
                                                          RLX420_E_NO_UNIT},
                                           DiagnosticCase{"NamedDeviceAbsent",
                                                          Trouble::NamedDeviceAbsent,
                                                          {"no USB device 1234:5678"},
                                                          RLX420_E_NO_UNIT},
                                           DiagnosticCase{"PermissionDenied",
                                                          Trouble::NoPermission,
                                                          {"permission denied", "udev rule",
                                                           "ATTR{idVendor}==\"04b4\""},
                                                          RLX420_E_ACCESS},
                                           DiagnosticCase{"InterfaceBusy",
                                                          Trouble::InterfaceBusy,
                                                          {"interface 0 is busy"},
                                                          RLX420_E_BUSY},
                                           DiagnosticCase{"WrongEndpointLayout",
                                                          Trouble::WrongLayout,
                                                          {"wrong endpoint layout"},
                                                          RLX420_E_LAYOUT}),
                         [](const auto &info) { return std::string(info.param.name); });

// Connecting twice in a row must succeed twice and claim twice: the second connection makes a
// claim of its own instead of going on with the first.
TEST_F(UsbUnitTest, ReleasingTheConnectionLetsTheNextOneClaimTheUnitAgain) {
    plug();
    ASSERT_EQ(connect(), 1);
    ASSERT_EQ(connect(), 1);
    EXPECT_EQ(usb().claims(), 2);
    unsigned int card = 99;
    EXPECT_EQ(IO_GetCardStatus(&card), 0);
    EXPECT_EQ(card, 1u);  // the virtual unit starts with a card at its slot
}

}  // namespace
}  // namespace rlx::test
