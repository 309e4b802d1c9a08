// imaging_dpi_test.cpp: Dpi600To300 halves raw gray and colour images and leaves the documented
// rows and pixels of the destination alone.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "rlx420.h"

namespace {

constexpr std::uint8_t kUntouched = 0xEE;

struct HalvingCase {
    const char *name;
    int width, height, flag;
    int expectedResult;
    int bytesPerPixel;  // of the kind the flag's low byte selects
    int rowsCopied, pixelsCopied;
};

// Source byte k of pixel (x, y): distinct for every byte of a small image, never kUntouched.
std::uint8_t sourceByte(int x, int y, int k) {
    return static_cast<std::uint8_t>((y * 37 + x * 3 + k * 11) % 200);
}

class Halving : public ::testing::TestWithParam<HalvingCase> {};

TEST_P(Halving, CopiesEverySecondPixelOfEverySecondRowAndNothingElse) {
    const HalvingCase &c = GetParam();
    const int bpp = c.bytesPerPixel;
    std::vector<std::uint8_t> source(static_cast<std::size_t>(c.width * c.height * bpp));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            for (int k = 0; k < bpp; ++k) source[(y * c.width + x) * bpp + k] = sourceByte(x, y, k);
    const int w2 = c.width / 2, h2 = c.height / 2;
    std::vector<std::uint8_t> destination(static_cast<std::size_t>(w2 * h2 * bpp), kUntouched);

    EXPECT_EQ(Dpi600To300(source.data(), destination.data(), c.width, c.height, c.flag),
              c.expectedResult);

    for (int r = 0; r < h2; ++r)
        for (int i = 0; i < w2; ++i)
            for (int k = 0; k < bpp; ++k) {
                const bool copied = r < c.rowsCopied && i < c.pixelsCopied;
                const std::uint8_t expected = copied ? sourceByte(2 * i, 2 * r, k) : kUntouched;
                ASSERT_EQ(destination[(r * w2 + i) * bpp + k], expected)
                    << "row " << r << " pixel " << i << " byte " << k;
            }
}

INSTANTIATE_TEST_SUITE_P(
    Dpi600To300, Halving,
    ::testing::Values(
        // Gray 8 x 8: rows 0..2 from source rows 0, 2, 4, columns 0, 2, 4; row 3, column 3 kept.
        HalvingCase{"Gray8x8", 8, 8, 0, 1, 1, 3, 3},
        HalvingCase{"HeightThreeCopiesNothing", 8, 3, 0, 1, 1, 0, 0},
        HalvingCase{"FlagHighBytesIgnoredGray", 8, 8, 0x100, 1, 1, 3, 3},
        HalvingCase{"OddWidthNine", 9, 8, 0, 1, 1, 3, 3},
        HalvingCase{"OddHeightNine", 8, 9, 0, 1, 1, 3, 3},
        HalvingCase{"WidthThreeCopiesNothing", 3, 8, 0, 1, 1, 3, 0},
        HalvingCase{"NegativeSizesCopyNothing", -8, -8, 0, 1, 1, 0, 0},
        HalvingCase{"Colour8x6WholePixels", 8, 6, 1, 1, 3, 2, 3},
        HalvingCase{"FlagHighBytesIgnoredColour", 10, 8, 0x7701, 1, 3, 3, 4},
        HalvingCase{"FlagTwoWritesNothing", 8, 8, 2, 0, 1, 0, 0},
        HalvingCase{"FlagLowByteTwoWritesNothing", 8, 8, 0x102, 0, 3, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Dpi600To300, NullBuffersAreRefusedOnlyWhenThereIsSomethingToCopy) {
    std::vector<std::uint8_t> buffer(64, kUntouched);
    EXPECT_EQ(Dpi600To300(nullptr, nullptr, 8, 3, 0), 1);  // nothing to copy
    EXPECT_EQ(Dpi600To300(nullptr, buffer.data(), 8, 8, 0), 0);
    EXPECT_EQ(Dpi600To300(buffer.data(), nullptr, 8, 8, 1), 0);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(64, kUntouched));
}

TEST(Dpi600To300, ExtremeSizesDoNotOverflowTheRowArithmetic) {
    // Sizes with nothing to copy in one direction must not touch memory, however large the other.
    std::uint8_t byte = kUntouched;
    EXPECT_EQ(Dpi600To300(&byte, &byte, INT32_MAX, 3, 1), 1);
    EXPECT_EQ(Dpi600To300(&byte, &byte, 3, INT32_MAX, 1), 1);
    EXPECT_EQ(Dpi600To300(&byte, &byte, INT32_MIN, INT32_MIN, 0), 1);
    EXPECT_EQ(byte, kUntouched);
}

}  // namespace
