// reading_bench.cpp: reading one card's data (the zone and the bar codes on both faces, at
// 600 dpi in colour) for each design of the virtual unit, on one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "reading/CardData.h"
#include "sim/CardContent.h"
#include "sim/CardDesigns.h"
#include "sim/RfidCards.h"

namespace {

using rlx::sim::Design;

std::vector<unsigned char> rgbOf(const rlx::sim::Canvas &canvas) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(canvas.width()) * canvas.height() * 3);
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const auto *bgr = canvas.row(y) + 3 * x;
            unsigned char *out = &rgb[(static_cast<std::size_t>(y) * canvas.width() + x) * 3];
            out[0] = bgr[2], out[1] = bgr[1], out[2] = bgr[0];
        }
    return rgb;
}

void readCard(benchmark::State &state, Design design) {
    const rlx::sim::DesignFaces &faces = *rlx::sim::designFaces(design);
    const auto front = rgbOf(faces.front), back = rgbOf(faces.back);
    rlx::reading::CardInput input;
    input.front =
        rlx::reading::FaceImage{front.data(), faces.front.width(), faces.front.height(), 3, 600};
    input.back =
        rlx::reading::FaceImage{back.data(), faces.back.width(), faces.back.height(), 3, 600};
    for (auto _ : state) {
        const rlx::reading::CardData data = rlx::reading::readCard(input);
        benchmark::DoNotOptimize(data.barcodes.size());
    }
}

/// The chip's record alone, as a person reads it, and its JSON: what a chip adds to a card.
void readChip(benchmark::State &state) {
    rlx::reading::CardInput input;
    input.chip = rlx::reading::ChipRead{0, true, rlx::sim::demoIdentityCard().data, "05-01-1-2-3",
                                        std::nullopt};
    for (auto _ : state) {
        const rlx::reading::CardData data = rlx::reading::readCard(input);
        benchmark::DoNotOptimize(rlx::reading::cardDataJson(data, false).size());
    }
}
BENCHMARK(readChip)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(readCard, id, Design::Id)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readCard, idfra, Design::IdFra)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readCard, licence, Design::Licence)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readCard, bank, Design::Bank)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readCard, portrait, Design::Portrait)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readCard, small, Design::Small)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readCard, banded, Design::Banded)->Unit(benchmark::kMillisecond);

}  // namespace
