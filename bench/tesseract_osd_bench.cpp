// tesseract_osd_bench.cpp: Tesseract's orientation detection on the virtual unit's designs,
// each fed the four ways, against the card finder's own cues: how often it answers, how often
// rightly, and how long it takes a face.
#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "imaging/CardCues.h"
#include "imaging/CardEdges.h"
#include "imaging/PrintCues.h"
#include "sim/CardDesigns.h"
#include "sim/CardFeed.h"
#include "sim/FeedFrames.h"

namespace {

using rlx::sim::Design;
using rlx::sim::Way;

/// One face as it lies in its frame, straightened, gray at 300 dpi, and the clockwise quarter
/// turns that bring it upright (as the card finder's cues found them; the session's tests
/// hold those to where the unit put each card).
struct Face {
    rlx::imaging::SampledFace gray;
    int uprightTurns = 0;
};

std::vector<Face> facesOf(Design design) {
    std::vector<Face> faces;
    for (const Way way : {Way::FaceUpHeadFirst, Way::FaceUpTailFirst, Way::FaceDownHeadFirst,
                          Way::FaceDownTailFirst}) {
        const double angle = 0.5 * rlx::sim::maxSkewDeg(design);
        const auto extent = rlx::sim::extentInChannel(design);
        const double across =
            extent[0] * std::cos(angle * M_PI / 180) + extent[1] * std::sin(angle * M_PI / 180);
        const auto frames = rlx::sim::feedFrames(
            rlx::sim::placeCard(design, way, angle, (rlx::sim::kCardWidth - across) / 2, 60));
        std::vector<std::uint8_t> front, back;
        for (auto [canvas, out] :
             {std::pair{&frames->front, &front}, std::pair{&frames->back, &back}})
            for (int r = 0; r < rlx::sim::kCardLines; ++r)
                for (int c = 0; c < rlx::sim::kCardWidth; ++c) {
                    const auto *px = canvas->row(r) + 3 * c;
                    out->push_back(rlx::sim::luminance({px[0], px[1], px[2]}));
                }
        const rlx::imaging::FaceView f{front.data(), rlx::sim::kCardWidth, rlx::sim::kCardLines, 1};
        const rlx::imaging::FaceView b{back.data(), rlx::sim::kCardWidth, rlx::sim::kCardLines, 1};
        const auto location = rlx::imaging::locateCard(f, b, 600);
        const auto turn = rlx::imaging::findCardTurn(f, b, location, 600);
        if (turn.orientation != rlx::imaging::CardOrientation::Upright) continue;
        const int frontTurns = turn.facesSwapped ? (4 - turn.quarterTurns) % 4 : turn.quarterTurns;
        const auto &rect = location.rect;
        for (int side = 0; side < 2; ++side) {
            Face face;
            // The cues' sampler at 225 dpi, asked as for 450 dpi frames: 300 dpi from 600.
            rlx::imaging::sampleFace(side == 0 ? f : b,
                                     side == 0
                                         ? rlx::imaging::frontPlacement(rect)
                                         : rlx::imaging::backPlacement(rect, rlx::sim::kCardWidth),
                                     rect.width, rect.height, 450, false, face.gray);
            face.uprightTurns = side == 0 ? frontTurns : (4 - frontTurns) % 4;
            faces.push_back(std::move(face));
        }
    }
    return faces;
}

void BM_TesseractOsd(benchmark::State &state) {
    const auto design = static_cast<Design>(state.range(0));
    const std::vector<Face> faces = facesOf(design);
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "osd") != 0) {
        state.SkipWithError("no osd.traineddata");
        return;
    }
    api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    int answered = 0, rightClockwise = 0, rightAnticlockwise = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        answered = rightClockwise = rightAnticlockwise = 0;
        for (const Face &face : faces) {
            api.SetImage(face.gray.pixels.data(), face.gray.width, face.gray.height, 1,
                         face.gray.width);
            api.SetSourceResolution(300);
            int degrees = 0;
            float confidence = 0, scriptConfidence = 0;
            const char *script = nullptr;
            if (!api.DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence))
                continue;
            ++answered;
            const int quarters = (degrees / 90) % 4;
            if (quarters == face.uprightTurns) ++rightClockwise;
            if ((4 - quarters) % 4 == face.uprightTurns) ++rightAnticlockwise;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetLabel(std::string(rlx::sim::designName(design)));
    state.counters["faces"] = static_cast<double>(faces.size());
    state.counters["answered"] = answered;
    // Its degrees read as the face's clockwise turn, and as the turn the other way round.
    state.counters["right_cw"] = rightClockwise;
    state.counters["right_ccw"] = rightAnticlockwise;
    state.counters["ms_per_face"] =
        faces.empty() ? 0.0 : 1000.0 * seconds / static_cast<double>(faces.size());
}

void everyDesign(benchmark::internal::Benchmark *b) {
    for (const Design design : rlx::sim::kCardDesigns) b->Arg(static_cast<int>(design));
}

BENCHMARK(BM_TesseractOsd)
    ->ArgName("design")
    ->Apply(everyDesign)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
