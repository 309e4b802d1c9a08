// imaging_card_status_test.cpp: what the card finder says and writes for empty feeds, cut cards,
// bad requests and each level short of upright.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/CardFinder.h"
#include "support/CardFixture.h"

namespace {

using rlx::imaging::CardFrames;
using rlx::imaging::CardLevel;
using rlx::imaging::CardOrientation;
using rlx::imaging::CardOutput;
using rlx::imaging::CardResult;
using rlx::imaging::CardStatus;
using rlx::imaging::extractCard;
using rlx::test::CardPrint;
using rlx::test::Way;

constexpr std::uint8_t kUntouched = 0xEE;

/// Where a fixture card lands for a case: none, or its centre in millimetres from the
/// channel's centre across and from the frame's top along, turned by angleDeg.
struct Landing {
    bool card;
    double widthMm, heightMm;  // in reading orientation
    double acrossMm, alongMm, angleDeg;
};

struct Frames {
    rlx::test::FedCard fed;
    std::vector<std::uint8_t> front, back;
};

Frames feed(const Landing &l, int dpi, int bpp) {
    Frames f;
    const double pxPerMm = dpi / 25.4;
    const auto design = rlx::test::drawCard(CardPrint::BandOnBack, l.widthMm, l.heightMm, dpi, bpp);
    rlx::test::Placement p;
    p.centreX = rlx::test::frameWidth(dpi) / 2.0 + l.acrossMm * pxPerMm;
    p.centreY = l.alongMm * pxPerMm;
    p.angleDeg = l.angleDeg;
    p.way = Way::FaceUpHeadFirst;
    f.fed = rlx::test::feedCard(l.card ? &design : nullptr, p, dpi, bpp, 5);
    f.front.assign(f.fed.front.size(), kUntouched);
    f.back.assign(f.fed.back.size(), kUntouched);
    return f;
}

CardFrames framesOf(const Frames &f, int dpi, int bpp) {
    return {f.fed.front.data(), f.fed.back.data(), f.fed.width, f.fed.height, bpp, dpi};
}

bool untouched(const std::vector<std::uint8_t> &b) {
    for (std::uint8_t v : b)
        if (v != kUntouched) return false;
    return true;
}

struct StatusCase {
    const char *name;
    Landing landing;
    int dpi, bytesPerPixel;
    CardStatus status;
};

void PrintTo(const StatusCase &c, std::ostream *os) {
    *os << c.name;
}

class NoWholeCard : public ::testing::TestWithParam<StatusCase> {};

TEST_P(NoWholeCard, IsReportedAndNeverHandedOutAsACard) {
    const StatusCase &c = GetParam();
    Frames f = feed(c.landing, c.dpi, c.bytesPerPixel);
    const CardResult r = extractCard(framesOf(f, c.dpi, c.bytesPerPixel), CardLevel::Upright,
                                     CardOutput{f.front.data(), f.back.data(), f.front.size()});

    ASSERT_EQ(r.status, c.status);
    EXPECT_EQ(r.orientation, CardOrientation::Unknown);
    EXPECT_EQ(r.quarterTurns, 0);
    EXPECT_FALSE(r.facesSwapped);
    if (c.status == CardStatus::NotFound) {
        EXPECT_EQ(r.outWidth, 0);
        EXPECT_EQ(r.outHeight, 0);
        EXPECT_TRUE(untouched(f.front));
        EXPECT_TRUE(untouched(f.back));
        return;
    }
    // A cut card: its visible part cropped as it lies, the same stretch from both frames.
    const int w = f.fed.width, bpp = c.bytesPerPixel;
    const int x0 = r.cropX, y0 = r.cropY;
    EXPECT_EQ(r.corners[0].x, x0);
    EXPECT_EQ(r.corners[0].y, y0);
    EXPECT_EQ(r.corners[2].x, x0 + r.outWidth);
    EXPECT_EQ(r.corners[2].y, y0 + r.outHeight);
    ASSERT_GT(r.outWidth * r.outHeight, 0);
    for (const auto &corner : f.fed.frameCorners) {
        // The crop holds every corner of the card that is inside the frame.
        if (corner.x < 0 || corner.y < 0 || corner.x > w || corner.y > f.fed.height) continue;
        EXPECT_LE(x0, corner.x + 1);
        EXPECT_GE(x0 + r.outWidth, corner.x - 1);
        EXPECT_LE(y0, corner.y + 1);
        EXPECT_GE(y0 + r.outHeight, corner.y - 1);
    }
    // And runs to the frame's border where the card was cut.
    double lowest = 0, highest = f.fed.height, leftmost = w, rightmost = 0;
    for (const auto &corner : f.fed.frameCorners) {
        lowest = std::max(lowest, corner.y);
        highest = std::min(highest, corner.y);
        leftmost = std::min(leftmost, corner.x);
        rightmost = std::max(rightmost, corner.x);
    }
    if (lowest > f.fed.height) {
        EXPECT_EQ(y0 + r.outHeight, f.fed.height);
    }
    if (highest < 0) {
        EXPECT_EQ(y0, 0);
    }
    if (leftmost < 0) {
        EXPECT_EQ(x0, 0);
    }
    if (rightmost > w) {
        EXPECT_EQ(x0 + r.outWidth, w);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(r.outWidth) * bpp;
    for (int y = 0; y < r.outHeight; ++y) {
        const std::size_t frameRow = static_cast<std::size_t>(y0 + y) * w;
        ASSERT_EQ(
            std::memcmp(&f.front[y * rowBytes], &f.fed.front[(frameRow + x0) * bpp], rowBytes), 0)
            << "front row " << y;
        const int backX0 = w - (x0 + r.outWidth);
        ASSERT_EQ(
            std::memcmp(&f.back[y * rowBytes], &f.fed.back[(frameRow + backX0) * bpp], rowBytes), 0)
            << "back row " << y;
    }
}

constexpr double kId1W = 85.60, kId1H = 53.98;

INSTANTIATE_TEST_SUITE_P(
    CardFinder, NoWholeCard,
    ::testing::Values(
        StatusCase{"EmptyFeedColour600", {false, 0, 0, 0, 0, 0}, 600, 3, CardStatus::NotFound},
        StatusCase{"EmptyFeedGray300", {false, 0, 0, 0, 0, 0}, 300, 1, CardStatus::NotFound},
        // A scrap smaller than any card is not a card.
        StatusCase{"ScrapIsNotACard", {true, 12, 10, 0, 40, 3}, 600, 3, CardStatus::NotFound},
        // Jammed half way: the trailing part never reached the sensor.
        StatusCase{
            "HalfFedColour600", {true, kId1W, kId1H, 0, 80, 0.2}, 600, 3, CardStatus::Partial},
        StatusCase{
            "HalfFedGray300", {true, kId1W, kId1H, 0, 70, -0.1}, 300, 1, CardStatus::Partial},
        // Only the first 10 mm of the card in the frame.
        StatusCase{"BarelyInAtTheFrameEnd",
                   {true, kId1W, kId1H, 0, 99.23 + 42.8 - 10, 0.0},
                   600,
                   3,
                   CardStatus::Partial},
        // The leading part already past the sensor when the frame began.
        StatusCase{
            "CutAtTheFrameStart", {true, kId1W, kId1H, 0, 20, 0.1}, 600, 1, CardStatus::Partial},
        // A small card pushed out past the channel's side.
        StatusCase{"CutAtTheSide", {true, 80, 50, -6, 60, 1.0}, 600, 3, CardStatus::Partial}),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

/// A whole ID-1 card, face up head first, slightly skewed.
struct WholeCard : ::testing::Test {
    static constexpr int kDpi = 600, kBpp = 3;
    // Fed once for all the levels; each test has its own outputs.
    static const Frames &fed() {
        static const Frames frames = feed({true, kId1W, kId1H, 0, 50, 0.2}, kDpi, kBpp);
        return frames;
    }
    Frames f = fed();
    CardResult run(CardLevel level) {
        return extractCard(framesOf(f, kDpi, kBpp), level,
                           CardOutput{f.front.data(), f.back.data(), f.front.size()});
    }
};

TEST_F(WholeCard, FrameLevelCopiesTheFramesThroughAndStillReportsTheCard) {
    const CardResult r = run(CardLevel::Frame);
    ASSERT_EQ(r.status, CardStatus::Found);
    EXPECT_EQ(r.outWidth, 1288);
    EXPECT_EQ(r.outHeight, 2344);
    EXPECT_NEAR(r.angleDeg, 0.2, 0.1);
    EXPECT_EQ(f.front, f.fed.front);
    EXPECT_EQ(f.back, f.fed.back);
}

TEST_F(WholeCard, CropLevelCutsTheBoundingBoxOfTheCardFromBothFrames) {
    const CardResult r = run(CardLevel::Crop);
    ASSERT_EQ(r.status, CardStatus::Found);
    // The box of the skewed card: 1275 across plus the skew's lean, 2022 along plus its rise.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto &c : f.fed.frameCorners) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    EXPECT_NEAR(r.outWidth, std::ceil(maxX) - std::floor(minX), 2);
    EXPECT_NEAR(r.outHeight, std::ceil(maxY) - std::floor(minY), 2);
    EXPECT_NEAR(r.widthMm, r.outWidth * 25.4 / 600, 1e-9);
    EXPECT_EQ(r.orientation, CardOrientation::Unknown);
    EXPECT_NEAR(r.cropX, std::floor(minX), 1);
    EXPECT_NEAR(r.cropY, std::floor(minY), 1);
    // The crop is the frames themselves, untouched by any resampling; the back's box is the
    // front's mirrored.
    const std::size_t rowBytes = static_cast<std::size_t>(r.outWidth) * kBpp;
    const int backX = 1288 - r.cropX - r.outWidth;
    for (int y = 0; y < r.outHeight; y += 97) {
        const std::size_t frameRow = static_cast<std::size_t>(r.cropY + y) * 1288;
        ASSERT_EQ(std::memcmp(&f.front[y * rowBytes], &f.fed.front[(frameRow + r.cropX) * kBpp],
                              rowBytes),
                  0);
        ASSERT_EQ(
            std::memcmp(&f.back[y * rowBytes], &f.fed.back[(frameRow + backX) * kBpp], rowBytes),
            0);
    }
}

TEST_F(WholeCard, DeskewLevelStraightensWithoutTurning) {
    const CardResult r = run(CardLevel::Deskew);
    ASSERT_EQ(r.status, CardStatus::Found);
    EXPECT_EQ(r.outWidth, 1275);
    EXPECT_EQ(r.outHeight, 2022);
    EXPECT_NEAR(r.widthMm, 53.98, 0.05);
    EXPECT_NEAR(r.heightMm, 85.60, 0.05);
    EXPECT_EQ(r.orientation, CardOrientation::Unknown);
    EXPECT_EQ(r.quarterTurns, 0);
    EXPECT_FALSE(r.facesSwapped);
}

TEST_F(WholeCard, UprightLevelTurnsTheLandscapeCardToLandscape) {
    const CardResult r = run(CardLevel::Upright);
    ASSERT_EQ(r.status, CardStatus::Found);
    EXPECT_EQ(r.orientation, CardOrientation::Upright);
    EXPECT_EQ(r.outWidth, 2022);
    EXPECT_EQ(r.outHeight, 1275);
    EXPECT_NEAR(r.widthMm, 85.60, 0.05);
    EXPECT_NEAR(r.heightMm, 53.98, 0.05);
}

struct BadRequest {
    const char *name;
    void (*spoil)(CardFrames &, CardOutput &);
};

void PrintTo(const BadRequest &c, std::ostream *os) {
    *os << c.name;
}

class BadRequests : public ::testing::TestWithParam<BadRequest> {};

TEST_P(BadRequests, AreRefusedWithoutWritingAnything) {
    Frames f = feed({true, kId1W, kId1H, 0, 50, 0.2}, 300, 3);
    CardFrames frames = framesOf(f, 300, 3);
    CardOutput output{f.front.data(), f.back.data(), f.front.size()};
    GetParam().spoil(frames, output);
    const CardResult r = extractCard(frames, CardLevel::Upright, output);
    EXPECT_EQ(r.status, CardStatus::BadInput);
    EXPECT_EQ(r.outWidth, 0);
    EXPECT_EQ(r.outHeight, 0);
    EXPECT_TRUE(untouched(f.front));
    EXPECT_TRUE(untouched(f.back));
}

INSTANTIATE_TEST_SUITE_P(
    CardFinder, BadRequests,
    ::testing::Values(
        BadRequest{"NullFront", [](CardFrames &f, CardOutput &) { f.front = nullptr; }},
        BadRequest{"NullBack", [](CardFrames &f, CardOutput &) { f.back = nullptr; }},
        BadRequest{"NullOutput", [](CardFrames &, CardOutput &o) { o.back = nullptr; }},
        BadRequest{"TwoBytesAPixel", [](CardFrames &f, CardOutput &) { f.bytesPerPixel = 2; }},
        BadRequest{"NoWidth", [](CardFrames &f, CardOutput &) { f.width = 0; }},
        BadRequest{"NegativeHeight", [](CardFrames &f, CardOutput &) { f.height = -5; }},
        BadRequest{"NoDpi", [](CardFrames &f, CardOutput &) { f.dpi = 0; }},
        // The straightened card (638 x 1011 x 3 bytes) does not fit.
        BadRequest{"OutputTooSmall",
                   [](CardFrames &, CardOutput &o) { o.capacity = 638 * 1011 * 3 - 1; }}),
    [](const ::testing::TestParamInfo<BadRequest> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

/// Frames of no card at all, as a broken lamp, a lid left open or a jam of paper might give.
struct OddFrame {
    const char *name;
    std::uint8_t (*pixel)(int x, int y, int c);
    CardStatus status;
};

void PrintTo(const OddFrame &c, std::ostream *os) {
    *os << c.name;
}

class OddFrames : public ::testing::TestWithParam<OddFrame> {};

TEST_P(OddFrames, GiveAnHonestStatusAndStayInsideTheOutput) {
    const OddFrame &c = GetParam();
    constexpr int kWidth = 644, kHeight = 1172, kBpp = 3;
    std::vector<std::uint8_t> front(static_cast<std::size_t>(kWidth) * kHeight * kBpp);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int k = 0; k < kBpp; ++k)
                front[(static_cast<std::size_t>(y) * kWidth + x) * kBpp + k] = c.pixel(x, y, k);
    const std::vector<std::uint8_t> back = front;
    std::vector<std::uint8_t> outFront(front.size() + 64, kUntouched), outBack = outFront;
    const CardResult r =
        extractCard({front.data(), back.data(), kWidth, kHeight, kBpp, 300}, CardLevel::Upright,
                    CardOutput{outFront.data(), outBack.data(), front.size()});
    EXPECT_EQ(r.status, c.status);
    EXPECT_LE(static_cast<std::size_t>(r.outWidth) * r.outHeight * kBpp, front.size());
    for (std::size_t i = front.size(); i < outFront.size(); ++i) {
        ASSERT_EQ(outFront[i], kUntouched);
        ASSERT_EQ(outBack[i], kUntouched);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CardFinder, OddFrames,
    ::testing::Values(
        OddFrame{"AllBlack", [](int, int, int) -> std::uint8_t { return 0; }, CardStatus::NotFound},
        // Light everywhere: no backdrop, so no edge of anything to find.
        OddFrame{"AllWhite", [](int, int, int) -> std::uint8_t { return 255; },
                 CardStatus::NotFound},
        OddFrame{"Noise",
                 [](int x, int y, int c) -> std::uint8_t {
                     return static_cast<std::uint8_t>((x * 2654435761u ^ y * 40503u ^ c * 97u) >>
                                                      7);
                 },
                 CardStatus::Partial},
        // Light bands across the whole frame, every 40 lines: no card's edges.
        OddFrame{"BandsAcross",
                 [](int, int y, int) -> std::uint8_t { return (y / 20) % 2 ? 220 : 28; },
                 CardStatus::Partial},
        OddFrame{"OneLightLine",
                 [](int, int y, int) -> std::uint8_t { return y == 500 ? 230 : 28; },
                 CardStatus::NotFound},
        // Light and whole inside the frame, but no card's rectangle: its own status, not cut.
        OddFrame{"LightDiscInside",
                 [](int x, int y, int) -> std::uint8_t {
                     const double dx = (x - 322) / 250.0, dy = (y - 586) / 400.0;
                     return dx * dx + dy * dy <= 1 ? 200 : 28;
                 },
                 CardStatus::NoRectangle},
        // Two cards lying across each other at different angles.
        OddFrame{"TwoCardsCrossed",
                 [](int x, int y, int) -> std::uint8_t {
                     auto inside = [&](double cx, double cy, double deg) {
                         const double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
                         const double u = (x + 0.5 - cx) * c + (y + 0.5 - cy) * s;
                         const double v = -(x + 0.5 - cx) * s + (y + 0.5 - cy) * c;
                         return std::abs(u) <= 150 && std::abs(v) <= 240;
                     };
                     return inside(300, 400, 2) || inside(330, 700, -9) ? 190 : 28;
                 },
                 CardStatus::NoRectangle},
        // A dark card (40 levels over the backdrop, or barely 22) is a card: found, not cut.
        OddFrame{"DarkCard",
                 [](int x, int y, int) -> std::uint8_t {
                     const bool in = x >= 10 && x < 10 + 637 - 12 && y >= 100 && y < 100 + 1011;
                     return static_cast<std::uint8_t>((in ? 68 : 28) + (x * 7 + y * 13) % 5 - 2);
                 },
                 CardStatus::Found},
        OddFrame{"NearlyBackdropCard",
                 [](int x, int y, int) -> std::uint8_t {
                     const bool in = x >= 10 && x < 10 + 637 - 12 && y >= 100 && y < 100 + 1011;
                     return static_cast<std::uint8_t>((in ? 50 : 28) + (x * 7 + y * 13) % 7 - 3);
                 },
                 CardStatus::Found}),
    [](const ::testing::TestParamInfo<OddFrame> &info) { return std::string(info.param.name); });

}  // namespace
