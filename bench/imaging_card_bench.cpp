// imaging_card_bench.cpp: finding, cropping, straightening and turning one card against its wire
// time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "imaging/CardCues.h"
#include "imaging/CardEdges.h"
#include "imaging/CardFinder.h"
#include "rlx420.h"
#include "sim/CardDesigns.h"
#include "sim/CardFeed.h"
#include "sim/FeedFrames.h"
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
    const auto design = rlx::test::drawCard(rlx::test::CardPrint::BandOnBack, RLX420_ID1_LONG_MM,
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

// The way-up decision alone (both faces of one card, every cue), for each of the virtual
// unit's designs as the unit feeds it, against the wire time of a colour card at USB 2.0 pace.
namespace {

// One colour frame pair at 600 dpi is about 18.1 MB: some 1.1 s at the pace a USB 2.0 unit
// really delivers its lines.
constexpr double kColourFrameUsb2Seconds = 1.1;

struct DesignScan {
    rlx::sim::Design design;
    int dpi, bytesPerPixel;
    int width = 0, height = 0;
    std::vector<std::uint8_t> front, back;
    rlx::imaging::CardLocation location;
};

/// The frames of \p design fed face down, tail first and skewed, as the session holds them.
const DesignScan &designScan(rlx::sim::Design design, int dpi, int bytesPerPixel) {
    static std::vector<DesignScan *> scans;
    for (DesignScan *s : scans)
        if (s->design == design && s->dpi == dpi && s->bytesPerPixel == bytesPerPixel) return *s;
    auto *s = new DesignScan{};
    s->design = design;
    s->dpi = dpi;
    s->bytesPerPixel = bytesPerPixel;
    const double angle = 0.8 * rlx::sim::maxSkewDeg(design);
    const auto extent = rlx::sim::extentInChannel(design);
    const double across =
        extent[0] * std::cos(angle * M_PI / 180) + extent[1] * std::sin(angle * M_PI / 180);
    const auto faces = rlx::sim::feedFrames(rlx::sim::placeCard(
        design, rlx::sim::Way::FaceDownTailFirst, angle, (rlx::sim::kCardWidth - across) / 2, 60));
    const int step = 600 / dpi;
    s->width = rlx::sim::kCardWidth / step;
    s->height = rlx::sim::kCardLines / step;
    for (auto [canvas, out] :
         {std::pair{&faces->front, &s->front}, std::pair{&faces->back, &s->back}})
        for (int r = 0; r < s->height; ++r)
            for (int c = 0; c < s->width; ++c) {
                const auto *px = canvas->row(r * step) + 3 * (c * step);
                const rlx::sim::Bgr bgr{px[0], px[1], px[2]};
                if (bytesPerPixel == 3)
                    out->insert(out->end(), {bgr.r, bgr.g, bgr.b});
                else
                    out->push_back(rlx::sim::luminance(bgr));
            }
    const rlx::imaging::FaceView front{s->front.data(), s->width, s->height, bytesPerPixel};
    const rlx::imaging::FaceView back{s->back.data(), s->width, s->height, bytesPerPixel};
    s->location = rlx::imaging::locateCard(front, back, dpi);
    scans.push_back(s);
    return *s;
}

void BM_OrientationDecision(benchmark::State &state) {
    const auto design = static_cast<rlx::sim::Design>(state.range(0));
    const int dpi = static_cast<int>(state.range(1));
    const int bpp = static_cast<int>(state.range(2));
    const DesignScan &s = designScan(design, dpi, bpp);
    if (s.location.status != rlx::imaging::CardStatus::Found) {
        state.SkipWithError("card not found");
        return;
    }
    const rlx::imaging::FaceView front{s.front.data(), s.width, s.height, bpp};
    const rlx::imaging::FaceView back{s.back.data(), s.width, s.height, bpp};
    rlx::imaging::CardTurn turn;
    liveBytes = 0;
    peakBytes = 0;
    tracking = true;
    for (auto _ : state) {
        turn = rlx::imaging::findCardTurn(front, back, s.location, dpi);
        benchmark::DoNotOptimize(turn);
    }
    tracking = false;
    state.SetLabel(std::string(rlx::sim::designName(design)));
    state.counters["upright"] = turn.orientation == rlx::imaging::CardOrientation::Upright;
    state.counters["cue"] = static_cast<double>(turn.cue);
    state.counters["peak_heap_kB"] = static_cast<double>(peakBytes.load()) / 1024.0;
    state.counters["frame_kB"] = static_cast<double>(s.front.size()) / 1024.0;
    state.counters["share_of_wire"] =
        benchmark::Counter(kColourFrameUsb2Seconds, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void designArguments(benchmark::internal::Benchmark *b) {
    for (const rlx::sim::Design design : rlx::sim::kCardDesigns)
        for (const auto &[dpi, bpp] : {std::pair{600, 3}, std::pair{300, 1}})
            b->Args({static_cast<int>(design), dpi, bpp});
}

BENCHMARK(BM_OrientationDecision)
    ->ArgNames({"design", "dpi", "bpp"})
    ->Apply(designArguments)
    ->Unit(benchmark::kMillisecond);

}  // namespace
