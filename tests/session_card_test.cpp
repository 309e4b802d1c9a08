// session_card_test.cpp: the card itself through the session: the virtual unit feeds a card
// where the test puts it, and what IO_CardScan() finds, straightens and turns is compared with
// where the unit put it and with the card's own design.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/CardFinder.h"
#include "rlx420.h"
#include "sim/CardDesigns.h"
#include "sim/CardFaces.h"
#include "sim/CardFeed.h"
#include "sim/UnitServer.h"
#include "support/CardFixture.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

using sim::Design;
using sim::Way;

constexpr double kCornerTolerancePx = 2.0;
constexpr double kAngleToleranceDeg = 0.1;

struct CardCase {
    std::string name;
    Design design;
    Way way;
    double skewShare;  ///< of the largest skew the channel allows the design, signed
    double leadingLine;
    bool colour;
    int dpi;
};
void PrintTo(const CardCase &c, std::ostream *os) {
    *os << c.name;
}

/// A design face as the session delivers it upright at \p dpi: R, G, B or gray, a 2 x 2 mean
/// at 300 dpi (the output's pixel centres fall between two of the design's).
std::vector<std::uint8_t> designAt(const sim::Canvas &face, bool colour, int dpi, int &width,
                                   int &height) {
    const int step = 600 / dpi;
    width = face.width() / step;
    height = face.height() / step;
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(width) * height * (colour ? 3 : 1));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < step; ++dy)
                for (int dx = 0; dx < step; ++dx) {
                    const std::uint8_t *px = face.row(r * step + dy) + 3 * (c * step + dx);
                    for (int k = 0; k < 3; ++k) sum[k] += px[k];
                }
            const int n = step * step;
            // The sensors reproduce 20..200 through their calibration; so does the feed.
            auto level = [&](int k) {
                return static_cast<std::uint8_t>(std::clamp((sum[k] + n / 2) / n, 20, 200));
            };
            const sim::Bgr px{level(0), level(1), level(2)};
            if (colour)
                out.insert(out.end(), {px.r, px.g, px.b});
            else
                out.push_back(sim::luminance(px));
        }
    return out;
}

/// A served virtual unit whose pile is the one card the test places, the session open on it.
class FedCardSession : public ::testing::Test {
protected:
    void feed(const sim::FeedSettings &settings) {
        ASSERT_TRUE(served_.open(dir_.path(), &settings));
        ASSERT_EQ(IO_CardDraw(5000), RLX420_OK);
    }
    void TearDown() override { served_.close(); }
    int scan(int card, bool colour, int dpi) {
        front_.assign(RLX420_FACE_BYTES_MAX, 0);
        back_.assign(RLX420_FACE_BYTES_MAX, 0);
        RLX420ScanRequest request{};
        request.size = sizeof request;
        request.colour = colour ? 1 : 0;
        request.dpi = dpi;
        request.card = card;
        request.front = front_.data();
        request.back = back_.data();
        request.capacity = RLX420_FACE_BYTES_MAX;
        result_ = RLX420ScanResult{};
        result_.size = sizeof result_;
        return IO_CardScan(&request, &result_);
    }

    TempDir dir_;
    ScopedEnv driveC_{"RLX420_DRIVE_C", dir_.path().string()};
    ServedUnit served_;
    std::vector<std::uint8_t> front_, back_;
    RLX420ScanResult result_{};
};

class SessionFedCards : public FedCardSession, public ::testing::WithParamInterface<CardCase> {};

TEST_P(SessionFedCards, AreFoundWhereTheUnitPutThemAndComeOutAsDesigned) {
    const CardCase &c = GetParam();
    sim::FeedSettings settings;
    settings.placements = {centredCard(c.design, c.way, c.skewShare, c.leadingLine)};
    feed(settings);
    ASSERT_EQ(scan(RLX420_CARD_UPRIGHT, c.colour, c.dpi), RLX420_OK);

    const std::vector<sim::FedCard> fed = served_.unit().fedCards();
    ASSERT_EQ(fed.size(), 1u);
    EXPECT_NEAR(result_.angleDegrees, fed[0].angleDeg, kAngleToleranceDeg);
    // Every design carries text or a code on a face: every card comes out upright.
    ASSERT_EQ(result_.orientation, RLX420_ORIENTATION_UPRIGHT);
    EXPECT_NE(result_.orientationCue, RLX420_CUE_NONE);
    const sim::DesignFaces &design = *sim::designFaces(c.design);
    const double sizeMm[2] = {design.front.width() * 25.4 / 600,
                              design.front.height() * 25.4 / 600};
    // Every design tells its back by its print (a band, a zone, its only barcode).
    const auto corners = fed[0].corners();
    for (std::size_t n = 0; n < 4; ++n) {
        // Row r, pixel c at 300 dpi is line 2r, pixel 2c: centres map as x / 2 + 1/4.
        const double scale = c.dpi / 600.0, shift = c.dpi == 300 ? 0.25 : 0.0;
        EXPECT_NEAR(result_.corners[n][0], corners[n][0] * scale + shift, kCornerTolerancePx)
            << "corner " << n;
        EXPECT_NEAR(result_.corners[n][1], corners[n][1] * scale + shift, kCornerTolerancePx)
            << "corner " << n;
    }
    EXPECT_EQ(result_.facesSwapped != 0, sim::faceDown(c.way));
    EXPECT_NEAR(result_.widthMm, sizeMm[0], 0.2);
    EXPECT_NEAR(result_.heightMm, sizeMm[1], 0.2);

    for (auto [face, got, which] :
         {std::tuple{&design.front, &front_, "front"}, std::tuple{&design.back, &back_, "back"}}) {
        int width = 0, height = 0;
        const auto want = designAt(*face, c.colour, c.dpi, width, height);
        ASSERT_NEAR(result_.width, width, 1);
        ASSERT_NEAR(result_.height, height, 1);
        // The output is compared on the rows and pixels both have, rows repacked to its width.
        const int w = std::min(width, result_.width), h = std::min(height, result_.height);
        const int bpp = result_.bytesPerPixel;
        std::vector<std::uint8_t> have, expected;
        for (int r = 0; r < h; ++r) {
            const auto *from = got->data() + static_cast<std::size_t>(r) * result_.width * bpp;
            have.insert(have.end(), from, from + static_cast<std::size_t>(w) * bpp);
            const auto *to = want.data() + static_cast<std::size_t>(r) * width * bpp;
            expected.insert(expected.end(), to, to + static_cast<std::size_t>(w) * bpp);
        }
        // Sensor noise of +-3, the feed's and the straightening's interpolation at print edges.
        const auto d = compareImages(have.data(), expected.data(), w, h, bpp, 3, 60);
        EXPECT_LT(d.mean, 3.0) << which;
        // At 300 dpi the frame takes every second pixel: fine print (the barcode, the
        // machine-readable lines) aliases against the design's 2 x 2 mean.
        EXPECT_LT(d.farShare, c.dpi == 600 ? 0.002 : 0.02) << which;
    }
}

/// Every design the four ways in; each design meets colour and gray at 600 and 300 dpi and
/// the channel's largest skew either way, and each way the edge of the frame's start.
std::vector<CardCase> everyDesignEveryWay() {
    constexpr Way kWays[] = {Way::FaceUpHeadFirst, Way::FaceUpTailFirst, Way::FaceDownHeadFirst,
                             Way::FaceDownTailFirst};
    constexpr double kSkews[] = {1.0, -1.0, 0.6, 0.0};
    constexpr double kLeading[] = {30, 160, 4, 90};
    std::vector<CardCase> cases;
    for (const Design design : sim::kCardDesigns)
        for (int w = 0; w < 4; ++w) {
            const bool colour = w % 2 == 0;
            const int dpi = w / 2 % 2 == 0 ? 600 : 300;
            const int k = (w + static_cast<int>(cases.size() / 4)) % 4;
            std::string name{sim::designName(design)};
            name[0] = static_cast<char>(name[0] - 'a' + 'A');
            // "face-up-head-first" as FaceUpHeadFirst.
            std::string way;
            bool capital = true;
            for (const char ch : sim::wayName(kWays[w])) {
                if (ch != '-') way += capital ? static_cast<char>(ch - 'a' + 'A') : ch;
                capital = ch == '-';
            }
            name += (colour ? "Colour" : "Gray") + std::to_string(dpi) + way;
            cases.push_back({name, design, kWays[w], kSkews[k] * 0.95, kLeading[k], colour, dpi});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cards, SessionFedCards, ::testing::ValuesIn(everyDesignEveryWay()),
                         [](const auto &info) { return info.param.name; });

// The session cuts the card over the frame it scanned, with one face's worth of memory aside:
// what it hands out must be what cutting beside the frame gives, whichever frame each face
// comes from and whatever the level.
TEST_F(FedCardSession, TheCardCutOverItsFrameIsTheCardCutBesideIt) {
    // Centred across the channel, skewed either way as far as it lets the card.
    const auto place = [](Way way, double skewShare) {
        const double angle = skewShare * sim::maxSkewDeg(Design::Id);
        const auto extent = sim::extentInChannel(Design::Id);
        const double radians = std::abs(angle) * M_PI / 180;
        const double across = extent[0] * std::cos(radians) + extent[1] * std::sin(radians);
        return sim::placeCard(Design::Id, way, angle, (sim::kCardWidth - across) / 2, 80);
    };
    sim::FeedSettings settings;
    settings.placements = {place(Way::FaceUpHeadFirst, 0.8), place(Way::FaceDownTailFirst, 0.8),
                           place(Way::FaceDownHeadFirst, -0.8), place(Way::FaceUpTailFirst, -0.8)};
    settings.count = static_cast<std::uint32_t>(settings.placements.size());
    feed(settings);
    for (std::size_t n = 0; n < settings.placements.size(); ++n) {
        SCOPED_TRACE(n);
        if (n > 0) {
            ASSERT_EQ(IO_CardEject(), RLX420_OK);
            ASSERT_EQ(IO_CardDraw(5000), RLX420_OK);
        }
        // Colour and gray in turn, so that each depth meets a face-up and a face-down card.
        for (const bool colour : {n % 2 == 0}) {
            ASSERT_EQ(scan(RLX420_CARD_FRAME, colour, 600), RLX420_OK);
            const std::vector<std::uint8_t> frameFront = front_, frameBack = back_;
            const imaging::CardFrames frames{frameFront.data(),  frameBack.data(),
                                             RLX420_SIDE_PIXELS, RLX420_CARD_LINES,
                                             colour ? 3 : 1,     600};
            for (const auto &[card, level] :
                 {std::pair{RLX420_CARD_CROP, imaging::CardLevel::Crop},
                  std::pair{RLX420_CARD_DESKEW, imaging::CardLevel::Deskew},
                  std::pair{RLX420_CARD_UPRIGHT, imaging::CardLevel::Upright}}) {
                SCOPED_TRACE(card);
                std::vector<std::uint8_t> wantFront(frameFront.size()), wantBack(frameBack.size());
                const imaging::CardResult want = imaging::extractCard(
                    frames, level, {wantFront.data(), wantBack.data(), wantFront.size()});
                ASSERT_EQ(want.status, imaging::CardStatus::Found);
                ASSERT_EQ(scan(card, colour, 600), RLX420_OK);
                ASSERT_EQ(result_.width, want.outWidth);
                ASSERT_EQ(result_.height, want.outHeight);
                EXPECT_EQ(result_.facesSwapped != 0, want.facesSwapped);
                const std::size_t bytes = static_cast<std::size_t>(want.outWidth) * want.outHeight *
                                          want.outBytesPerPixel;
                EXPECT_TRUE(
                    std::equal(wantFront.begin(), wantFront.begin() + bytes, front_.begin()));
                EXPECT_TRUE(std::equal(wantBack.begin(), wantBack.begin() + bytes, back_.begin()));
            }
        }
    }
}

// A host built before the cue was in the result passes a shorter one: it is filled up to its
// size and not a byte beyond; the cue comes to hosts that have room for it.
TEST_F(FedCardSession, AResultSizedBeforeTheCueIsFilledUpToItsSize) {
    sim::FeedSettings settings;
    settings.placements = {sim::placeCard(Design::Portrait, Way::FaceUpTailFirst, 0, 6, 60)};
    feed(settings);
    front_.assign(RLX420_FACE_BYTES_MAX, 0);
    back_.assign(RLX420_FACE_BYTES_MAX, 0);
    RLX420ScanRequest request{};
    request.size = sizeof request;
    request.colour = 1;
    request.dpi = 600;
    request.card = RLX420_CARD_UPRIGHT;
    request.front = front_.data();
    request.back = back_.data();
    request.capacity = RLX420_FACE_BYTES_MAX;
    constexpr unsigned kOlder = offsetof(RLX420ScanResult, orientationCue);
    struct {
        RLX420ScanResult result;
        unsigned char after[16];
    } older{};
    std::memset(&older, 0xA5, sizeof older);
    older.result.size = kOlder;
    ASSERT_EQ(IO_CardScan(&request, &older.result), RLX420_OK);
    EXPECT_EQ(older.result.size, kOlder);
    EXPECT_EQ(older.result.orientation, RLX420_ORIENTATION_UPRIGHT);
    EXPECT_EQ(older.result.width, 1275);
    const auto *beyond = reinterpret_cast<const unsigned char *>(&older.result) + kOlder;
    EXPECT_TRUE(std::all_of(beyond, reinterpret_cast<const unsigned char *>(&older + 1),
                            [](unsigned char b) { return b == 0xA5; }));

    RLX420ScanResult tooShort{};
    tooShort.size = kOlder - 1;
    EXPECT_EQ(IO_CardScan(&request, &tooShort), RLX420_E_INVALID);
    ASSERT_EQ(scan(RLX420_CARD_UPRIGHT, true, 600), RLX420_OK);
    EXPECT_EQ(result_.orientationCue, RLX420_CUE_TEXT);
    ASSERT_EQ(scan(RLX420_CARD_DESKEW, true, 600), RLX420_OK);
    EXPECT_EQ(result_.orientationCue, RLX420_CUE_NONE);
}

struct NoCardCase {
    const char *name;
    sim::PileCard card;
    int expected;
};
void PrintTo(const NoCardCase &c, std::ostream *os) {
    *os << c.name;
}
class SessionNoWholeCard : public FedCardSession,
                           public ::testing::WithParamInterface<NoCardCase> {};

TEST_P(SessionNoWholeCard, IsSaidSoAndNoImageIsHandedOut) {
    sim::FeedSettings settings;
    settings.named = {GetParam().card};
    feed(settings);
    for (const int card : {RLX420_CARD_CROP, RLX420_CARD_UPRIGHT}) {
        SCOPED_TRACE(card);
        EXPECT_EQ(scan(card, true, 600), GetParam().expected);
        EXPECT_EQ(result_.width, 0);
        EXPECT_EQ(result_.height, 0);
    }
    // The raw frame is still there for a host that wants to see what went in.
    ASSERT_EQ(scan(RLX420_CARD_FRAME, true, 600), RLX420_OK);
    EXPECT_EQ(result_.width, RLX420_SIDE_PIXELS);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, SessionNoWholeCard,
    ::testing::Values(NoCardCase{"EmptyFeed", {Design::Empty, false}, RLX420_E_NO_CARD_FOUND},
                      NoCardCase{"HalfFedCard", {Design::Id, true}, RLX420_E_PARTIAL_CARD}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rlx::test
