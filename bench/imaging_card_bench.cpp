// imaging_card_bench.cpp: finding, cropping, straightening and turning one card against its wire
// time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "imaging/CardFinder.h"
#include "rlx420.h"
#include "support/CardFixture.h"

namespace {

// A colour card at 600 dpi: 2 faces x 1288 x 2344 x 3 bytes, about 18.1 MB, which USB 2.0
// carries in about 0.45 s; the card's processing is measured against that.
constexpr double kColourCardWireSeconds = 0.45;

// Heap use of the code under measurement: every allocation counts while tracking is on, and
// the peak above the level at the start is the working memory the call needed.
std::atomic<bool> tracking{false};
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void noteAllocation(std::int64_t bytes) {
    const std::int64_t now = liveBytes.fetch_add(bytes) + bytes;
    std::int64_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// Each block carries its size in front, so that delete can count it off.
void *operator new(std::size_t size) {
    auto *block = static_cast<std::size_t *>(std::malloc(size + sizeof(std::max_align_t)));
    if (block == nullptr) throw std::bad_alloc();
    *block = size;
    if (tracking.load(std::memory_order_relaxed)) noteAllocation(static_cast<std::int64_t>(size));
    return reinterpret_cast<char *>(block) + sizeof(std::max_align_t);
}
void operator delete(void *p) noexcept {
    if (p == nullptr) return;
    auto *block =
        reinterpret_cast<std::size_t *>(static_cast<char *>(p) - sizeof(std::max_align_t));
    if (tracking.load(std::memory_order_relaxed))
        noteAllocation(-static_cast<std::int64_t>(*block));
    std::free(block);
}
void operator delete(void *p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using rlx::imaging::CardLevel;

struct Scan {
    rlx::test::FedCard fed;
    int dpi, bytesPerPixel;
};

/// An ID-1 card with a stripe band, face down and tail first (the way that needs both a
/// swap and a turn), skewed as far as the channel lets it.
const Scan &scan(int dpi, int bytesPerPixel) {
    static std::vector<Scan *> scans;
    for (Scan *s : scans)
        if (s->dpi == dpi && s->bytesPerPixel == bytesPerPixel) return *s;
    const auto design =
        rlx::test::drawCard(rlx::test::CardPrint::BandOnBack, RLX420_ID1_LONG_MM,
                            RLX420_ID1_SHORT_MM, dpi, bytesPerPixel);
    rlx::test::Placement p;
    p.centreX = rlx::test::frameWidth(dpi) / 2.0;
    p.centreY = 4.0 * dpi / RLX420_MM_PER_INCH + design.width / 2.0;
    p.angleDeg = 0.3;
    p.way = rlx::test::Way::FaceDownTailFirst;
    scans.push_back(
        new Scan{rlx::test::feedCard(&design, p, dpi, bytesPerPixel, 1), dpi, bytesPerPixel});
    return *scans.back();
}

void BM_CardFinder(benchmark::State &state) {
    const auto level = static_cast<CardLevel>(state.range(0));
    const int dpi = static_cast<int>(state.range(1));
    const int bpp = static_cast<int>(state.range(2));
    const Scan &s = scan(dpi, bpp);
    std::vector<std::uint8_t> front(s.fed.front.size()), back(s.fed.back.size());
    const rlx::imaging::CardFrames frames{
        s.fed.front.data(), s.fed.back.data(), s.fed.width, s.fed.height, bpp, dpi};
    const rlx::imaging::CardOutput output{front.data(), back.data(), front.size()};
    rlx::imaging::CardResult result;
    liveBytes = 0;
    peakBytes = 0;
    tracking = true;
    for (auto _ : state) {
        result = rlx::imaging::extractCard(frames, level, output);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    tracking = false;
    if (result.status != rlx::imaging::CardStatus::Found) state.SkipWithError("card not found");
    state.counters["peak_heap_kB"] = static_cast<double>(peakBytes.load()) / 1024.0;
    state.counters["frame_kB"] = static_cast<double>(s.fed.front.size()) / 1024.0;
    state.counters["upright"] = result.orientation == rlx::imaging::CardOrientation::Upright;
    // Share of the wire time of a colour card at 600 dpi (the longest a card takes to arrive).
    state.counters["share_of_wire"] =
        benchmark::Counter(kColourCardWireSeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

constexpr int kCrop = static_cast<int>(CardLevel::Crop);
constexpr int kDeskew = static_cast<int>(CardLevel::Deskew);
constexpr int kUpright = static_cast<int>(CardLevel::Upright);

BENCHMARK(BM_CardFinder)
    ->ArgNames({"level", "dpi", "bpp"})
    ->Args({kCrop, 600, 3})
    ->Args({kDeskew, 600, 3})
    ->Args({kUpright, 600, 3})
    ->Args({kUpright, 600, 1})
    ->Args({kUpright, 300, 3})
    ->Unit(benchmark::kMillisecond);

}  // namespace
