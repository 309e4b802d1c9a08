// zone_specimens_bench.cpp: the zones of the specimen cards (tests/specimens) read at 600 dpi,
// one card's two faces on one core; the first run prints what each card gave against its
// transcription and the characters confused.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "reading/CardData.h"

namespace {

// A specimen's picture with its expected reading from the manifest. The default size is an ID-1
// card at 600 dpi: 85.6 mm / 25.4 * 600 = 2022 across and 53.98 mm / 25.4 * 600 = 1275 down.
struct Card {
    std::string file;
    std::vector<std::string> lines;
    bool valid = false;
    int width = 2022, height = 1275;
    std::vector<unsigned char> gray, light;
};

// Entries without a format, and those whose image can't be read, are left out silently, so later
// totals count only the cards loaded. A missing manifest makes the parser throw.
std::vector<Card> loadCards() {
    const std::string dir = RLX420_BENCH_SPECIMENS;
    std::ifstream in(dir + "/manifest.json");
    const auto manifest = nlohmann::json::parse(in);
    std::vector<Card> cards;
    for (const auto &entry : manifest) {
        if (entry["format"].is_null()) continue;
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        const std::string path = dir + "/" + entry["file"].get<std::string>();
        if (!png_image_begin_read_from_file(&png, path.c_str())) continue;
        // Has to come between the two libpng calls: it asks for one gray byte per pixel, and
        // PNG_IMAGE_SIZE below depends on it.
        png.format = PNG_FORMAT_GRAY;
        std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(png));
        // A row stride of 0 means rows packed without padding, as the lookup by py * w + px
        // expects.
        if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) continue;
        Card card;
        card.file = entry["file"];
        card.lines = entry["lines"].get<std::vector<std::string>>();
        card.valid = entry["valid"];
        // Scaled to ID-1 at 600 dpi, bilinear.
        card.gray.resize(static_cast<std::size_t>(card.width) * card.height);
        const int w = static_cast<int>(png.width), h = static_cast<int>(png.height);
        for (int y = 0; y < card.height; ++y)
            for (int x = 0; x < card.width; ++x) {
                // Maps pixel centres, not corners. For a source 1011 wide, x = 1 gives 1.5 * 1011
                // / 2022 - 0.5 = 0.25, a quarter of the way from column 0 to 1; x = 0 gives -0.25
                // and is held at 0.
                const double sx = std::clamp((x + 0.5) * w / card.width - 0.5, 0.0, w - 1.0);
                const double sy = std::clamp((y + 0.5) * h / card.height - 0.5, 0.0, h - 1.0);
                const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
                // In the last column or row the neighbour would lie outside the picture, so the
                // edge pixel serves twice.
                const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
                const double fx = sx - x0, fy = sy - y0;
                auto at = [&](int px, int py) {
                    return pixels[static_cast<std::size_t>(py) * w + px];
                };
                card.gray[static_cast<std::size_t>(y) * card.width + x] =
                    static_cast<unsigned char>(
                        (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) +
                        fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1)) + 0.5);
            }
        // A blank, evenly light face to go with the specimen, which has only one picture.
        card.light.assign(card.gray.size(), 230);
        cards.push_back(std::move(card));
    }
    return cards;
}

// The specimen goes in as the back and the blank face as the front. The input only points at the
// card's pixels, so the card must live through the call. The day is fixed instead of taken from
// the clock.
rlx::reading::CardData readOne(const Card &card) {
    rlx::reading::CardInput input;
    input.front = rlx::reading::FaceImage{card.light.data(), card.width, card.height, 1, 600};
    input.back = rlx::reading::FaceImage{card.gray.data(), card.width, card.height, 1, 600};
    return rlx::reading::readCard(input, rlx::reading::Day{2024, 1, 1});
}

void report(const std::vector<Card> &cards) {
    std::map<std::string, int> confusions;
    int exact = 0, wrongValid = 0;
    for (const Card &card : cards) {
        const auto data = readOne(card);
        const bool found = data.zone.has_value();
        const bool same = found && data.zone->lines == card.lines;
        // Exact needs both the right characters and the validity the manifest gives, so an invalid
        // specimen read faithfully as invalid counts too.
        exact += same && data.zone->valid == card.valid;
        // The worst outcome: wrong characters in a zone that still passes as valid.
        wrongValid += found && data.zone->valid && !same;
        std::fprintf(
            stderr, "%-24s %s\n", card.file.c_str(),
            !found ? "no zone"
            : same ? (data.zone->valid == card.valid ? "exact" : "lines right, validity wrong")
                   : (data.zone->valid ? "WRONG, VALID" : "wrong, invalid"));
        if (!found) continue;
        // Keys read expected->read, so a 0 taken for an O is counted under "0->O". Lines beyond
        // the shorter of the two readings are not compared.
        for (std::size_t l = 0; l < card.lines.size() && l < data.zone->lines.size(); ++l)
            for (std::size_t c = 0; c < card.lines[l].size(); ++c)
                if (card.lines[l][c] != data.zone->lines[l][c])
                    ++confusions[std::string(1, card.lines[l][c]) + "->" + data.zone->lines[l][c]];
    }
    std::fprintf(stderr, "%d/%zu exact, %d valid with wrong characters; confusions:", exact,
                 cards.size(), wrongValid);
    for (const auto &[pair, count] : confusions)
        std::fprintf(stderr, " %s %d", pair.c_str(), count);
    std::fprintf(stderr, "\n");
}

void readSpecimens(benchmark::State &state) {
    // The library may call this function several times while it settles the iteration count; being
    // static, the loading and the report happen once, before the timed loop.
    static const std::vector<Card> cards = loadCards();
    static const bool reported = (report(cards), true);
    (void)reported;
    if (cards.empty()) {
        state.SkipWithError("no specimens");
        return;
    }
    // One iteration reads the whole set, so the time shown is for all cards together.
    for (auto _ : state)
        for (const Card &card : cards) benchmark::DoNotOptimize(readOne(card).zone.has_value());
    // items_per_second: cards a second (1000 / it, the milliseconds a card).
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cards.size()));
}

BENCHMARK(readSpecimens)->Unit(benchmark::kMillisecond);

}  // namespace
