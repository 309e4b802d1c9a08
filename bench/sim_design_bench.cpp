// sim_design_bench.cpp: what the virtual unit's cards cost it: drawing a design once (its text
// through FreeType, its codes through zxing-cpp's writer), and the frames of a fed card, which a
// paced unit draws ahead on threads of its own within its motor's time.
#include <benchmark/benchmark.h>

#include "sim/CardFeed.h"
#include "sim/DesignDrawings.h"
#include "sim/FeedFrames.h"

namespace {

using rlx::sim::Design;

void designArgs(benchmark::internal::Benchmark *b) {
    for (const Design design : rlx::sim::kCardDesigns) b->Arg(static_cast<int>(design));
}

/// A design drawn from its content, both faces: what its first use in a process costs.
void BM_DrawDesign(benchmark::State &state) {
    const auto design = static_cast<Design>(state.range(0));
    const rlx::sim::CardContent &content = *rlx::sim::designContent(design);
    state.SetLabel(std::string(rlx::sim::designName(design)));
    for (auto _ : state) benchmark::DoNotOptimize(rlx::sim::drawDesign(design, content));
}
BENCHMARK(BM_DrawDesign)->Apply(designArgs)->Unit(benchmark::kMillisecond);

/// Both frames of a skewed card over the backdrop, its design already drawn.
void BM_FeedFrames(benchmark::State &state) {
    const auto design = static_cast<Design>(state.range(0));
    const auto card = rlx::sim::placeCard(design, rlx::sim::Way::FaceDownTailFirst,
                                          0.5 * rlx::sim::maxSkewDeg(design), 6, 100);
    benchmark::DoNotOptimize(card.faces());
    state.SetLabel(std::string(rlx::sim::designName(design)));
    for (auto _ : state) benchmark::DoNotOptimize(rlx::sim::feedFrames(card));
}
BENCHMARK(BM_FeedFrames)->Apply(designArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
