// scan_correction_test.cpp: the pixel correction at its bounds, and every fast path vs the formula.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "calib/CorrectPixel.h"
#include "scan/CorrectionKernel.h"
#include "support/ImageCases.h"

namespace rlx::test {
namespace {

// Checks the correction in two stages: hand-computed cases pin CorrectPixel and the reference
// loop, then each processor-specific path must give the same bytes as that loop. The cases fit
// (raw - offset) * gain / 256, truncated and held to 20..240, so raw 200 with offset 10 and gain
// 294 gives 55860 / 256 = 218. Correction overwrites its input, so every comparison starts both
// sides from fresh copies of the same bytes.
struct PixelCase {
    int raw;
    int offsetByte;  ///< as stored in the table
    int gain;
    int expected;
};

TEST(CorrectPixel, HoldsAtItsBoundaries) {
    const PixelCase cases[] = {
        {0, 0, 256, 20},         {19, 0, 256, 20},    {20, 0, 256, 20}, {240, 0, 256, 240},
        {241, 0, 256, 240},      {255, 0, 256, 240},  {100, 0, 0, 20},  // unity clamps, gain 0
        {50, 60, 256, 20},                                              // raw below its offset
        {100, 0xC8, 256, 156},                                          // 0xC8 acts as -56
        {255, 0x80, 65535, 240},                                        // the largest product
        {19, 0, 269, 20},                                               // 5111 / 256
        {255, 0, 241, 240},                                             // 61455: 240.05
        {1, 0, 61695, 240},      {1, 0, 5119, 20},    {1, 0, 5120, 20}, {1, 0, 5376, 21},
        {200, 10, 294, 218},     {210, 10, 294, 229},
    };
    for (const auto &c : cases) {
        // Going through uint8_t first keeps the table's bit pattern: 0xC8 is 200 as a byte and -56
        // once read as signed.
        const auto offset = static_cast<std::int8_t>(static_cast<std::uint8_t>(c.offsetByte));
        EXPECT_EQ(CorrectPixel(static_cast<std::uint8_t>(c.raw), offset,
                               static_cast<std::uint16_t>(c.gain)),
                  c.expected)
            << "raw " << c.raw << " offset byte " << c.offsetByte << " gain " << c.gain;
        // A run of length one ties the reference loop to the same expected values, which lets the
        // later tests use it as their yardstick.
        std::uint8_t byte = static_cast<std::uint8_t>(c.raw);
        const auto gain = static_cast<std::uint16_t>(c.gain);
        correctBytesReference(&byte, &offset, &gain, 1);
        EXPECT_EQ(byte, c.expected) << "reference, raw " << c.raw << " gain " << c.gain;
    }
}

class CorrectionPathTest : public ::testing::TestWithParam<CorrectionPath> {
protected:
    // The paths are listed at compile time, so support is checked here at run time. A skip in
    // SetUp also stops the test body, which would otherwise execute instructions the processor
    // lacks.
    void SetUp() override {
        if (!correctionPathAvailable(GetParam()))
            GTEST_SKIP() << correctionPathName(GetParam()) << " not available on this processor";
    }
};

TEST_P(CorrectionPathTest, MatchesTheFormulaForEveryRawValueOffsetAndSweptGain) {
    // Position i carries raw value i % 256 and offset byte i / 256: every pair once. The +5
    // leaves a tail that the widest loop does not cover.
    constexpr std::size_t kCount = 256 * 256 + 5;
    std::vector<std::uint8_t> raw(kCount);
    std::vector<std::int8_t> offset(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        raw[i] = static_cast<std::uint8_t>(i);
        // Position 51300 gets raw 100 and offset byte 200, which is -56. In the five tail
        // positions i / 256 is 256, which wraps to offset 0.
        offset[i] = static_cast<std::int8_t>(static_cast<std::uint8_t>(i / 256));
    }
    std::vector<std::uint16_t> gain(kCount);
    std::vector<std::uint8_t> fast(kCount), reference(kCount);
    for (std::uint16_t g : gainSweep()) {
        std::fill(gain.begin(), gain.end(), g);
        fast = raw;
        reference = raw;
        correctBytesWith(GetParam(), fast.data(), offset.data(), gain.data(), kCount);
        correctBytesReference(reference.data(), offset.data(), gain.data(), kCount);
        ASSERT_EQ(fast, reference) << "gain " << g;
    }
}

TEST_P(CorrectionPathTest, KeepsEachPositionWithItsOwnTableEntries) {
    // Different gains in neighbouring positions catch lanes that slip against their tables.
    constexpr std::size_t kCount = 2576;
    std::vector<std::uint8_t> fast(kCount), reference(kCount);
    std::vector<std::int8_t> offset(kCount);
    std::vector<std::uint16_t> gain(kCount);
    std::uint32_t seed = 12345;
    // The shift drops the lowest bits, which repeat after few steps in a generator of this kind.
    // The fixed seed makes a failure repeatable.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < kCount; ++i) {
            fast[i] = static_cast<std::uint8_t>(next());
            // The subtraction is unsigned and wraps below 16, but the narrowing restores the sign:
            // 3 - 16 ends in byte 0xF3, which is -13. Offsets thus span -16..47.
            offset[i] = static_cast<std::int8_t>(next() % 64 - 16);
            // Even rounds use gains 128..527, about 0.5 to 2.06, so many results fall between the
            // clamps; odd rounds use all 16 bits.
            gain[i] = static_cast<std::uint16_t>(round % 2 == 0 ? 128 + next() % 400 : next());
        }
        reference = fast;
        // Starting at 3 shifts the bytes and offsets by three bytes and the gains by six, which
        // changes their alignment and the tail length. Whole vectors are compared, so the three
        // skipped bytes must stay unchanged.
        for (std::size_t start : {std::size_t{0}, std::size_t{3}}) {
            std::vector<std::uint8_t> bytes = fast;
            std::vector<std::uint8_t> expected = reference;
            correctBytesWith(GetParam(), bytes.data() + start, offset.data() + start,
                             gain.data() + start, kCount - start);
            correctBytesReference(expected.data() + start, offset.data() + start,
                                  gain.data() + start, kCount - start);
            ASSERT_EQ(bytes, expected) << "round " << round << " start " << start;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, CorrectionPathTest,
                         ::testing::Values(CorrectionPath::Sse2, CorrectionPath::Avx2,
                                           CorrectionPath::Avx512),
                         [](const auto &info) {
                             return std::string(correctionPathName(info.param));
                         });

}  // namespace
}  // namespace rlx::test
