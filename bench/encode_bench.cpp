// encode_bench.cpp: what writing one face as PNG costs the tool, on the virtual unit's realistic
// card (the identity card over the backdrop, with the sensor's noise), at the zlib levels and
// row filters worth weighing. Each run reports the file's size as "bytes".
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/PngWriter.h"
#include "sim/CardFaces.h"
#include "sim/CardFeed.h"
#include "sim/FeedFrames.h"

namespace {

namespace fs = std::filesystem;

/// A fed identity card's front frame as the session delivers it: R, G, B or gray, top row first.
struct Faces {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb, gray;
};

const Faces &realisticFaces() {
    static const Faces faces = [] {
        const auto frames = rlx::sim::feedFrames(
            rlx::sim::placeCard(rlx::sim::Design::Id, rlx::sim::Way::FaceUpTailFirst, 0.2, 4, 150));
        const rlx::sim::Canvas &front = frames->front;
        Faces f;
        f.width = front.width();
        f.height = front.height();
        for (int r = 0; r < front.height(); ++r)
            for (int c = 0; c < front.width(); ++c) {
                const std::uint8_t *px = front.row(r) + 3 * c;
                f.rgb.insert(f.rgb.end(), {px[2], px[1], px[0]});
                f.gray.push_back(rlx::sim::luminance({px[0], px[1], px[2]}));
            }
        return f;
    }();
    return faces;
}

void BM_PngFace(benchmark::State &state) {
    const bool colour = state.range(0) != 0;
    const rlx::frontend::PngEncoding encoding{static_cast<int>(state.range(1)),
                                              static_cast<int>(state.range(2))};
    const Faces &faces = realisticFaces();
    const rlx::frontend::FaceImage face{colour ? faces.rgb.data() : faces.gray.data(), faces.width,
                                        faces.height, colour ? 3 : 1, 600};
    const fs::path path =
        fs::temp_directory_path() / ("rlx420-encode-bench-" + std::to_string(getpid()) + ".png");
    for (auto _ : state) {
        if (const std::string error = rlx::frontend::writePng(path.string(), face, encoding);
            !error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::error_code ec;
    state.counters["bytes"] = static_cast<double>(fs::file_size(path, ec));
    fs::remove(path, ec);
}

// Arguments: colour, zlib level, filters. libpng's own default is level 6 with every filter
// tried on every row; the tool's choice is rlx::frontend::kPngEncoding.
void pngCases(benchmark::internal::Benchmark *b) {
    for (const int colour : {1, 0}) {
        b->Args({colour, 6, PNG_ALL_FILTERS});
        b->Args({colour, 3, PNG_ALL_FILTERS});
        b->Args({colour, 1, PNG_ALL_FILTERS});
        b->Args({colour, 1, PNG_FILTER_NONE});
        b->Args({colour, 1, PNG_FILTER_SUB});
        b->Args({colour, 1, PNG_FILTER_UP});
        b->Args({colour, 1, PNG_FILTER_PAETH});
        b->Args({colour, 3, PNG_FILTER_SUB});
    }
}
BENCHMARK(BM_PngFace)
    ->Apply(pngCases)
    ->ArgNames({"colour", "level", "filters"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
