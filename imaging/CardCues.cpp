// CardCues.cpp: the stripe band and the text lines, and the turn they call for.
#include "imaging/CardCues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "imaging/PrintCues.h"
#include "platform/Aside.h"

namespace rlx::imaging {
namespace {

// The band lies 5.0 to 15.5 mm in; sampling keeps clear of both of its edges, which skew,
// a slightly off measurement and interpolation blur.
constexpr double kBandInnerMm = 6.0;
constexpr double kBandOuterMm = 14.5;
// The card's ends are left out: rounded corners and the edge blur.
constexpr double kEndMarginMm = 4.0;
// A band is dark on nearly all of its length and without print on it.
constexpr double kBandDarkFraction = 0.92;
// Text tiles: 8 mm squares of 0.25 mm cells, small enough to hold a few lines of one field.
constexpr double kCellMm = 0.25;
constexpr int kTileCells = 32;
constexpr double kTileMarginMm = 3.0;
// A tile votes when one profile varies this many times more than the other.
constexpr double kTileVoteRatio = 2.0;
// And the face's vote is taken when it has this many votes and this majority.
constexpr int kMinVotes = 4;
constexpr int kVoteMajority = 3;

struct Sampler {
    const FaceView &face;
    const FacePlacement &p;

    /// Lightness at card position (i, j) in pixels, nearest pixel, clamped into the frame.
    int at(double i, double j) const {
        const double x = p.origin.x + i * p.across.x + j * p.along.x;
        const double y = p.origin.y + i * p.across.y + j * p.along.y;
        const int xi = std::clamp(static_cast<int>(std::floor(x)), 0, face.width - 1);
        const int yi = std::clamp(static_cast<int>(std::floor(y)), 0, face.height - 1);
        return face.lightness(xi, yi);
    }
};

bool bandAt(const Sampler &sampler, double fromI, double toI, double height, double pxPerMm,
            int darkBelow, int spreadLimit) {
    const double stepI = 0.5 * pxPerMm, stepJ = 1.0 * pxPerMm;
    int samples = 0, dark = 0;
    double sum = 0, sumSquares = 0;
    for (double j = kEndMarginMm * pxPerMm; j < height - kEndMarginMm * pxPerMm; j += stepJ)
        for (double i = fromI; i <= toI; i += stepI) {
            const int v = sampler.at(i, j);
            ++samples;
            if (v < darkBelow) ++dark;
            sum += v;
            sumSquares += static_cast<double>(v) * v;
        }
    if (samples == 0) return false;
    const double mean = sum / samples;
    const double spread = std::sqrt(std::max(0.0, sumSquares / samples - mean * mean));
    return dark >= kBandDarkFraction * samples && spread <= spreadLimit;
}

}  // namespace

BandSide findStripeBand(const FaceView &face, const FacePlacement &placement, double width,
                        double height, int dpi, const CardLocation &levels) {
    const double pxPerMm = dpi / kMmPerInch;
    const Sampler sampler{face, placement};
    const int range = levels.groundLevel - levels.backdropLevel;
    // Near black: a stripe is far darker than any coloured print of the ground, and than the
    // face's own ground, which on a bank card is itself dark.
    std::array<int, 256> histogram{};
    int samples = 0;
    for (double j = 0.5 * pxPerMm; j < height; j += pxPerMm)
        for (double i = 0.5 * pxPerMm; i < width; i += pxPerMm) {
            ++histogram[static_cast<std::size_t>(sampler.at(i, j))];
            ++samples;
        }
    int median = 0;
    for (int seen = 0; median < 255; ++median) {
        seen += histogram[static_cast<std::size_t>(median)];
        if (2 * seen > samples) break;
    }
    const int belowGround = median - std::max(20, (median - levels.backdropLevel) / 3);
    const int darkBelow = std::min(levels.backdropLevel + range * 35 / 100, belowGround);
    const int spreadLimit = std::max(12, range / 10);
    const bool left = bandAt(sampler, kBandInnerMm * pxPerMm, kBandOuterMm * pxPerMm, height,
                             pxPerMm, darkBelow, spreadLimit);
    const bool right =
        bandAt(sampler, width - kBandOuterMm * pxPerMm, width - kBandInnerMm * pxPerMm, height,
               pxPerMm, darkBelow, spreadLimit);
    if (left && right) return BandSide::Both;
    if (left) return BandSide::Left;
    if (right) return BandSide::Right;
    return BandSide::None;
}

TextAxis findTextAxis(const FaceView &face, const FacePlacement &placement, double width,
                      double height, int dpi, const CardLocation &levels) {
    const double pxPerMm = dpi / kMmPerInch;
    const Sampler sampler{face, placement};
    const double cellPx = kCellMm * pxPerMm, marginPx = kTileMarginMm * pxPerMm;
    const int cellsI = static_cast<int>((width - 2 * marginPx) / cellPx);
    const int cellsJ = static_cast<int>((height - 2 * marginPx) / cellPx);
    if (cellsI < kTileCells || cellsJ < kTileCells) return TextAxis::Unclear;

    // Ink: how much darker than the ground a cell is.
    std::vector<std::uint8_t> ink(static_cast<std::size_t>(cellsI) * cellsJ);
    for (int j = 0; j < cellsJ; ++j)
        for (int i = 0; i < cellsI; ++i) {
            const int v = sampler.at(marginPx + (i + 0.5) * cellPx, marginPx + (j + 0.5) * cellPx);
            ink[static_cast<std::size_t>(j) * cellsI + i] =
                static_cast<std::uint8_t>(std::clamp(levels.groundLevel - v, 0, 255));
        }

    int across = 0, along = 0;
    std::vector<double> rows(kTileCells), columns(kTileCells);
    std::vector<int> rowMarks(kTileCells), columnMarks(kTileCells);
    // A cell is marked when it is clearly print, a third of the way from ground to backdrop.
    const int markedInk = std::max(16, (levels.groundLevel - levels.backdropLevel) / 3);
    for (int tj = 0; tj + kTileCells <= cellsJ; tj += kTileCells)
        for (int ti = 0; ti + kTileCells <= cellsI; ti += kTileCells) {
            std::fill(rows.begin(), rows.end(), 0.0);
            std::fill(columns.begin(), columns.end(), 0.0);
            std::fill(rowMarks.begin(), rowMarks.end(), 0);
            std::fill(columnMarks.begin(), columnMarks.end(), 0);
            double total = 0;
            for (int j = 0; j < kTileCells; ++j)
                for (int i = 0; i < kTileCells; ++i) {
                    const int v = ink[static_cast<std::size_t>(tj + j) * cellsI + ti + i];
                    rows[static_cast<std::size_t>(j)] += v;
                    columns[static_cast<std::size_t>(i)] += v;
                    total += v;
                    if (v >= markedInk) {
                        ++rowMarks[static_cast<std::size_t>(j)];
                        ++columnMarks[static_cast<std::size_t>(i)];
                    }
                }
            // Blank tiles say nothing; mostly inked ones (a photo, a band) are not text.
            const double coverage = total / (kTileCells * kTileCells * 255.0);
            if (coverage < 0.02 || coverage > 0.4) continue;
            // Nor are tiles crossed by an unbroken line: a barcode's bars, the edge of a band,
            // a photo or a header. Printed text breaks between letters.
            const int unbroken = kTileCells * 7 / 8;
            if (*std::max_element(rowMarks.begin(), rowMarks.end()) >= unbroken ||
                *std::max_element(columnMarks.begin(), columnMarks.end()) >= unbroken)
                continue;
            auto variance = [](const std::vector<double> &profile) {
                double mean = 0, squares = 0;
                for (double v : profile) mean += v;
                mean /= static_cast<double>(profile.size());
                for (double v : profile) squares += (v - mean) * (v - mean);
                return squares / static_cast<double>(profile.size());
            };
            const double rowVariance = variance(rows), columnVariance = variance(columns);
            if (rowVariance > kTileVoteRatio * columnVariance)
                ++across;
            else if (columnVariance > kTileVoteRatio * rowVariance)
                ++along;
        }
    if (across >= kMinVotes && across >= kVoteMajority * along) return TextAxis::Across;
    if (along >= kMinVotes && along >= kVoteMajority * across) return TextAxis::Along;
    return TextAxis::Unclear;
}

namespace {

// How far each cue is trusted: a band is a norm's fixed place, a zone nearly so, a decoded
// symbol reads one way only; text is many small votes, each weak, so its total is capped.
constexpr double kBandWeight = 100;
constexpr double kZoneWeight = 20;     // per line of the zone
constexpr double kBarcodeWeight = 15;  // per symbol
constexpr double kTextCap = 12;
// The card's way is taken when no other way has this share of its votes.
constexpr double kRivalShare = 0.6;

/// One face's votes, already as turns of the front frame's image: a face in the back frame
/// lies turned the other way.
struct Ballot {
    double weights[4][5] = {};  // [front turn][cue]

    void add(int turns, OrientationCue cue, double weight, bool inBackFrame) {
        if (weight <= 0) return;
        const int front = inBackFrame ? (4 - turns) % 4 : turns;
        weights[front][static_cast<int>(cue)] += weight;
    }
    double total(int turns) const {
        double sum = 0;
        for (double w : weights[turns]) sum += w;
        return sum;
    }
};

/// Which face the print says is the card's back: 1 for the front frame's, 2 for the back
/// frame's, 0 when it does not say.
int backByPrint(const PrintVotes (&print)[2], const BarcodeVotes (&codes)[2],
                const bool (&portrait)[2]) {
    // A three-line zone is on an identity card's back, a two-line one on the front; but the
    // holder's portrait is on the face that identifies them whatever else that face carries (a
    // US permanent resident card prints its three-line zone beside it). Only a portrait at the
    // face's left counts, where identity documents put it: a crest or a second, small image
    // elsewhere is none.
    for (int face = 0; face < 2; ++face)
        if (print[face].mrzLines == 3 && print[1 - face].mrzLines != 3)
            return portrait[face] && !portrait[1 - face] ? 2 - face : face + 1;
    for (int face = 0; face < 2; ++face)
        if (print[face].mrzLines == 2 && print[1 - face].mrzLines == 0) return 2 - face;
    // A PDF417 is known by its shape as well as by its payload: a licence's may be too worn or
    // too coarsely scanned to decode.
    const auto stacked = [&](int face) { return codes[face].stacked || print[face].stackedSymbol; };
    for (int face = 0; face < 2; ++face)
        if (stacked(face) && !stacked(1 - face)) return face + 1;
    // Passes, memberships and transit cards carry their one barcode on the back.
    for (int face = 0; face < 2; ++face)
        if (codes[face].symbols > 0 && codes[1 - face].symbols == 0) return face + 1;
    return 0;
}

}  // namespace

CardTurn findCardTurn(const FaceView &front, const FaceView &back, const CardLocation &location,
                      int dpi) {
    CardTurn turn;
    const CardRect &r = location.rect;
    const FacePlacement frontView = frontPlacement(r);
    const FacePlacement backView = backPlacement(r, front.width);
    const BandSide onFront = findStripeBand(front, frontView, r.width, r.height, dpi, location);
    const BandSide onBack = findStripeBand(back, backView, r.width, r.height, dpi, location);

    Ballot ballot;
    // Exactly one band, on one side of one face; the band runs along the card's length and is
    // its back's top, so that face reads landscape with its top at the band's side.
    int bandFace = 0;  // 1 front frame, 2 back frame
    if (onFront == BandSide::None && (onBack == BandSide::Left || onBack == BandSide::Right)) {
        bandFace = 2;
        ballot.add(onBack == BandSide::Left ? 1 : 3, OrientationCue::Stripe, kBandWeight, true);
    } else if (onBack == BandSide::None &&
               (onFront == BandSide::Left || onFront == BandSide::Right)) {
        bandFace = 1;
        ballot.add(onFront == BandSide::Left ? 1 : 3, OrientationCue::Stripe, kBandWeight, false);
    }
    // Text read in landscape runs along the travel; lines clearly across the frame on either
    // face contradict the band.
    if (bandFace != 0 &&
        (findTextAxis(front, frontView, r.width, r.height, dpi, location) == TextAxis::Across ||
         findTextAxis(back, backView, r.width, r.height, dpi, location) == TextAxis::Across))
        return turn;

    PrintVotes print[2];
    BarcodeVotes codes[2];
    double portraitSeen[2] = {-1, -1};
    // Sampled with its long side across, so that codes printed along the card lie as zxing-cpp
    // reads them first; the sample is a quarter turn on from the face as it lies.
    const bool turned = r.height > r.width;
    const int sampledTurn = turned ? 1 : 0;
    const auto readFace = [&](int face) {
        const bool inBack = face == 1;
        SampledFace gray;
        sampleFace(inBack ? back : front, inBack ? backView : frontView, r.width, r.height, dpi,
                   turned, gray);
        codes[face] = barcodeVotes(gray);
        portraitSeen[face] = portraitAt(gray);
        print[face] = readPrint(gray);
    };
    // The faces are read side by side: most of a card's way-up decision is this reading, and the
    // card waits on it before it reaches its host.
    {
        auto backRead = platform::runAside([&] { readFace(1); });
        readFace(0);
        backRead.get();
    }
    for (int face = 0; face < 2; ++face) {
        const bool inBack = face == 1;
        const PrintVotes &p = print[face];
        for (int t = 0; t < 4; ++t) {
            const int asLies = (t + sampledTurn) % 4;
            ballot.add(asLies, OrientationCue::Mrz, kZoneWeight * p.mrz[t], inBack);
            ballot.add(asLies, OrientationCue::Text, std::min(kTextCap, p.text[t]), inBack);
            // A symbol printed across the face's text lines is turned on the card: it says
            // nothing of the card's way up.
            if (p.textAxis >= 0 && t % 2 != p.textAxis % 2) continue;
            ballot.add(asLies, OrientationCue::Barcode, kBarcodeWeight * codes[face].turns[t],
                       inBack);
            // A PDF417 decoded has said its way already; one known by its shape alone says it here.
            if (!codes[face].stacked)
                ballot.add(asLies, OrientationCue::Barcode, kBarcodeWeight * p.stacked[t], inBack);
        }
    }

    int best = 0;
    for (int t = 1; t < 4; ++t)
        if (ballot.total(t) > ballot.total(best)) best = t;
    const double bestTotal = ballot.total(best);
    if (bestTotal <= 0) return turn;
    for (int t = 0; t < 4; ++t)
        if (t != best && ballot.total(t) >= kRivalShare * bestTotal) return turn;

    // The cue that gave the winning way most of its votes names the decision.
    int cue = 0;
    for (int c = 1; c < 5; ++c)
        if (ballot.weights[best][c] > ballot.weights[best][cue]) cue = c;

    // A portrait where the way found puts the face's left: a landscape face sampled upright or
    // half turned; of a face sampled a quarter from its way up, its place is not weighed.
    bool portrait[2] = {false, false};
    for (int face = 0; face < 2; ++face) {
        if (portraitSeen[face] < 0) continue;
        const int own = face == 1 ? (4 - best) % 4 : best;
        const int sampled = (own - sampledTurn + 4) % 4;
        portrait[face] = sampled == 0   ? portraitSeen[face] < 0.5
                         : sampled == 2 ? portraitSeen[face] > 0.5
                                        : true;
    }
    const int back_ = bandFace != 0 ? bandFace : backByPrint(print, codes, portrait);
    turn.orientation = CardOrientation::Upright;
    turn.cue = static_cast<OrientationCue>(cue);
    // The output front is the front frame's face unless that face is the card's back; the back
    // frame's image takes the opposite turn of the front frame's.
    turn.facesSwapped = back_ == 1;
    turn.quarterTurns = turn.facesSwapped ? (4 - best) % 4 : best;
    return turn;
}

}  // namespace rlx::imaging
