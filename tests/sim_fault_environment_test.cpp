// sim_fault_environment_test.cpp: RLX420_SIM_FAULT arms one fault in a virtual unit made after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/VirtualUnit.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// The cases below spell this number both with and without "0x", and both spellings must parse to
// it.
constexpr std::uint32_t kGetChipId = 0xAA552005;

struct ArmedCase {
    const char *value;
    sim::FaultKind kind;
    std::uint32_t code;
    // Expected from the optional third field of the value; the case without one expects 0.
    int skip;
};

class FaultFromEnvironment : public ::testing::TestWithParam<ArmedCase> {};

TEST_P(FaultFromEnvironment, ArmsTheNamedFault) {
    ScopedEnv fault("RLX420_SIM_FAULT", GetParam().value);
    sim::VirtualUnit unit;
    // The lambda returns the list by value, so the checks below read a copy and not the unit's own
    // list.
    const auto pending = unit.withFaults([](sim::Faults &f) { return f.pending; });
    // Stops the test here on a wrong count, since indexing an empty list below would be undefined.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].kind, GetParam().kind);
    EXPECT_EQ(pending[0].commandCode, GetParam().code);
    EXPECT_EQ(pending[0].skip, GetParam().skip);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FaultFromEnvironment,
    ::testing::Values(ArmedCase{"fail-out:0xAA552005", sim::FaultKind::FailOut, kGetChipId, 0},
                      ArmedCase{"fail-in:aa552005:3", sim::FaultKind::FailIn, kGetChipId, 3},
                      ArmedCase{"disconnect:0:1", sim::FaultKind::Disconnect, 0, 1}));

class MalformedFault : public ::testing::TestWithParam<const char *> {};

TEST_P(MalformedFault, ArmsNothing) {
    ScopedEnv fault("RLX420_SIM_FAULT", std::string(GetParam()));
    sim::VirtualUnit unit;
    EXPECT_TRUE(unit.withFaults([](sim::Faults &f) { return f.pending.empty(); }));
}

// In order: nothing at all, no code, an unknown kind, a code that is not hex, a negative skip, a
// skip with trailing text, "0x" without digits, and a code of nine hex digits, which overflows 32
// bits.
INSTANTIATE_TEST_SUITE_P(Values, MalformedFault,
                         ::testing::Values("", "fail-out", "explode:0", "fail-in:xyz",
                                           "fail-in:0:-1", "fail-in:0:2x", "fail-in:0x:1",
                                           "disconnect:1ffffffff"));

TEST(FaultFromEnvironmentUnit, FiresOnceThenTheUnitAnswersAgain) {
    ScopedEnv fault("RLX420_SIM_FAULT", "fail-out:aa552005");
    sim::VirtualUnit unit;
    const std::vector<std::uint8_t> command = commandBytes(kGetChipId, 0, 8);
    // With no skip given, the first transfer meets the fault and reports 0 bytes; the second takes
    // the whole command, so the fault was used up.
    EXPECT_EQ(unit.out(0, command).count, 0u);
    EXPECT_EQ(unit.out(0, command).count, command.size());
}

}  // namespace
}  // namespace rlx::test
