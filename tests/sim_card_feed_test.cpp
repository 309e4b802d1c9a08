// sim_card_feed_test.cpp: the virtual unit feeds real cards over its backdrop, as its knobs and
// its seed say, and reports where each card lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rlx420.h"
#include "sim/CardArt.h"
#include "sim/CardFeed.h"
#include "sim/FeedFrames.h"
#include "sim/UnitState.h"
#include "sim/VirtualUnit.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

using Json = nlohmann::json;
// The frame size used throughout: kLines rows along the card's travel, kWidth pixels across it,
// three bytes a pixel.
constexpr int kLines = sim::kCardLines;
constexpr int kWidth = sim::kCardWidth;

/// A pixel the backdrop could have given: every component within its noise of its level.
bool backdropPixel(const std::uint8_t *p) {
    // The lambda takes int, so the difference can go negative before std::abs; all three
    // components must pass, whatever their order.
    return std::all_of(
        p, p + 3, [](int c) { return std::abs(c - sim::kBackdropLevel) <= sim::kNoiseLevels; });
}

/// \p design turned \p quarterTurns quarter turns clockwise.
sim::Canvas turned(const sim::Canvas &design, int quarterTurns) {
    // quarterTurns must not be negative: -1 % 2 is -1 in C++, so the swap of sides would be
    // missed.
    const int w = design.width(), h = design.height();
    const bool swap = quarterTurns % 2 == 1;
    // An odd number of quarter turns exchanges the sides: a 2022 x 1275 design becomes 1275 wide
    // and 2022 high.
    sim::Canvas out(swap ? h : w, swap ? w : h, {0, 0, 0});
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            // Each case asks which design pixel lands on (x, y), so every output pixel is written
            // once and no holes can appear.
            switch (quarterTurns % 4) {
                case 0:
                    out.set(x, y, design.at(x, y));
                    break;
                case 1:
                    // Clockwise, the bottom left corner comes to the top left: out (0, 0) reads
                    // design (0, h - 1).
                    out.set(x, y, design.at(y, h - 1 - x));
                    break;
                case 2:
                    out.set(x, y, design.at(w - 1 - x, h - 1 - y));
                    break;
                default:
                    // Three quarter turns bring the top right corner to the top left: out (0, 0)
                    // reads design (w - 1, 0).
                    out.set(x, y, design.at(w - 1 - y, x));
                    break;
            }
        }
    return out;
}

/// Largest difference of a component between \p frame at (left, top) and \p expected.
int largestDifference(const sim::Canvas &frame, const sim::Canvas &expected, int left, int top) {
    // The caller must place expected wholly inside frame, since the row pointers are used without
    // a bounds check. One bad component anywhere sets the result, so a shift by a pixel shows
    // wherever the design has detail.
    int worst = 0;
    for (int y = 0; y < expected.height(); ++y) {
        const std::uint8_t *f = frame.row(top + y) + 3 * left;
        const std::uint8_t *e = expected.row(y);
        for (int i = 0; i < 3 * expected.width(); ++i)
            worst = std::max(worst, std::abs(f[i] - e[i]));
    }
    return worst;
}

// ---------------------------------------------------------------------------------------------
// The designs.

TEST(CardDesigns, AreRealSizesWithTheStripeBandOnlyWhereCardsCarryOne) {
    // Sizes are in pixels at 600 to the inch: 85.6 mm gives 2022 and 53.98 mm gives 1275, while
    // the small card is 80 x 50 mm. The flag says whether the back is expected to have the stripe
    // band.
    const struct {
        sim::Design design;
        int width, height;
        bool band;
    } cases[] = {
        {sim::Design::Id, 2022, 1275, true},      {sim::Design::IdFra, 2022, 1275, false},
        {sim::Design::Licence, 2022, 1275, true}, {sim::Design::Portrait, 1275, 2022, false},
        {sim::Design::Small, 1890, 1181, true},   {sim::Design::Bank, 2022, 1275, true},
        {sim::Design::Banded, 2022, 1275, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(sim::designName(c.design)));
        const sim::DesignFaces *faces = sim::designFaces(c.design);
        // Fatal, because the faces are dereferenced just below.
        ASSERT_NE(faces, nullptr);
        for (const sim::Canvas *face : {&faces->front, &faces->back}) {
            EXPECT_EQ(face->width(), c.width);
            EXPECT_EQ(face->height(), c.height);
            const auto [low, high] =
                std::minmax_element(face->bytes().begin(), face->bytes().end());
            // The extremes are taken over all bytes of the face, so a single component outside 20
            // to 200 fails the design.
            EXPECT_GE(*low, 20);
            EXPECT_LE(*high, 200);
        }
        // The band runs the card's whole length from 5.0 to 15.5 mm below the back's top edge.
        const auto bandRow = [](const sim::Canvas &face, int y) {
            // A row counts when all its pixels have the exact band colour. A band that stops short
            // of either side edge is therefore not found.
            for (int x = 0; x < face.width(); ++x) {
                const sim::Bgr p = face.at(x, y);
                if (p.b != sim::art::kStripeBand.b || p.g != sim::art::kStripeBand.g ||
                    p.r != sim::art::kStripeBand.r)
                    return false;
            }
            return true;
        };
        std::vector<int> frontRows, backRows;
        for (int y = 0; y < c.height; ++y) {
            if (bandRow(faces->front, y)) frontRows.push_back(y);
            if (bandRow(faces->back, y)) backRows.push_back(y);
        }
        // No design may have such a row on its front, whatever its back carries.
        EXPECT_TRUE(frontRows.empty());
        if (c.band) {
            // Rows were collected in ascending order, so the count together with the first and
            // last row proves there is no gap: 365 - 118 + 1 = 248.
            ASSERT_EQ(backRows.size(), 366u - 118u);
            // 5.0 mm x 600 / 25.4 = 118.1, and likewise 15.5 mm = 366.1, the first row after the
            // band.
            EXPECT_EQ(backRows.front(), 118);  // 5.0 mm
            EXPECT_EQ(backRows.back(), 365);   // 15.5 mm
        } else {
            EXPECT_TRUE(backRows.empty());
        }
    }
    // These two have no faces to place on the backdrop, so callers must expect a null pointer for
    // them.
    EXPECT_EQ(sim::designFaces(sim::Design::Pattern), nullptr);
    EXPECT_EQ(sim::designFaces(sim::Design::Empty), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The knobs.

struct EnvCase {
    std::optional<std::string> cards, seed, feed;
    // Holds for both forms of the cards variable: the number itself when it is a count, the length
    // of the list when it names designs.
    std::uint32_t pileSize;
    std::vector<std::string> named;  ///< designs in order, ":half" marking a half-fed one
    std::uint64_t seedValue;
    sim::FeedMode mode;
};

// Adds nothing to the fixture; it ties the parameter type to the suite name that TEST_P and the
// instantiation share.
class FeedEnvironment : public ::testing::TestWithParam<EnvCase> {};

TEST_P(FeedEnvironment, IsReadAsThePileTheSeedAndTheFeed) {
    const EnvCase &c = GetParam();
    // Named objects rather than temporaries, so the variables stay set until the end of the test,
    // past the call that reads them.
    ScopedEnv cards("RLX420_SIM_CARDS", c.cards), seed("RLX420_SIM_SEED", c.seed),
        feed("RLX420_SIM_FEED", c.feed), report("RLX420_SIM_REPORT", "/tmp/feed-report");
    const sim::FeedSettings settings = sim::feedFromEnvironment();
    EXPECT_EQ(settings.pileSize(), c.pileSize);
    std::vector<std::string> named;
    // Writes the parsed cards back in the notation of the variable, so order, repeats and the
    // half-fed mark are compared in one go.
    for (const sim::PileCard &card : settings.named)
        named.push_back(std::string(sim::designName(card.design)) + (card.halfFed ? ":half" : ""));
    EXPECT_EQ(named, c.named);
    EXPECT_EQ(settings.seed, c.seedValue);
    EXPECT_EQ(settings.mode, c.mode);
    EXPECT_EQ(settings.reportPath, "/tmp/feed-report");
}

using M = sim::FeedMode;
// Zero is a valid count and a valid seed, not a missing one. In the last three cases one bad entry
// discards the whole list, names and modes are case-sensitive, a negative seed is refused, and
// 18446744073709551616 is 2^64, one more than 64 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Values, FeedEnvironment,
    ::testing::Values(EnvCase{std::nullopt, std::nullopt, std::nullopt, 1, {}, 420, M::Random},
                      EnvCase{"3", "17", "straight", 3, {}, 17, M::Straight},
                      EnvCase{"0", "0", "random", 0, {}, 0, M::Random},
                      EnvCase{"id,portrait,small,pattern",
                              std::nullopt,
                              std::nullopt,
                              4,
                              {"id", "portrait", "small", "pattern"},
                              420,
                              M::Random},
                      EnvCase{"small,small,id:half,empty",
                              std::nullopt,
                              std::nullopt,
                              4,
                              {"small", "small", "id:half", "empty"},
                              420,
                              M::Random},
                      // Values that cannot be read fall back to the defaults.
                      EnvCase{"id,,small", "seven", "sideways", 1, {}, 420, M::Random},
                      EnvCase{"ID", "-1", "Straight", 1, {}, 420, M::Random},
                      EnvCase{"id:jammed", "18446744073709551616", "", 1, {}, 420, M::Random}));

// ---------------------------------------------------------------------------------------------
// Placements.

TEST(CardPlacement, RandomFeedsStayInTheChannelAndUseEveryWayAndDesign) {
    // A card turned by a spans width x cos a + length x sin a. An ID-1 card has 13 pixels to spare
    // in a channel of 1288, so sin a is about 13 / 2022, or 0.37 degrees. The small card, narrower
    // by 94 pixels, can turn further.
    EXPECT_GT(sim::maxSkewDeg(sim::Design::Id), 0.3);
    EXPECT_LT(sim::maxSkewDeg(sim::Design::Id), 0.4);
    EXPECT_GT(sim::maxSkewDeg(sim::Design::Small), 1.0);
    // At the limit an ID-1 card spans the channel exactly.
    const auto atLimit = sim::placeCard(sim::Design::Id, sim::Way::FaceUpHeadFirst,
                                        sim::maxSkewDeg(sim::Design::Id), 0, 100);
    EXPECT_NEAR(atLimit.widthAcross(), kWidth, 1e-6);

    std::set<sim::Way> ways;
    std::set<sim::Design> designs;
    // The seeds are fixed, so these 600 draws come out the same at each run, and the check that
    // all ways and designs turn up cannot pass or fail by chance.
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        sim::FeedSettings settings;
        settings.seed = seed;
        settings.count = 2;
        // Cards are numbered from 1, here and in the report.
        for (std::uint32_t number = 1; number <= 2; ++number) {
            const sim::FedCard card = sim::planCard(settings, number);
            SCOPED_TRACE(sim::reportLine(card));
            ways.insert(card.way);
            designs.insert(card.design);
            EXPECT_LE(std::abs(card.angleDeg), sim::maxSkewDeg(card.design));
            EXPECT_LE(card.widthAcross(), kWidth);
            // A pile given by count holds no half-fed cards; here that state comes from naming a
            // card as half fed.
            EXPECT_FALSE(card.halfFed);
            for (const auto &[x, y] : card.corners()) {
                // Fatal, so a misplaced card stops the test at its first bad corner instead of
                // repeating the failure over hundreds of draws.
                ASSERT_GE(x, 0);
                ASSERT_LE(x, kWidth);
                // At least four lines of backdrop must remain before and after the card, so both
                // its leading and trailing edges can be seen.
                ASSERT_GE(y, 4);
                ASSERT_LE(y, kLines - 4);
            }
        }
    }
    EXPECT_EQ(ways.size(), 4u);
    // Compared as whole sets: each design of the list must have been drawn, and none from outside
    // it.
    EXPECT_EQ(designs,
              (std::set<sim::Design>(std::begin(sim::kCardDesigns), std::end(sim::kCardDesigns))));
}

// Pixels depend on the seed and the card number together. Equal pairs must match byte for byte,
// noise included, and changing either one must change the image.
TEST(CardPlacement, TheSameSeedGivesTheSamePixelsAndEachCardOfAPileItsOwn) {
    sim::FeedSettings settings;
    settings.seed = 99;
    settings.count = 2;
    const auto first = sim::feedFrames(sim::planCard(settings, 1));
    const auto again = sim::feedFrames(sim::planCard(settings, 1));
    EXPECT_TRUE(first->front.bytes() == again->front.bytes());
    EXPECT_TRUE(first->back.bytes() == again->back.bytes());
    const auto second = sim::feedFrames(sim::planCard(settings, 2));
    EXPECT_FALSE(first->front.bytes() == second->front.bytes());
    settings.seed = 100;
    const auto otherSeed = sim::feedFrames(sim::planCard(settings, 1));
    EXPECT_FALSE(first->front.bytes() == otherSeed->front.bytes());

    // Two units fed alike give the same frames of their first card.
    settings.seed = 99;
    // Puts the card inside by setting the state directly, with no feeding or waiting. Both lambdas
    // return by value, so the bytes are copied out before the unit is destroyed. Settings are
    // captured by reference, hence the seed is put back to 99 first.
    const auto framesOfFirstCard = [&] {
        sim::VirtualUnit unit(settings);
        return unit.withState([](sim::UnitState &s) {
            s.card = sim::CardPosition::Inside;
            return sim::framesOfCardInside(s).front.bytes();
        });
    };
    EXPECT_TRUE(framesOfFirstCard() == first->front.bytes());
}

// The expected turns are written out by hand in the table below, so the test does not repeat the
// placement code's own reasoning.
struct WayCase {
    sim::Design design;
    sim::Way way;
    bool frontSeesFront;  ///< the front frame shows the front design (else the back)
    int frontTurns;       ///< quarter turns clockwise of what the front frame shows
    int backTurns;        ///< ... and of what the back frame shows
};

class FourWaysIn : public ::testing::TestWithParam<WayCase> {};

TEST_P(FourWaysIn, ShowEachFaceToItsSensorTurnedAsTheCardLies) {
    const WayCase &c = GetParam();
    const sim::DesignFaces &faces = *sim::designFaces(c.design);
    sim::FeedSettings settings;
    settings.placements = {sim::placeCard(c.design, c.way, 0, 6, 160)};
    const auto frames = sim::feedFrames(sim::planCard(settings, 1));
    // The face that does not look up must look down, so one flag settles what both frames show.
    const sim::Canvas upFace = turned(c.frontSeesFront ? faces.front : faces.back, c.frontTurns);
    const sim::Canvas downFace = turned(c.frontSeesFront ? faces.back : faces.front, c.backTurns);
    // Whole-pixel placement without skew: the design pixel for pixel, within the noise.
    EXPECT_LE(largestDifference(frames->front, upFace, 6, 160), sim::kNoiseLevels);
    // The back frame is seen from below: the card's left edge at column 6 is its column 1281.
    EXPECT_LE(largestDifference(frames->back, downFace, kWidth - 6 - downFace.width(), 160),
              sim::kNoiseLevels);
    // Probes one pixel beyond each of the four edges: the rows just before and after the card at
    // column 600, then the columns just left and right of it at row 1000. This catches a card
    // drawn too large, which the comparison above would miss.
    EXPECT_TRUE(backdropPixel(frames->front.row(159) + 3 * 600));
    EXPECT_TRUE(backdropPixel(frames->front.row(160 + upFace.height()) + 3 * 600));
    EXPECT_TRUE(backdropPixel(frames->front.row(1000) + 3 * 5));
    EXPECT_TRUE(backdropPixel(frames->front.row(1000) + 3 * (6 + upFace.width())));
}

using W = sim::Way;
using D = sim::Design;
// Feeding tail first adds two quarter turns to both faces, so 1 becomes 3 and 0 becomes 2. Turning
// the card over exchanges the faces between the sensors, and each face keeps its own turn: the
// front of a landscape card fed head first is turned by 1 whichever sensor sees it.
INSTANTIATE_TEST_SUITE_P(
    Placements, FourWaysIn,
    ::testing::Values(
        // A landscape card head first: its left edge leads, the front turned a quarter clockwise.
        WayCase{D::Id, W::FaceUpHeadFirst, true, 1, 3},
        WayCase{D::Id, W::FaceUpTailFirst, true, 3, 1},
        WayCase{D::Id, W::FaceDownHeadFirst, false, 3, 1},
        WayCase{D::Id, W::FaceDownTailFirst, false, 1, 3},
        WayCase{D::Small, W::FaceUpHeadFirst, true, 1, 3},
        // A portrait card head first: its top edge leads, upright.
        WayCase{D::Portrait, W::FaceUpHeadFirst, true, 0, 0},
        WayCase{D::Portrait, W::FaceUpTailFirst, true, 2, 2},
        WayCase{D::Portrait, W::FaceDownHeadFirst, false, 0, 0},
        WayCase{D::Portrait, W::FaceDownTailFirst, false, 2, 2}));

TEST(CardPlacement, AHalfFedCardRunsOffTheFrameAndAnEmptyFeedIsBackdropOnly) {
    sim::FeedSettings settings;
    // Card n of the pile is the nth entry, so the calls below ask for 1, 2 and 3. The second
    // member marks a half-fed card.
    settings.named = {{D::Id, true}, {D::Empty, false}, {D::Pattern, false}};
    // Half feeding must hold in the straight mode too, where a whole card lies at a fixed line.
    for (const M mode : {M::Random, M::Straight}) {
        settings.mode = mode;
        const sim::FedCard half = sim::planCard(settings, 1);
        EXPECT_TRUE(half.halfFed);
        // The card travels lengthwise and covers 2022 lines. Starting later than kLines - 2022
        // pushes its trailing edge past the frame, and starting before kLines keeps some of it
        // visible.
        EXPECT_GT(half.leadingLine(), kLines - 2022);
        EXPECT_LT(half.leadingLine(), kLines);
        const auto frames = sim::feedFrames(half);
        // The last line crosses the card; the first is backdrop.
        int cardPixels = 0;
        for (int x = 0; x < kWidth; ++x) {
            cardPixels += !backdropPixel(frames->front.row(kLines - 1) + 3 * x);
            EXPECT_TRUE(backdropPixel(frames->front.row(0) + 3 * x));
        }
        // The card is about 1275 pixels wide; the lower limit leaves room for design pixels that
        // happen to look like backdrop.
        EXPECT_GT(cardPixels, 1000);
    }
    const auto empty = sim::feedFrames(sim::planCard(settings, 2));
    // Every seventh row is looked at across its full width, which keeps the number of pixel checks
    // down. The fatal check stops at the first stray pixel.
    for (const sim::Canvas *face : {&empty->front, &empty->back})
        for (int y = 0; y < kLines; y += 7)
            for (int x = 0; x < kWidth; ++x) ASSERT_TRUE(backdropPixel(face->row(y) + 3 * x));
    // The pattern is fed as it is drawn, full frame.
    EXPECT_EQ(sim::feedFrames(sim::planCard(settings, 3)).get(), &sim::builtInCard());
}

// ---------------------------------------------------------------------------------------------
// Through the library's exports, on a served unit.

struct PileFeedCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    const char *cards;
    const char *feed;
    const char *seed;
    std::vector<std::string> designs;  ///< in feeding order; empty when drawn from the seed
};

// The base already is a gtest fixture, so the parameter comes in through WithParamInterface
// instead of TestWithParam.
class FedPile : public VirtualUnitTest, public ::testing::WithParamInterface<PileFeedCase> {
protected:
    // The base is constructed first, so dir_ is ready for the report path. The variables are then
    // set before gtest calls SetUp or the test body. A null seed becomes nullopt, because a
    // std::string must not be built from a null pointer.
    FedPile()
        : cards_("RLX420_SIM_CARDS", GetParam().cards),
          feed_("RLX420_SIM_FEED", GetParam().feed),
          seed_("RLX420_SIM_SEED",
                GetParam().seed ? std::optional<std::string>(GetParam().seed) : std::nullopt),
          report_("RLX420_SIM_REPORT", (dir_ / "report.jsonl").string()) {}

    // Reads the file afresh at each call. A file not yet written gives an empty list, and a line
    // that is not complete JSON makes parse throw and fails the test.
    std::vector<Json> reportLines() {
        std::vector<Json> lines;
        std::ifstream in(dir_ / "report.jsonl");
        for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
        return lines;
    }
    /// Both faces of a colour scan, as frames (row 0 the first line).
    void scan(sim::Canvas &front, sim::Canvas &back) {
        // The order is mode, begin, fetch, end. Both canvases must already measure kWidth x
        // kLines, since rows are copied into them in place. The fatal checks require a void
        // function, which is why the images come back through references.
        const unsigned record[5] = {1, 16, 16, 16, 16};
        ASSERT_EQ(IO_SetScanModeK5(record), 0);
        ASSERT_EQ(IO_BeginScan(), 0);
        std::vector<unsigned char> up(RLX420_COLOUR_ROW_BYTES * kLines),
            down(RLX420_COLOUR_ROW_BYTES * kLines);
        // Asks for the whole frame in one block; the return value is the number of rows delivered,
        // and fewer is a failure.
        ASSERT_EQ(IO_GetImageBlockK5(up.data(), down.data(), kLines, 0), kLines);
        ASSERT_EQ(IO_EndScan(), 0);
        // Bottom-up rows: the first line scanned is the last row.
        for (int y = 0; y < kLines; ++y) {
            const std::size_t row =
                RLX420_COLOUR_ROW_BYTES * static_cast<std::size_t>(kLines - 1 - y);
            std::copy_n(up.data() + row, RLX420_COLOUR_ROW_BYTES, front.row(y));
            std::copy_n(down.data() + row, RLX420_COLOUR_ROW_BYTES, back.row(y));
        }
    }

    ScopedEnv cards_, feed_, seed_, report_;
};

/// Checks that the card's edges lie where the report says: two pixels outside each edge the
/// backdrop, two pixels inside the card. \p mirrored: the back frame, seen from below.
void expectEdgesAt(const sim::Canvas &frame, const Json &corners, bool mirrored) {
    // The mean of the corners lies inside the card and serves below to tell the inner side of an
    // edge from the outer.
    double cx = 0, cy = 0;
    for (int i = 0; i < 4; ++i) {
        cx += corners[i][0].get<double>() / 4;
        cy += corners[i][1].get<double>() / 4;
    }
    int checked = 0;
    for (int i = 0; i < 4; ++i) {
        const double x0 = corners[i][0], y0 = corners[i][1];
        // The index wraps, so the last edge runs from corner 3 back to corner 0.
        const double x1 = corners[(i + 1) % 4][0], y1 = corners[(i + 1) % 4][1];
        const double length = std::hypot(x1 - x0, y1 - y0);
        // The edge direction turned by a right angle and scaled to length 1, so that a factor of 2
        // means two pixels.
        double nx = -(y1 - y0) / length, ny = (x1 - x0) / length;
        // Point the normal into the card.
        if (nx * (cx - x0) + ny * (cy - y0) < 0) {
            // A negative dot product with the way to the centre means the normal points outwards.
            // Flipping it makes the check independent of whether the corners run clockwise or not.
            nx = -nx;
            ny = -ny;
        }
        // Samples at 0.1 to 0.9 of the edge stay clear of the corners, where the neighbouring edge
        // would decide what is seen.
        for (int k = 1; k < 10; ++k) {
            const double t = k / 10.0, px = x0 + t * (x1 - x0), py = y0 + t * (y1 - y0);
            for (const double side : {2.0, -2.0}) {
                const double qx = px + side * nx, qy = py + side * ny;
                // A card may lie closer than two pixels to the side of the channel, and then the
                // outer sample falls off the frame.
                if (qx < 0 || qy < 0 || qx >= kWidth || qy >= kLines) continue;
                int column = static_cast<int>(qx);
                // Seen from below, left and right change places while rows stay: column 6 becomes
                // 1281.
                if (mirrored) column = kWidth - 1 - column;
                // The retrieval replaces the front's colour pixel 661 by its neighbours' mean.
                if (!mirrored && column == 661) continue;
                const bool backdrop = backdropPixel(frame.row(static_cast<int>(qy)) + 3 * column);
                // Side -2 is outside and must be backdrop; side 2 is inside and must not be. The
                // two-pixel distance absorbs the rounding to whole pixels and the blending at a
                // skewed edge.
                EXPECT_EQ(backdrop, side < 0) << "edge " << i << " at (" << qx << ", " << qy << ")"
                                              << (mirrored ? " in the back frame" : "");
                ++checked;
            }
        }
    }
    // At most 4 x 9 x 2 = 72 samples are possible. The minimum keeps the check from passing with
    // most of them skipped.
    EXPECT_GT(checked, 40);
}

TEST_P(FedPile, EachCardLiesInBothFramesWhereTheReportSays) {
    const PileFeedCase &c = GetParam();
    std::vector<unsigned char> calib(RLX420_CALIB_BYTES);
    ASSERT_EQ(IO_GetCalibData(calib.data()), 0);
    sim::Canvas front(kWidth, kLines, {0, 0, 0}), back(kWidth, kLines, {0, 0, 0});
    std::vector<std::uint8_t> previousFront;
    // Without named designs the cards variable is a plain count, so "3" means three cards.
    const std::size_t cards = c.designs.empty() ? std::stoul(c.cards) : c.designs.size();
    for (std::size_t n = 1; n <= cards; ++n) {
        SCOPED_TRACE("card " + std::to_string(n));
        ASSERT_EQ(IO_StartSuckCard(), 0);
        ASSERT_TRUE(pollUntil(sim::CardPosition::Inside));
        // One line a card, written as it is drawn in.
        const std::vector<Json> lines = reportLines();
        // The file grows by one line a card, so the count also shows that no earlier line was lost
        // or doubled.
        ASSERT_EQ(lines.size(), n);
        const Json &fed = lines.back();
        SCOPED_TRACE(fed.dump());
        EXPECT_EQ(fed.at("card"), n);
        if (!c.designs.empty()) {
            EXPECT_EQ(fed.at("design"), c.designs[n - 1]);
        }
        EXPECT_EQ(fed.at("half_fed"), false);
        if (std::string(c.feed) == "straight") {
            EXPECT_EQ(fed.at("way"), "face-up-head-first");
            EXPECT_EQ(fed.at("angle_deg"), 0.0);
            EXPECT_EQ(fed.at("leading_line"), sim::kStraightLeadingLine);
            // Starts at the far side and takes the smallest x, so the result does not depend on
            // which corner is listed first.
            double left = kWidth;
            for (const auto &corner : fed.at("corners"))
                left = std::min(left, corner[0].get<double>());
            EXPECT_EQ(left, sim::kStraightLeft);
        }
        // The same record is there for tests in the process of the unit.
        const auto inProcess = unit().fedCards();
        ASSERT_EQ(inProcess.size(), n);
        // Compared as parsed JSON, so the order of keys and the spacing do not matter.
        EXPECT_EQ(Json::parse(sim::reportLine(inProcess.back())), fed);

        scan(front, back);
        expectEdgesAt(front, fed.at("corners"), false);
        expectEdgesAt(back, fed.at("corners"), true);
        // For the first card previousFront is still empty, so the comparison starts to tell
        // something with the second.
        EXPECT_FALSE(front.bytes() == previousFront) << "two cards of the pile give one image";
        previousFront = front.bytes();

        ASSERT_EQ(IO_EjectCard(), 0);
        // Drawn back in before the person takes it, the card is the same and not reported again.
        if (n == 1) {
            ASSERT_EQ(IO_StartSuckCard(), 0);
            // Asked at once, without polling as for the first draw: the card must be inside as
            // soon as the call returns.
            ASSERT_EQ(cardStatus(), static_cast<unsigned>(sim::CardPosition::Inside));
            EXPECT_EQ(reportLines().size(), 1u);
            // Out again, so the steps below find the first card where they find the others.
            ASSERT_EQ(IO_EjectCard(), 0);
        }
        // The pile moves on in two steps: the ejected card is taken, then the next one appears at
        // the slot. After the last card nothing follows, so waiting for the slot would fail.
        ASSERT_TRUE(pollUntil(sim::CardPosition::None));
        if (n < cards) {
            ASSERT_TRUE(pollUntil(sim::CardPosition::AtSlot));
        }
    }
    // Counted once more at the end, to catch a line added after the last card went out.
    EXPECT_EQ(reportLines().size(), cards);
}

// The list covers each design that has faces, a pile drawn from the seed, whose designs are not
// compared, and a straight feed without a seed.
INSTANTIATE_TEST_SUITE_P(
    Piles, FedPile,
    ::testing::Values(
        PileFeedCase{"NamedInOrder",
                     "id,portrait,small,id",
                     "random",
                     "7",
                     {"id", "portrait", "small", "id"}},
        PileFeedCase{"DarkAndBandedInOrder",
                     "bank,banded,idfra,licence",
                     "random",
                     "3",
                     {"bank", "banded", "idfra", "licence"}},
        PileFeedCase{"DrawnFromTheSeed", "3", "random", "11", {}},
        PileFeedCase{
            "Straight", "small,portrait,id", "straight", nullptr, {"small", "portrait", "id"}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rlx::test
