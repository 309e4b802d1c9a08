// imaging_bench.cpp: the image utilities on a scanned card face (1288 x 2344 pixels).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rlx420.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFaceWidth = 1288;
constexpr int kFaceHeight = 2344;

/// A card-like picture: smooth shading, a few sharp-edged blocks (print), and sensor noise.
std::uint8_t facePixel(int x, int y, int component, std::uint32_t &noise) {
    // The state is passed by reference and wraps modulo 2^32, so a given seed yields the same
    // picture on every run.
    noise = noise * 1664525u + 1013904223u;
    // Without noise this runs from 90 at the top left, component 0, to 90 + 79 + 59 + 20 = 248 at
    // the bottom right, component 2; the integer divisions never quite reach 80 and 60.
    int value = 90 + (x * 80) / kFaceWidth + (y * 60) / kFaceHeight + component * 10;
    // Darkens every seventh block of 40 x 24 pixels along a row or column: block (0, 0) is dark,
    // and so is block (1, 6), since 1 + 6 = 7.
    if ((x / 40 + y / 24) % 7 == 0) value -= 70;
    // The top four bits give 0..15, so the noise is -8..7.
    value += static_cast<int>(noise >> 28) - 8;
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

void put32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    // Low byte first, as bitmap headers need: 1288 (0x0508) is stored as 08 05 00 00. The caller
    // must leave four bytes from at.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

/// A 24-bit bottom-up bitmap of the card face.
std::vector<std::uint8_t> faceBitmap() {
    // Bitmap rows are padded to a multiple of four bytes. Here 1288 * 3 = 3864 already is one, so
    // no padding is added.
    const std::size_t stride = (kFaceWidth * 3 + 3) / 4 * 4;
    // The zero fill also supplies the header fields not set below, among them compression, where 0
    // means uncompressed.
    std::vector<std::uint8_t> b(54 + stride * kFaceHeight, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, kFaceWidth);
    put32(b, 22, kFaceHeight);
    b[26] = 1;
    b[28] = 24;
    std::uint32_t noise = 1;
    // A positive height means bottom-up rows, so y = 0 goes to the last row in the file and y =
    // kFaceHeight - 1 right behind the 54 header bytes.
    for (int y = 0; y < kFaceHeight; ++y)
        for (int x = 0; x < kFaceWidth; ++x)
            for (int c = 0; c < 3; ++c)
                b[54 + (kFaceHeight - 1 - y) * stride + x * 3 + c] = facePixel(x, y, c, noise);
    return b;
}

void BM_BmpToJpegCardFace(benchmark::State &state) {
    std::string pattern = (fs::temp_directory_path() / "rlx420-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, which is why pattern is a mutable string and is read as
    // the directory only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const fs::path dir = pattern;
    const fs::path bitmap = dir / "face.bmp";
    const auto bytes = faceBitmap();
    // The stream is a temporary: it is destroyed, and so flushed and closed, at the end of this
    // statement, before the conversion opens the file.
    std::ofstream(bitmap, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ::setenv("RLX420_SYSTEM_DIR", RLX420_BENCH_LIBDIR, 1);

    for (auto _ : state) {
        if (BmpToJpeg(bitmap.c_str(), 90) != 0 || !fs::exists(dir / "face.jpg")) {
            state.SkipWithError("conversion did not run");
            break;
        }
    }
    state.counters["jpeg_bytes"] = static_cast<double>(fs::file_size(dir / "face.jpg"));
    ::unsetenv("RLX420_SYSTEM_DIR");
    fs::remove_all(dir);
}
BENCHMARK(BM_BmpToJpegCardFace)->Unit(benchmark::kMillisecond);

void BM_Dpi600To300ColourFace(benchmark::State &state) {
    // A 600 dpi colour face halved to the 300 dpi face.
    const int width = 2 * kFaceWidth, height = 2 * kFaceHeight;
    // The cast comes first so that the product is computed as size_t. The source takes 2576 x 4688
    // x 3 = 36,228,864 bytes, four times the destination.
    std::vector<std::uint8_t> source(static_cast<std::size_t>(width) * height * 3, 0x80);
    std::vector<std::uint8_t> destination(static_cast<std::size_t>(kFaceWidth) * kFaceHeight * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Dpi600To300(source.data(), destination.data(), width, height, 1));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Dpi600To300ColourFace)->Unit(benchmark::kMillisecond);

}  // namespace
