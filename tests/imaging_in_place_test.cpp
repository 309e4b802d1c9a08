// imaging_in_place_test.cpp: the card written over its own frame matches it written beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "imaging/CardWarp.h"
#include "imaging/QuarterTurn.h"

namespace rlx::test {
namespace {

using imaging::CardPoint;
using imaging::FacePlacement;
using imaging::FaceView;

std::vector<std::uint8_t> noise(std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> pixels(bytes);
    for (auto &p : pixels) p = static_cast<std::uint8_t>(random());
    return pixels;
}

/// Pixel (x, y) of the w x h image \p in, turned clockwise by \p turns, as a reader would
/// write it out pixel by pixel.
std::vector<std::uint8_t> turnedByHand(const std::vector<std::uint8_t> &in, int w, int h, int bpp,
                                       int turns) {
    const int outW = turns % 2 ? h : w, outH = turns % 2 ? w : h;
    std::vector<std::uint8_t> out(in.size());
    for (int v = 0; v < outH; ++v)
        for (int u = 0; u < outW; ++u) {
            int x = u, y = v;
            if (turns == 1) x = v, y = h - 1 - u;
            if (turns == 2) x = w - 1 - u, y = h - 1 - v;
            if (turns == 3) x = w - 1 - v, y = u;
            for (int c = 0; c < bpp; ++c)
                out[(static_cast<std::size_t>(v) * outW + u) * bpp + c] =
                    in[(static_cast<std::size_t>(y) * w + x) * bpp + c];
        }
    return out;
}

TEST(TurnInPlace, GivesEveryQuarterTurnOfANonSquareImage) {
    for (const int bpp : {1, 3})
        for (const auto &[w, h] :
             {std::pair{7, 5}, std::pair{1, 9}, std::pair{9, 1}, std::pair{64, 33}})
            for (int turns = 0; turns < 4; ++turns) {
                SCOPED_TRACE(testing::Message()
                             << bpp << " bpp, " << w << " x " << h << ", " << turns << " turns");
                const auto image = noise(static_cast<std::size_t>(w) * h * bpp, 7);
                auto turned = image;
                imaging::turnInPlace(turned.data(), w, h, bpp, turns);
                EXPECT_EQ(turned, turnedByHand(image, w, h, bpp, turns));
            }
}

struct WarpCase {
    const char *name;
    double angleDeg;
    CardPoint centre;  // of the card, in frame pixels
    bool upsideDown;   // the card's rows run up the frame
    int turns;
};

void PrintTo(const WarpCase &c, std::ostream *os) {
    *os << c.name;
}

class WarpInPlace : public ::testing::TestWithParam<WarpCase> {};

// A tilted card near the frame's top reads frame rows above those it would overwrite; one whose
// rows run up the frame reads them all before any can be overwritten. Neither may read a
// pixel the in-place write already changed.
TEST_P(WarpInPlace, WritesWhatTheWarpBesideTheFrameWrites) {
    const WarpCase &c = GetParam();
    constexpr int kWidth = 300, kHeight = 420, kCardW = 260, kCardH = 380;
    for (const int bpp : {1, 3}) {
        SCOPED_TRACE(bpp);
        const auto frame = noise(static_cast<std::size_t>(kWidth) * kHeight * bpp, 11);
        const double a = c.angleDeg * M_PI / 180;
        CardPoint across{std::cos(a), std::sin(a)}, along{-std::sin(a), std::cos(a)};
        if (c.upsideDown) along = {-along.x, -along.y};
        const FacePlacement placement{
            {c.centre.x - kCardW / 2.0 * across.x - kCardH / 2.0 * along.x,
             c.centre.y - kCardW / 2.0 * across.y - kCardH / 2.0 * along.y},
            across,
            along};
        const int outW = kCardW - 3, outH = kCardH + 2;  // stretched a little, as rounding does
        std::vector<std::uint8_t> beside(static_cast<std::size_t>(outW) * outH * bpp);
        imaging::warpFace(FaceView{frame.data(), kWidth, kHeight, bpp}, placement, kCardW, kCardH,
                          outW, outH, c.turns, beside.data());
        auto over = frame;
        imaging::warpFaceInPlace(over.data(), kWidth, kHeight, bpp, placement, kCardW, kCardH, outW,
                                 outH, c.turns);
        EXPECT_TRUE(std::equal(beside.begin(), beside.end(), over.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, WarpInPlace,
                         ::testing::Values(WarpCase{"Straight", 0, {150, 210}, false, 1},
                                           WarpCase{"TiltedAtTheTop", 8, {150, 195}, false, 3},
                                           WarpCase{"TiltedTheOtherWay", -8, {150, 195}, false, 1},
                                           WarpCase{"UnderTheBorder", 2, {148, 188}, false, 0},
                                           WarpCase{"RowsRunningUp", 3, {150, 210}, true, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CropInPlace, PacksTheRectangleFromTheFramesStart) {
    constexpr int kWidth = 40, kHeight = 30;
    for (const int bpp : {1, 3}) {
        const auto frame = noise(static_cast<std::size_t>(kWidth) * kHeight * bpp, 3);
        std::vector<std::uint8_t> beside(frame.size());
        imaging::cropFace(FaceView{frame.data(), kWidth, kHeight, bpp}, 3, 0, 37, 29,
                          beside.data());
        auto over = frame;
        imaging::cropFace(FaceView{over.data(), kWidth, kHeight, bpp}, 3, 0, 37, 29, over.data());
        const std::size_t bytes = 34u * 29u * bpp;
        EXPECT_TRUE(std::equal(beside.begin(), beside.begin() + bytes, over.begin())) << bpp;
    }
}

}  // namespace
}  // namespace rlx::test
