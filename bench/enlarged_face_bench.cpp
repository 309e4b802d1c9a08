// enlarged_face_bench.cpp: a coarse face read as the reader enlarges it to 600 dpi: the
// identity card's back saved at 150 dpi, alone and lying in a photo as large as the reader
// enlarges to 600 (its 16 Mi pixel bound), on one core. The resident peak is printed after the
// largest, which is what an enlarged face costs a host.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "reading/CardData.h"
#include "sim/CardDesigns.h"

namespace {

constexpr int kCoarseDpi = 150;
constexpr int kShrink = 600 / kCoarseDpi;

/// The design's 600 dpi back in gray, averaged down to kCoarseDpi.
struct CoarseFace {
    int width = 0, height = 0;
    std::vector<unsigned char> gray;
};

CoarseFace coarseBack() {
    const rlx::sim::Canvas &back = rlx::sim::designFaces(rlx::sim::Design::Id)->back;
    CoarseFace face;
    face.width = back.width() / kShrink;
    face.height = back.height() / kShrink;
    face.gray.resize(static_cast<std::size_t>(face.width) * face.height);
    for (int y = 0; y < face.height; ++y)
        for (int x = 0; x < face.width; ++x) {
            int sum = 0;
            for (int dy = 0; dy < kShrink; ++dy)
                for (int dx = 0; dx < kShrink; ++dx) {
                    const unsigned char *p = back.row(y * kShrink + dy) + 3 * (x * kShrink + dx);
                    sum += (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
                }
            face.gray[static_cast<std::size_t>(y) * face.width + x] =
                static_cast<unsigned char>(sum / (kShrink * kShrink));
        }
    return face;
}

/// \p card in the middle of a frame of \p width x \p height of a mid-gray table.
std::vector<unsigned char> inFrame(const CoarseFace &card, int width, int height) {
    std::vector<unsigned char> frame(static_cast<std::size_t>(width) * height, 90);
    const int left = (width - card.width) / 2, top = (height - card.height) / 2;
    for (int y = 0; y < card.height; ++y)
        std::copy_n(&card.gray[static_cast<std::size_t>(y) * card.width], card.width,
                    &frame[static_cast<std::size_t>(top + y) * width + left]);
    return frame;
}

void readCoarse(benchmark::State &state, int width, int height) {
    const CoarseFace card = coarseBack();
    const std::vector<unsigned char> frame = width > 0 ? inFrame(card, width, height) : card.gray;
    if (width <= 0) width = card.width, height = card.height;
    rlx::reading::CardInput input;
    input.back = rlx::reading::FaceImage{frame.data(), width, height, 1, kCoarseDpi};
    bool read = false;
    for (auto _ : state) {
        const rlx::reading::CardData data = rlx::reading::readCard(input);
        read = data.zone.has_value() && data.zone->valid;
        benchmark::DoNotOptimize(data.barcodes.size());
    }
    const double enlarged = static_cast<double>(width) * height * kShrink * kShrink;
    state.counters["enlarged_Mpx"] = enlarged / 1e6;
    state.counters["zone_valid"] = read ? 1 : 0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

// The card alone, and in the largest frame the reader still enlarges fourfold: 4 x 1020
// squared is just under 16 Mi pixels.
BENCHMARK_CAPTURE(readCoarse, card_150dpi, 0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readCoarse, photo_150dpi_to_16Mi, 1020, 1020)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
