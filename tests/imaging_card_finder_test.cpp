// imaging_card_finder_test.cpp: the card finder finds, straightens and turns fed cards of every
// kind and way in, and says so when a frame holds no whole card.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/CardFinder.h"
#include "support/CardFixture.h"
#include "support/PrintedCard.h"

namespace {

using rlx::imaging::CardFrames;
using rlx::imaging::CardLevel;
using rlx::imaging::CardOrientation;
using rlx::imaging::CardOutput;
using rlx::imaging::CardResult;
using rlx::imaging::CardStatus;
using rlx::imaging::extractCard;
using rlx::imaging::OrientationCue;
using rlx::test::CardPrint;
using rlx::test::Way;

constexpr double kId1WidthMm = 85.60, kId1HeightMm = 53.98;
constexpr double kCornerTolerancePx = 2.0;
constexpr double kAngleToleranceDeg = 0.1;

struct FeedCase {
    const char *name;
    CardPrint print;
    double widthMm, heightMm;  // in reading orientation
    int dpi, bytesPerPixel;
    Way way;
    double angleDeg;
    double offsetAcrossMm;  // of the card's centre from the channel's centre
    double leadingMm;       // backdrop above the card
    CardOrientation orientation;
    OrientationCue cue = OrientationCue::Stripe;
    /// The print tells the card's front from its back (a band); without, the front frame's
    /// face is taken for the front.
    bool faceKnown = true;
};

std::string caseName(const ::testing::TestParamInfo<FeedCase> &info) {
    return info.param.name;
}
void PrintTo(const FeedCase &c, std::ostream *os) {
    *os << c.name;
}

/// A fed card and what extractCard made of it.
struct FedRun {
    rlx::test::CardDesign design;
    rlx::test::FedCard fed;
    std::vector<std::uint8_t> front, back;
    CardResult result;
};

FedRun feedDesign(rlx::test::CardDesign design, const FeedCase &c, CardLevel level) {
    FedRun run;
    run.design = std::move(design);
    const double pxPerMm = c.dpi / 25.4;
    // Along the travel the card lies with its long side unless it is a portrait card.
    const bool landscape = run.design.width > run.design.height;
    const double along = landscape ? run.design.width : run.design.height;
    rlx::test::Placement placement;
    placement.centreX = rlx::test::frameWidth(c.dpi) / 2.0 + c.offsetAcrossMm * pxPerMm;
    placement.centreY = c.leadingMm * pxPerMm + along / 2;
    placement.angleDeg = c.angleDeg;
    placement.way = c.way;
    run.fed = rlx::test::feedCard(&run.design, placement, c.dpi, c.bytesPerPixel, 17);
    run.front.assign(run.fed.front.size(), 0);
    run.back.assign(run.fed.back.size(), 0);
    const CardFrames frames{run.fed.front.data(), run.fed.back.data(), run.fed.width,
                            run.fed.height,       c.bytesPerPixel,     c.dpi};
    run.result =
        extractCard(frames, level, CardOutput{run.front.data(), run.back.data(), run.front.size()});
    return run;
}

FedRun feedAndExtract(const FeedCase &c, CardLevel level) {
    return feedDesign(rlx::test::drawCard(c.print, c.widthMm, c.heightMm, c.dpi, c.bytesPerPixel),
                      c, level);
}

void expectLooksLike(const std::uint8_t *actual, const std::vector<std::uint8_t> &expected,
                     int width, int height, int bytesPerPixel, const char *face) {
    // Noise of +-3 and two interpolations (feed and straightening) at every print edge.
    const auto d =
        rlx::test::compareImages(actual, expected.data(), width, height, bytesPerPixel, 3, 60);
    EXPECT_LT(d.mean, 3.0) << face;
    EXPECT_LT(d.farShare, 0.002) << face;
}

class FedCards : public ::testing::TestWithParam<FeedCase> {};

/// Found where the feed put it, at its size, and turned (or not) as \p c expects.
void expectAsFed(const FeedCase &c, const FedRun &run) {
    const CardResult &r = run.result;
    for (const auto &corner : run.fed.frameCorners) {
        ASSERT_GT(corner.x, 0.0) << "the fixture's card must lie inside the frame";
        ASSERT_LT(corner.x, run.fed.width);
        ASSERT_GT(corner.y, 0.0);
        ASSERT_LT(corner.y, run.fed.height);
    }

    ASSERT_EQ(r.status, CardStatus::Found);
    EXPECT_NEAR(r.angleDeg, c.angleDeg, kAngleToleranceDeg);
    ASSERT_EQ(r.orientation, c.orientation);
    const bool upright = c.orientation == CardOrientation::Upright;
    EXPECT_EQ(r.cue, upright ? c.cue : OrientationCue::None);
    // Face down with nothing to tell the faces apart: both faces come out upright, the front
    // frame's (the card's back) as the front; the back's corners in its reading order are the
    // front's mirrored (turned over about its vertical axis).
    const bool asBack = upright && !c.faceKnown && run.fed.frontShowsBack;
    auto corners = upright ? run.fed.designCorners : run.fed.frameCorners;
    if (asBack) corners = {corners[1], corners[0], corners[3], corners[2]};
    for (std::size_t n = 0; n < 4; ++n) {
        EXPECT_NEAR(r.corners[n].x, corners[n].x, kCornerTolerancePx) << "corner " << n;
        EXPECT_NEAR(r.corners[n].y, corners[n].y, kCornerTolerancePx) << "corner " << n;
    }

    const int bpp = c.bytesPerPixel;
    EXPECT_EQ(r.outBytesPerPixel, bpp);
    if (upright) {
        EXPECT_EQ(r.facesSwapped, run.fed.frontShowsBack && !asBack);
        if (!asBack) {
            // Undo the feed's turn: the front frame's image turns back, the back frame's image
            // (turned the other way) turns forward.
            const int expectedTurns =
                run.fed.frontShowsBack ? run.fed.frameTurns : (4 - run.fed.frameTurns) % 4;
            EXPECT_EQ(r.quarterTurns, expectedTurns);
        }
        ASSERT_EQ(r.outWidth, run.design.width);
        ASSERT_EQ(r.outHeight, run.design.height);
        EXPECT_NEAR(r.widthMm, c.widthMm, 0.1);
        EXPECT_NEAR(r.heightMm, c.heightMm, 0.1);
        const auto &outFront = asBack ? run.design.back : run.design.front;
        const auto &outBack = asBack ? run.design.front : run.design.back;
        expectLooksLike(run.front.data(), outFront, r.outWidth, r.outHeight, bpp, "front");
        expectLooksLike(run.back.data(), outBack, r.outWidth, r.outHeight, bpp, "back");
    } else {
        // Left straight as the frames show it: each frame's face, turned as it went in.
        EXPECT_FALSE(r.facesSwapped);
        EXPECT_EQ(r.quarterTurns, 0);
        const int turns = run.fed.frameTurns;
        const bool sideways = turns % 2 == 1;
        ASSERT_EQ(r.outWidth, sideways ? run.design.height : run.design.width);
        ASSERT_EQ(r.outHeight, sideways ? run.design.width : run.design.height);
        const auto &seenFront = run.fed.frontShowsBack ? run.design.back : run.design.front;
        const auto &seenBack = run.fed.frontShowsBack ? run.design.front : run.design.back;
        expectLooksLike(
            run.front.data(),
            rlx::test::turnImage(seenFront, run.design.width, run.design.height, bpp, turns),
            r.outWidth, r.outHeight, bpp, "front");
        expectLooksLike(run.back.data(),
                        rlx::test::turnImage(seenBack, run.design.width, run.design.height, bpp,
                                             (4 - turns) % 4),
                        r.outWidth, r.outHeight, bpp, "back");
    }
}

TEST_P(FedCards, AreFoundToTwoPixelsAndATenthOfADegreeAndComeOutAsDesigned) {
    expectAsFed(GetParam(), feedAndExtract(GetParam(), CardLevel::Upright));
}

constexpr auto kBand = CardPrint::BandOnBack;
constexpr auto kUp = CardOrientation::Upright;
constexpr auto kUnknown = CardOrientation::Unknown;
constexpr auto kText = OrientationCue::Text;

INSTANTIATE_TEST_SUITE_P(
    CardFinder, FedCards,
    ::testing::Values(
        // ID-1 with a stripe band, the four ways in, skews up to what the channel allows.
        FeedCase{"IdColour600FaceUpHeadFirst", kBand, kId1WidthMm, kId1HeightMm, 600, 3,
                 Way::FaceUpHeadFirst, 0.21, 0.05, 4.0, kUp},
        FeedCase{"IdColour600FaceUpTailFirst", kBand, kId1WidthMm, kId1HeightMm, 600, 3,
                 Way::FaceUpTailFirst, -0.3, 0.0, 11.0, kUp},
        FeedCase{"IdColour600FaceDownHeadFirst", kBand, kId1WidthMm, kId1HeightMm, 600, 3,
                 Way::FaceDownHeadFirst, 0.05, 0.0, 0.8, kUp},
        FeedCase{"IdColour600FaceDownTailFirst", kBand, kId1WidthMm, kId1HeightMm, 600, 3,
                 Way::FaceDownTailFirst, -0.12, -0.1, 6.5, kUp},
        FeedCase{"IdGray600FaceUpHeadFirst", kBand, kId1WidthMm, kId1HeightMm, 600, 1,
                 Way::FaceUpHeadFirst, -0.25, 0.0, 2.0, kUp},
        FeedCase{"IdGray600FaceDownTailFirst", kBand, kId1WidthMm, kId1HeightMm, 600, 1,
                 Way::FaceDownTailFirst, 0.3, 0.0, 9.0, kUp},
        FeedCase{"IdColour300FaceUpTailFirst", kBand, kId1WidthMm, kId1HeightMm, 300, 3,
                 Way::FaceUpTailFirst, 0.18, 0.0, 3.0, kUp},
        FeedCase{"IdGray300FaceDownHeadFirst", kBand, kId1WidthMm, kId1HeightMm, 300, 1,
                 Way::FaceDownHeadFirst, -0.28, 0.0, 5.0, kUp},
        FeedCase{"IdColour300FaceDownTailFirstStraight", kBand, kId1WidthMm, kId1HeightMm, 300, 3,
                 Way::FaceDownTailFirst, 0.0, 0.0, 1.0, kUp},
        // A smaller card skews more and sits off the channel's centre.
        FeedCase{"SmallColour600FaceUpHeadFirst", kBand, 80.0, 50.0, 600, 3, Way::FaceUpHeadFirst,
                 2.0, -0.5, 8.0, kUp},
        FeedCase{"SmallGray300FaceDownHeadFirst", kBand, 80.0, 50.0, 300, 1, Way::FaceDownHeadFirst,
                 -1.5, 0.8, 4.0, kUp},
        // Print dark on both faces at stretches of the edge and at a corner.
        FeedCase{"DarkPrintAtTheEdges", CardPrint::DarkEdges, kId1WidthMm, kId1HeightMm, 600, 3,
                 Way::FaceUpTailFirst, 0.22, 0.0, 5.0, kUp},
        FeedCase{"DarkPrintAtTheEdgesGray300", CardPrint::DarkEdges, kId1WidthMm, kId1HeightMm, 300,
                 1, Way::FaceDownHeadFirst, -0.15, 0.0, 5.0, kUp},
        // A dark ground (a bank card's) and a dark band from edge to edge: found all the same.
        FeedCase{"DarkCardColour600", CardPrint::DarkGround, kId1WidthMm, kId1HeightMm, 600, 3,
                 Way::FaceDownTailFirst, 0.25, 0.0, 4.0, kUp},
        FeedCase{"DarkCardGray300", CardPrint::DarkGround, kId1WidthMm, kId1HeightMm, 300, 1,
                 Way::FaceUpHeadFirst, -0.3, 0.0, 6.0, kUp},
        FeedCase{"DarkBandGray600", CardPrint::DarkBand, kId1WidthMm, kId1HeightMm, 600, 1,
                 Way::FaceUpTailFirst, 0.2, 0.0, 3.0, kUp, kText, false},
        FeedCase{"DarkBandColour300", CardPrint::DarkBand, kId1WidthMm, kId1HeightMm, 300, 3,
                 Way::FaceDownHeadFirst, -0.25, 0.0, 7.0, kUp, kText, false},
        // Against one of the channel's walls: the edge on the frame's border is no cut.
        FeedCase{"AgainstTheLeftWallColour600", kBand, kId1WidthMm, kId1HeightMm, 600, 3,
                 Way::FaceDownTailFirst, 0.0, -0.265, 5.0, kUp},
        FeedCase{"DarkCardAgainstTheRightWallGray600", CardPrint::DarkGround, kId1WidthMm,
                 kId1HeightMm, 600, 1, Way::FaceUpHeadFirst, 0.0, 0.265, 4.0, kUp},
        FeedCase{"DarkCardAgainstTheLeftWallGray300", CardPrint::DarkGround, kId1WidthMm,
                 kId1HeightMm, 300, 1, Way::FaceDownTailFirst, 0.0, -0.25, 6.0, kUp},
        // No band, or bands on both faces: the text's letters and lines tell the way up.
        FeedCase{"NoBandReadsByItsText", CardPrint::NoBand, kId1WidthMm, kId1HeightMm, 600, 3,
                 Way::FaceUpTailFirst, 0.15, 0.0, 3.0, kUp, kText, false},
        FeedCase{"NoBandGray300FaceDownHeadFirst", CardPrint::NoBand, kId1WidthMm, kId1HeightMm,
                 300, 1, Way::FaceDownHeadFirst, 0.28, 0.0, 3.0, kUp, kText, false},
        FeedCase{"BandsOnBothFacesReadByTheirText", CardPrint::BandBothFaces, kId1WidthMm,
                 kId1HeightMm, 600, 1, Way::FaceDownHeadFirst, -0.2, 0.0, 3.0, kUp, kText, false},
        // Nothing printed, or faces whose text cannot both read upright: no way up to trust.
        FeedCase{"BlankCardIsUnknown", CardPrint::Blank, kId1WidthMm, kId1HeightMm, 600, 3,
                 Way::FaceUpTailFirst, 0.2, 0.0, 3.0, kUnknown},
        FeedCase{"FacesThatDisagreeAreUnknown", CardPrint::FacesDisagree, kId1WidthMm, kId1HeightMm,
                 300, 1, Way::FaceDownHeadFirst, -0.2, 0.0, 3.0, kUnknown},
        FeedCase{"TextAcrossTheBandIsUnknown", CardPrint::BandCrossText, kId1WidthMm, kId1HeightMm,
                 600, 3, Way::FaceUpHeadFirst, 0.1, 0.0, 3.0, kUnknown},
        FeedCase{"PortraitReadsByItsText", CardPrint::Portrait, kId1HeightMm, kId1WidthMm, 600, 3,
                 Way::FaceUpTailFirst, 0.1, 0.0, 5.0, kUp, kText, false},
        FeedCase{"PortraitColour600FaceDownTailFirst", CardPrint::Portrait, kId1HeightMm,
                 kId1WidthMm, 600, 3, Way::FaceDownTailFirst, 0.3, 0.0, 5.0, kUp, kText, false},
        FeedCase{"PortraitGray300FaceDownHeadFirst", CardPrint::Portrait, kId1HeightMm, kId1WidthMm,
                 300, 1, Way::FaceDownHeadFirst, -0.2, 0.0, 5.0, kUp, kText, false},
        FeedCase{"PortraitGray600FaceUpHeadFirst", CardPrint::Portrait, kId1HeightMm, kId1WidthMm,
                 600, 1, Way::FaceUpHeadFirst, -0.3, 0.0, 5.0, kUp, kText, false}),
    caseName);

struct PrintedCase {
    const char *name;
    rlx::test::PrintedKind kind;
    int dpi, bytesPerPixel;
    Way way;
    double angleDeg;
    OrientationCue cue;
    bool faceKnown;
};
void PrintTo(const PrintedCase &c, std::ostream *os) {
    *os << c.name;
}

class PrintedCards : public ::testing::TestWithParam<PrintedCase> {};

// Cards printed as real ones are: each turned upright by the cue it carries.
TEST_P(PrintedCards, AreTurnedUprightByWhatIsPrintedOnThem) {
    const PrintedCase &p = GetParam();
    auto design = rlx::test::drawPrintedCard(p.kind, p.dpi, p.bytesPerPixel);
    const double pxPerMm = p.dpi / 25.4;
    const FeedCase c{p.name,
                     CardPrint::NoBand,
                     design.width / pxPerMm,
                     design.height / pxPerMm,
                     p.dpi,
                     p.bytesPerPixel,
                     p.way,
                     p.angleDeg,
                     0.0,
                     4.0,
                     CardOrientation::Upright,
                     p.cue,
                     p.faceKnown};
    expectAsFed(c, feedDesign(std::move(design), c, CardLevel::Upright));
}

using rlx::test::PrintedKind;
constexpr auto kMrz = OrientationCue::Mrz;
constexpr auto kCode = OrientationCue::Barcode;
constexpr auto kWords = OrientationCue::Text;

INSTANTIATE_TEST_SUITE_P(
    CardFinder, PrintedCards,
    ::testing::Values(
        // Mixed-case words: their letters sit on the baseline.
        PrintedCase{"MixedTextColour600FaceUpHeadFirst", PrintedKind::MixedText, 600, 3,
                    Way::FaceUpHeadFirst, 0.2, kWords, false},
        PrintedCase{"MixedTextGray300FaceUpTailFirst", PrintedKind::MixedText, 300, 1,
                    Way::FaceUpTailFirst, -0.25, kWords, false},
        PrintedCase{"MixedTextGray600FaceDownHeadFirst", PrintedKind::MixedText, 600, 1,
                    Way::FaceDownHeadFirst, 0.1, kWords, false},
        PrintedCase{"MixedTextColour300FaceDownTailFirst", PrintedKind::MixedText, 300, 3,
                    Way::FaceDownTailFirst, -0.3, kWords, false},
        // Capitals alone: the lines' flush left ends.
        PrintedCase{"CapitalsColour600FaceUpTailFirst", PrintedKind::CapitalsOnly, 600, 3,
                    Way::FaceUpTailFirst, 0.3, kWords, false},
        PrintedCase{"CapitalsGray300FaceDownHeadFirst", PrintedKind::CapitalsOnly, 300, 1,
                    Way::FaceDownHeadFirst, -0.2, kWords, false},
        // A three-line zone on the back: the back's bottom, and the back.
        PrintedCase{"IdentityZoneColour600FaceUpHeadFirst", PrintedKind::IdentityZone, 600, 3,
                    Way::FaceUpHeadFirst, -0.2, kMrz, true},
        PrintedCase{"IdentityZoneGray600FaceDownTailFirst", PrintedKind::IdentityZone, 600, 1,
                    Way::FaceDownTailFirst, 0.3, kMrz, true},
        PrintedCase{"IdentityZoneColour300FaceDownHeadFirst", PrintedKind::IdentityZone, 300, 3,
                    Way::FaceDownHeadFirst, 0.15, kMrz, true},
        PrintedCase{"IdentityZoneGray300FaceUpTailFirst", PrintedKind::IdentityZone, 300, 1,
                    Way::FaceUpTailFirst, -0.3, kMrz, true},
        // A two-line zone on the front.
        PrintedCase{"FrenchZoneColour600FaceDownHeadFirst", PrintedKind::FrenchZone, 600, 3,
                    Way::FaceDownHeadFirst, 0.25, kMrz, true},
        PrintedCase{"FrenchZoneGray300FaceUpTailFirst", PrintedKind::FrenchZone, 300, 1,
                    Way::FaceUpTailFirst, -0.1, kMrz, true},
        // A PDF417 on the back.
        PrintedCase{"LicenceColour600FaceDownTailFirst", PrintedKind::Licence, 600, 3,
                    Way::FaceDownTailFirst, -0.2, kCode, true},
        PrintedCase{"LicenceGray300FaceUpHeadFirst", PrintedKind::Licence, 300, 1,
                    Way::FaceUpHeadFirst, 0.3, kCode, true},
        // A portrait card whose back carries a QR code (its only one) and little else.
        PrintedCase{"TransitQrColour600FaceUpTailFirst", PrintedKind::TransitQr, 600, 3,
                    Way::FaceUpTailFirst, 0.2, kCode, true},
        PrintedCase{"TransitQrGray300FaceDownHeadFirst", PrintedKind::TransitQr, 300, 1,
                    Way::FaceDownHeadFirst, -0.3, kCode, true}),
    [](const ::testing::TestParamInfo<PrintedCase> &info) { return std::string(info.param.name); });

}  // namespace
