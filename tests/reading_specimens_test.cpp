// reading_specimens_test.cpp: the zones of published specimen cards (tests/specimens), scaled to
// ID-1 at 600 dpi and handed in the four ways a card lies, and read from the files as they
// are; every zone checked against the transcription in manifest.json. The specimens measure
// the reader: nothing in it is taken from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "reading/CardData.h"
#include "support/ImageDecode.h"

namespace rlx::test {
namespace {

using Json = nlohmann::json;
const std::filesystem::path kSpecimens = RLX420_TEST_SPECIMENS;

struct Specimen {
    std::string file, face;
    std::vector<std::string> lines;
    bool valid = false;
};

std::vector<Specimen> zoneSpecimens() {
    std::ifstream in(kSpecimens / "manifest.json");
    const Json manifest = Json::parse(in);
    std::vector<Specimen> out;
    for (const Json &entry : manifest) {
        if (entry["lines"].is_null() || entry["format"].is_null()) continue;
        out.push_back({entry["file"], entry["face"], entry["lines"], entry["valid"]});
    }
    return out;
}

/// Gray pixels, rows top first.
struct Gray {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

Gray grayOf(const DecodedImage &image) {
    Gray g{image.width, image.height, {}};
    g.pixels.resize(static_cast<std::size_t>(g.width) * g.height);
    for (std::size_t i = 0; i < g.pixels.size(); ++i) {
        if (image.components == 1) {
            g.pixels[i] = image.pixels[i];
        } else {
            const std::uint8_t *p = &image.pixels[i * image.components];
            g.pixels[i] = static_cast<std::uint8_t>((77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8);
        }
    }
    return g;
}

/// Bilinear resampling to \p width x \p height, turned half a turn when \p turned.
Gray scaled(const Gray &in, int width, int height, bool turned) {
    Gray out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double sx = (x + 0.5) * in.width / width - 0.5;
            const double sy = (y + 0.5) * in.height / height - 0.5;
            const int x0 = std::clamp(static_cast<int>(std::floor(sx)), 0, in.width - 1);
            const int y0 = std::clamp(static_cast<int>(std::floor(sy)), 0, in.height - 1);
            const int x1 = std::min(x0 + 1, in.width - 1), y1 = std::min(y0 + 1, in.height - 1);
            const double fx = std::clamp(sx - x0, 0.0, 1.0), fy = std::clamp(sy - y0, 0.0, 1.0);
            auto at = [&](int px, int py) { return in.pixels[py * in.width + px]; };
            const double v = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) +
                             fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
            const int ox = turned ? width - 1 - x : x, oy = turned ? height - 1 - y : y;
            out.pixels[static_cast<std::size_t>(oy) * width + ox] =
                static_cast<std::uint8_t>(std::lround(v));
        }
    return out;
}

struct Tally {
    int exact = 0, validWrong = 0, total = 0;
};

/// Reads the zone of \p face handed in as the card's \p side and scores it.
void score(const Specimen &s, const Gray &face, int dpi, bool asBack, const std::string &how,
           Tally &tally) {
    const Gray light{face.width, face.height,
                     std::vector<std::uint8_t>(face.pixels.size(), std::uint8_t{230})};
    reading::CardInput input;
    const reading::FaceImage seen{face.pixels.data(), face.width, face.height, 1, dpi};
    const reading::FaceImage plain{light.pixels.data(), light.width, light.height, 1, dpi};
    input.front = asBack ? plain : seen;
    input.back = asBack ? seen : plain;
    const reading::CardData data = reading::readCard(input, reading::Day{2024, 1, 1});
    ++tally.total;
    const std::string side = asBack ? "back" : "front";
    const bool found = data.zone.has_value();
    const bool same = found && data.zone->lines == s.lines;
    const bool exact = same && data.zone->valid == s.valid && data.zoneFace == side;
    tally.exact += exact ? 1 : 0;
    const bool validWrong = found && data.zone->valid && !same;
    tally.validWrong += validWrong ? 1 : 0;
    std::string read = found ? "" : "(no zone)";
    if (found)
        for (const std::string &line : data.zone->lines) read += line + " ";
    std::printf("%-24s %-10s %s%s %s\n", s.file.c_str(), how.c_str(),
                exact ? "exact "
                      : (validWrong ? "WRONG-VALID "
                         : same     ? "right-lines "
                                    : "miss "),
                found && data.zone->valid ? "valid" : "invalid", exact ? "" : read.c_str());
    EXPECT_FALSE(validWrong) << s.file << " " << how << ": a zone reported valid with wrong "
                             << "characters: " << read;
}

TEST(ReadingSpecimens, EveryZoneFedFourWaysAndFromTheFiles) {
    const auto specimens = zoneSpecimens();
    ASSERT_EQ(specimens.size(), 17u);
    Tally fed, raw;
    for (const Specimen &s : specimens) {
        const DecodedImage image = decodePng(kSpecimens / s.file);
        ASSERT_TRUE(image.ok) << s.file;
        const Gray gray = grayOf(image);
        // ID-1 at 600 dpi: 85.6 x 53.98 mm.
        for (const bool turned : {false, true}) {
            const Gray face = scaled(gray, 2022, 1275, turned);
            for (const bool asBack : {false, true}) {
                // The zone's face handed in as the side it is, or as the other one (a card fed
                // face down and not yet told apart): its side is then the other.
                score(s, face, 600, s.face == "back" ? !asBack : asBack,
                      std::string(turned ? "turned" : "upright") + (asBack ? "/swap" : ""), fed);
            }
        }
        score(s, gray, 0, s.face == "back", "file", raw);
    }
    std::printf("fed four ways: %d/%d exact, %d valid with wrong characters\n", fed.exact,
                fed.total, fed.validWrong);
    std::printf("from the files: %d/%d exact, %d valid with wrong characters\n", raw.exact,
                raw.total, raw.validWrong);
    // What the reader reaches today, so that it does not slip back unnoticed.
    EXPECT_GE(fed.exact, 40);
    EXPECT_GE(raw.exact, 9);
}

}  // namespace
}  // namespace rlx::test
