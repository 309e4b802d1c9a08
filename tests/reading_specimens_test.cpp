// reading_specimens_test.cpp: the zones of published specimen cards (tests/specimens), scaled to
// ID-1 at 600 dpi and handed in the four ways a card lies, read from the files as they are, and
// printed by the virtual unit from the files (image:FILE) and fed the four ways through the
// whole path: scan, find the card, upright, read. Every zone is checked against the
// transcription in manifest.json, every face against the picture it came from. The specimens
// measure the reader: nothing in it is taken from them.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "reading/Barcodes.h"
#include "reading/CardData.h"
#include "rlx420.h"
#include "sim/CardContent.h"
#include "sim/CardDesigns.h"
#include "sim/CardFeed.h"
#include "sim/ImageCards.h"
#include "sim/UnitServer.h"
#include "support/Fixtures.h"
#include "support/ImageDecode.h"
#include "support/ToolRun.h"

namespace rlx::test {
namespace {

using Json = nlohmann::json;
const std::filesystem::path kSpecimens = RLX420_TEST_SPECIMENS;

struct Specimen {
    std::string file, face;
    std::vector<std::string> lines;  ///< empty: the face carries no zone
    bool valid = false;
};

std::vector<Specimen> allSpecimens() {
    std::ifstream in(kSpecimens / "manifest.json");
    const Json manifest = Json::parse(in);
    std::vector<Specimen> out;
    for (const Json &entry : manifest) {
        const bool zone = !entry["lines"].is_null() && !entry["format"].is_null();
        out.push_back(
            {entry["file"], entry["face"],
             zone ? entry["lines"].get<std::vector<std::string>>() : std::vector<std::string>{},
             zone && entry["valid"].get<bool>()});
    }
    return out;
}

std::vector<Specimen> zoneSpecimens() {
    std::vector<Specimen> out;
    for (Specimen &s : allSpecimens())
        if (!s.lines.empty()) out.push_back(std::move(s));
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
    EXPECT_GE(fed.exact, 52);
    EXPECT_GE(raw.exact, 12);
}

/// A face reduced to kSmallW x kSmallH gray, mean removed, for telling which picture it shows.
constexpr int kSmallW = 48, kSmallH = 30;
std::vector<double> smallOf(const std::uint8_t *pixels, int width, int height, int components,
                            bool turned) {
    std::vector<double> out(kSmallW * kSmallH, 0.0);
    std::vector<int> count(out.size(), 0);
    // A standing face is compared lying: its rows across.
    const bool standing = height > width;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *p = pixels + (static_cast<std::size_t>(y) * width + x) * components;
            const double v = components == 1 ? p[0] : (p[0] + p[1] + p[2]) / 3.0;
            int u = standing ? y : x, w = standing ? width - 1 - x : y;
            const int uw = standing ? height : width, wh = standing ? width : height;
            if (turned) u = uw - 1 - u, w = wh - 1 - w;
            const std::size_t cell = static_cast<std::size_t>(w * kSmallH / wh) * kSmallW +
                                     static_cast<std::size_t>(u * kSmallW / uw);
            out[cell] += v;
            ++count[cell];
        }
    double mean = 0;
    for (std::size_t i = 0; i < out.size(); ++i) mean += out[i] /= std::max(count[i], 1);
    mean /= static_cast<double>(out.size());
    for (double &v : out) v -= mean;
    return out;
}

double likeness(const std::vector<double> &a, const std::vector<double> &b) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        ab += a[i] * b[i], aa += a[i] * a[i], bb += b[i] * b[i];
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

constexpr sim::Way kWays[] = {sim::Way::FaceUpHeadFirst, sim::Way::FaceUpTailFirst,
                              sim::Way::FaceDownHeadFirst, sim::Way::FaceDownTailFirst};

TEST(ReadingSpecimens, EveryCardPrintedByTheVirtualUnitFedFourWays) {
    const auto specimens = allSpecimens();
    ASSERT_EQ(specimens.size(), 18u);
    TempDir dir;
    ScopedEnv driveC("RLX420_DRIVE_C", dir.path().string());
    Tally fed;
    int upright = 0, faces = 0, skew = 0;
    for (const Specimen &s : specimens) {
        // The picture on its own face, the other face left plain.
        const std::string path = (kSpecimens / s.file).string();
        std::string error;
        const auto image = sim::loadImageCard(s.face == "back" ? "+" + path : path, error);
        ASSERT_TRUE(image) << error;
        const sim::DesignFaces &printed = *sim::imageCardFaces(*image);
        const sim::Canvas &picture = s.face == "back" ? printed.back : printed.front;
        const auto expected = smallOf(picture.row(0), picture.width(), picture.height(), 3, false);
        for (const sim::Way way : kWays) {
            sim::FeedSettings settings;
            // Skews of both signs, up to most of what the channel allows.
            const double share = 0.8 * ((skew++ % 5) - 2) / 2.0;
            settings.placements = {centredCard(sim::imageCardDesign(*image), way, share, 80)};
            settings.placements[0].image = *image;
            sim::UnitServer server((dir.path() / "unit.sock").string(), settings);
            ASSERT_TRUE(server.start());
            ASSERT_EQ(IO_OpenUnit(("unix:" + server.path()).c_str()), RLX420_OK);
            ASSERT_EQ(IO_CardDraw(5000), RLX420_OK);
            std::vector<std::uint8_t> front(RLX420_FACE_BYTES_MAX), back(RLX420_FACE_BYTES_MAX);
            RLX420ScanRequest request{};
            request.size = sizeof request;
            request.dpi = 600;
            request.card = RLX420_CARD_UPRIGHT;
            request.front = front.data();
            request.back = back.data();
            request.capacity = RLX420_FACE_BYTES_MAX;
            RLX420ScanResult result{};
            result.size = sizeof result;
            ASSERT_EQ(IO_CardScan(&request, &result), RLX420_OK);
            disconnectLibrary();
            const std::string how(sim::wayName(way));

            // Upright and the right way round: the picture's side shows it, not turned, and
            // more like it than the other side does.
            const std::uint8_t *mine = s.face == "back" ? back.data() : front.data();
            const std::uint8_t *other = s.face == "back" ? front.data() : back.data();
            const int bpp = result.bytesPerPixel;
            const double straight =
                likeness(smallOf(mine, result.width, result.height, bpp, false), expected);
            const double turned =
                likeness(smallOf(mine, result.width, result.height, bpp, true), expected);
            const double elsewhere = std::max(
                likeness(smallOf(other, result.width, result.height, bpp, false), expected),
                likeness(smallOf(other, result.width, result.height, bpp, true), expected));
            const bool faceRight = result.orientation == RLX420_ORIENTATION_UPRIGHT &&
                                   straight > 0.5 && straight > turned && straight > elsewhere;
            ++faces;
            upright += faceRight ? 1 : 0;
            std::printf("%-24s %-22s face %s (%.2f, turned %.2f, other side %.2f)\n",
                        s.file.c_str(), how.c_str(), faceRight ? "right" : "WRONG", straight,
                        turned, elsewhere);
            if (s.lines.empty()) continue;
            // The zone read from the upright faces at the unit's own resolution.
            reading::CardInput input;
            input.front = {front.data(), result.width, result.height, bpp, result.dpi};
            input.back = {back.data(), result.width, result.height, bpp, result.dpi};
            const reading::CardData data = reading::readCard(input, reading::Day{2024, 1, 1});
            ++fed.total;
            const bool found = data.zone.has_value();
            const bool same = found && data.zone->lines == s.lines;
            const bool exact = same && data.zone->valid == s.valid && data.zoneFace == s.face;
            const bool validWrong = found && data.zone->valid && !same;
            fed.exact += exact ? 1 : 0;
            fed.validWrong += validWrong ? 1 : 0;
            EXPECT_FALSE(validWrong)
                << s.file << " " << how << ": reported valid, wrong characters";
            std::printf("%-24s %-22s zone %s\n", s.file.c_str(), how.c_str(),
                        exact        ? "exact"
                        : validWrong ? "WRONG-VALID"
                        : same       ? "right-lines"
                                     : "miss");
        }
    }
    std::printf(
        "through the virtual unit: %d/%d zones exact, %d valid with wrong characters, "
        "%d/%d faces upright and the right way round\n",
        fed.exact, fed.total, fed.validWrong, upright, faces);
    EXPECT_EQ(fed.total, 68);
    EXPECT_EQ(faces, 72);
    // What the unit's whole path reaches today, so that it does not slip back unnoticed.
    EXPECT_GE(fed.exact, 46);
    EXPECT_GE(upright, 68);
}

/// \p canvas written as an RGB PNG.
void writePng(const sim::Canvas &canvas, const std::filesystem::path &path) {
    std::vector<std::uint8_t> rgb(canvas.bytes().size());
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        rgb[i] = canvas.bytes()[i + 2];
        rgb[i + 1] = canvas.bytes()[i + 1];
        rgb[i + 2] = canvas.bytes()[i];
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(canvas.width());
    png.height = static_cast<png_uint_32>(canvas.height());
    png.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr));
}

/// Scans the card the unit prints as its pile's first, fed \p way, upright at 300 dpi.
struct UprightScan {
    RLX420ScanResult result{};
    std::vector<std::uint8_t> front, back;
};
UprightScan scanUpright(const sim::FeedSettings &pile, sim::Way way, const TempDir &dir) {
    sim::FeedSettings settings;
    settings.placements = {centredCard(pile.named[0].design, way, 0.5, 80)};
    settings.placements[0].image = pile.named[0].image;
    sim::UnitServer server((dir.path() / "unit.sock").string(), settings);
    UprightScan scan;
    if (!server.start() || IO_OpenUnit(("unix:" + server.path()).c_str()) != RLX420_OK) {
        ADD_FAILURE() << "no unit";
        return scan;
    }
    EXPECT_EQ(IO_CardDraw(5000), RLX420_OK);
    scan.front.resize(RLX420_FACE_BYTES_MAX);
    scan.back.resize(RLX420_FACE_BYTES_MAX);
    RLX420ScanRequest request{};
    request.size = sizeof request;
    request.dpi = 300;
    request.card = RLX420_CARD_UPRIGHT;
    request.front = scan.front.data();
    request.back = scan.back.data();
    request.capacity = RLX420_FACE_BYTES_MAX;
    scan.result.size = sizeof scan.result;
    EXPECT_EQ(IO_CardScan(&request, &scan.result), RLX420_OK);
    disconnectLibrary();
    return scan;
}

/// The card whose faces are the pictures \p front and \p back, printed by the virtual unit
/// (image:FRONT+BACK) and scanned upright fed each way a card goes in: its front (\p asFront)
/// or its back must come out upright as itself, looking as \p shown does; \p more checks
/// each scan further.
void expectUprightEveryWay(const sim::Canvas &front, const sim::Canvas &back,
                           const sim::Canvas &shown, bool asFront,
                           const std::function<void(sim::Way, const UprightScan &)> &more = {}) {
    TempDir dir;
    ScopedEnv driveC("RLX420_DRIVE_C", dir.path().string());
    writePng(front, dir / "front.png");
    writePng(back, dir / "back.png");
    ScopedEnv cards("RLX420_SIM_CARDS",
                    "image:" + (dir / "front.png").string() + "+" + (dir / "back.png").string());
    const sim::FeedSettings pile = sim::feedFromEnvironment();
    ASSERT_EQ(pile.named.size(), 1u);
    ASSERT_EQ(pile.named[0].design, sim::Design::Image);
    const auto expected = smallOf(shown.row(0), shown.width(), shown.height(), 3, false);
    const char *side = asFront ? "front" : "back";
    for (const sim::Way way : kWays) {
        const UprightScan scan = scanUpright(pile, way, dir);
        const RLX420ScanResult &r = scan.result;
        EXPECT_EQ(r.orientation, RLX420_ORIENTATION_UPRIGHT) << sim::wayName(way);
        const std::uint8_t *mine = asFront ? scan.front.data() : scan.back.data();
        EXPECT_GT(likeness(smallOf(mine, r.width, r.height, r.bytesPerPixel, false), expected), 0.8)
            << sim::wayName(way) << ": the " << side << " does not come out upright as the "
            << side;
        if (more) more(way, scan);
    }
}

// The virtual unit's identity card redrawn as a US permanent resident card lays it out: its
// three-line zone moved to the front, under the portrait's side, the back left without one
// and without a stripe.
// Printed from pictures (image:FRONT+BACK), fed every way: the zone's face is the front.
void zoneBesidePortrait(bool tinted) {
    const sim::DesignFaces &id = *sim::designFaces(sim::Design::Id);
    sim::Canvas front = id.front, back = id.back;
    const int h = front.height(), zoneTop = h - sim::pixelsOfMm(17.9);
    const sim::Bgr paper = back.at(back.width() / 2, zoneTop - 4);
    for (int y = zoneTop; y < h; ++y)
        for (int x = 0; x < front.width(); ++x) {
            front.set(x, y, back.at(x, y));
            back.set(x, y, paper);
        }
    // Its portrait a photograph's: the virtual unit's pale backdrop (barely off the card's
    // ground) made a studio's mid gray, as a photo printed on a real card is.
    for (int y = 250; y < 890; ++y)
        for (int x = 70; x < 570; ++x)
            if (const sim::Bgr c = front.at(x, y); c.b == 186 && c.g == 176 && c.r == 166)
                front.set(x, y, {112, 108, 104});
    if (tinted) {
        // The card's ground, the zone's and the header's too, tinted as dark as the face's skin
        // (a blue of the same lightness), so that the photo's middle does not stand off it:
        // only its hair, backdrop and clothes do.
        const auto lightness = [](sim::Bgr c) { return (77 * c.r + 150 * c.g + 29 * c.b) >> 8; };
        const int skin = lightness(front.at(320, 560));
        const int ground = lightness(front.at(1900, 400));
        const sim::Bgr tint{static_cast<std::uint8_t>(std::min(255, skin + 40)),
                            static_cast<std::uint8_t>(skin),
                            static_cast<std::uint8_t>(std::max(0, skin - 40))};
        const int paperLightness = lightness(paper), band = lightness(front.at(1000, 20));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < front.width(); ++x) {
                if (x >= 60 && x < 580 && y >= 240 && y < 900) continue;
                const int l = lightness(front.at(x, y));
                if (std::abs(l - ground) <= 30 || std::abs(l - paperLightness) <= 20 ||
                    (y < 300 && std::abs(l - band) <= 30))
                    front.set(x, y, tint);
            }
    }
    // Nor a stripe band, which would tell the back by itself.
    back.fillRect(0, sim::kStripeBandTop, back.width(), sim::kStripeBandBottom, paper);
    const auto zone = sim::designContent(sim::Design::Id)->print.zone->lines;
    expectUprightEveryWay(front, back, front, true, [&](sim::Way way, const UprightScan &scan) {
        const RLX420ScanResult &r = scan.result;
        reading::CardInput input;
        input.front = {scan.front.data(), r.width, r.height, r.bytesPerPixel, r.dpi};
        input.back = {scan.back.data(), r.width, r.height, r.bytesPerPixel, r.dpi};
        const reading::CardData data = reading::readCard(input, reading::Day{2024, 1, 1});
        ASSERT_TRUE(data.zone) << sim::wayName(way);
        EXPECT_EQ(data.zone->lines, zone) << sim::wayName(way);
        EXPECT_EQ(data.zoneFace, "front") << sim::wayName(way);
    });
}

TEST(ReadingSpecimens, AZoneBesideThePortraitIsOnTheFront) {
    zoneBesidePortrait(false);
}

// The same with the card's ground tinted as dark as the portrait's face: the photo's backdrop,
// hair and clothes still make it a portrait.
TEST(ReadingSpecimens, AZoneBesideAPortraitOnATintedGroundIsOnTheFront) {
    zoneBesidePortrait(true);
}

/// \p canvas in gray, for zxing-cpp.
std::vector<std::uint8_t> grayOf(const sim::Canvas &canvas) {
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(canvas.width()) * canvas.height());
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const sim::Bgr p = canvas.at(x, y);
            gray[static_cast<std::size_t>(y) * canvas.width() + x] =
                static_cast<std::uint8_t>((77 * p.r + 150 * p.g + 29 * p.b) >> 8);
        }
    return gray;
}

/// \p canvas averaged down by \p factor on each axis: a coarse picture of it.
sim::Canvas coarser(const sim::Canvas &canvas, int factor) {
    sim::Canvas out(canvas.width() / factor, canvas.height() / factor, {0, 0, 0});
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            int b = 0, g = 0, r = 0;
            for (int j = 0; j < factor; ++j)
                for (int i = 0; i < factor; ++i) {
                    const sim::Bgr p = canvas.at(x * factor + i, y * factor + j);
                    b += p.b, g += p.g, r += p.r;
                }
            const int n = factor * factor;
            out.set(x, y,
                    {static_cast<std::uint8_t>(b / n), static_cast<std::uint8_t>(g / n),
                     static_cast<std::uint8_t>(r / n)});
        }
    return out;
}

// The virtual unit's licence's back, its stripe band and its line of text painted over, in a
// picture too coarse for its PDF417 to be decoded (100 dpi, a module a pixel), the front left
// plain, printed by the virtual unit from the pictures: the symbol is known by its shape and
// marks the back, and its start and stop alone give the way up, in all four ways a card goes
// in.
TEST(ReadingSpecimens, APdf417TooCoarseToDecodeStillMarksTheBackAndItsWayUp) {
    const sim::DesignFaces &licence = *sim::designFaces(sim::Design::Licence);
    sim::Canvas back = licence.back;
    const sim::Bgr paper = back.at(back.width() / 2, back.height() - 8);
    back.fillRect(0, sim::kStripeBandTop, back.width(), sim::kStripeBandBottom, paper);
    std::vector<std::uint8_t> gray = grayOf(back);
    const auto symbols = reading::readBarcodes(gray.data(), back.width(), back.height());
    ASSERT_EQ(symbols.size(), 1u);
    ASSERT_EQ(symbols[0].format, "PDF417");
    double bottom = 0;
    for (const auto &corner : symbols[0].corners) bottom = std::max(bottom, corner.y);
    // Nor its line of text, which would give the way up by itself.
    back.fillRect(0, static_cast<int>(bottom) + 40, back.width(), back.height(), paper);
    const sim::Canvas picture = coarser(back, 6);
    gray = grayOf(picture);
    for (const auto &symbol :
         reading::readBarcodes(gray.data(), picture.width(), picture.height())) {
        ASSERT_NE(symbol.format, "PDF417") << "the coarse symbol still decodes";
    }
    const sim::Canvas front(picture.width(), picture.height(), paper);
    expectUprightEveryWay(front, picture, back, false);
}

// The virtual unit's identity card with a ghost of its portrait printed on the back beside
// its three-line zone (16 x 20 mm, smaller than a holder's portrait, as real cards print
// their second images), the back's stripe painted over: the zone's face stays the back, fed
// every way.
TEST(ReadingSpecimens, AGhostPortraitBesideTheZoneLeavesItOnTheBack) {
    const sim::DesignFaces &id = *sim::designFaces(sim::Design::Id);
    sim::Canvas front = id.front, back = id.back;
    const sim::Bgr paper = back.at(back.width() / 2, sim::kStripeBandBottom + 8);
    back.fillRect(0, sim::kStripeBandTop, back.width(), sim::kStripeBandBottom, paper);
    // The portrait's photograph (its frame at 70..570 x 250..890), a studio's gray behind it,
    // shrunk into 16 x 20 mm at the back's left, clear of the zone.
    const int gw = sim::pixelsOfMm(16.0), gh = sim::pixelsOfMm(20.5);
    const int left = sim::pixelsOfMm(4.0), top = sim::pixelsOfMm(8.0);
    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x) {
            sim::Bgr c = front.at(70 + x * 500 / gw, 250 + y * 640 / gh);
            if (c.b == 186 && c.g == 176 && c.r == 166) c = {112, 108, 104};
            back.set(left + x, top + y, c);
        }
    expectUprightEveryWay(front, back, back, false);
}

// The virtual unit's identity card's back, its zone's lines known, saved ever coarser: a
// resolution that still shows the capitals reads the zone exactly; below it the card's data
// says that its capitals are too small, and never gives a zone guessed from them. The tool's
// summary says so too.
TEST(ReadingSpecimens, CapitalsTooSmallToReadAreSaidSo) {
    const sim::Canvas &back = sim::designFaces(sim::Design::Id)->back;
    const auto printed = sim::designContent(sim::Design::Id)->print.zone->lines;
    Gray full{back.width(), back.height(), {}};
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x) {
            const sim::Bgr c = back.at(x, y);
            full.pixels.push_back(
                static_cast<std::uint8_t>((29 * c.b + 150 * c.g + 77 * c.r) >> 8));
        }
    TempDir dir;
    bool someTooSmall = false, someRead = false;
    for (const int dpi : {30, 40, 50, 60, 80, 120, 200}) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        const Gray face = scaled(full, full.width * dpi / 600, full.height * dpi / 600, false);
        reading::CardInput input;
        input.back = reading::FaceImage{face.pixels.data(), face.width, face.height, 1, dpi};
        const reading::CardData data = reading::readCard(input, reading::Day{2024, 1, 1});
        const Json json = Json::parse(reading::cardDataJson(data, false));
        const Json unread = json.value("mrz_unread", Json());
        std::printf("%d dpi: %s %s\n", dpi, json["mrz"].is_object() ? "zone" : "no zone",
                    unread.dump().c_str());
        if (json["mrz"].is_object()) {
            someRead = true;
            EXPECT_EQ(json["mrz"]["lines"].get<std::vector<std::string>>(), printed);
            EXPECT_TRUE(unread.is_null());
        } else if (unread.is_object()) {
            someTooSmall = true;
            EXPECT_EQ(unread["reason"], "capitals_too_small");
            EXPECT_EQ(unread["face"], "back");
            EXPECT_LT(unread["capital_pixels"].get<double>(),
                      unread["least_capital_pixels"].get<double>());
            // The tool, given the face as a file, says why.
            png_image png{};
            png.version = PNG_IMAGE_VERSION;
            png.width = static_cast<png_uint_32>(face.width);
            png.height = static_cast<png_uint_32>(face.height);
            png.format = PNG_FORMAT_GRAY;
            const auto file = dir / "coarse.png";
            ASSERT_TRUE(
                png_image_write_to_file(&png, file.c_str(), 0, face.pixels.data(), 0, nullptr));
            const ToolRun run = runTool("read " + file.string(), dir);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.out.find("too small to read"), std::string::npos) << run.out;
        }
        // A zone of capitals tall enough is read.
        if (dpi >= 120) EXPECT_TRUE(json["mrz"].is_object());
    }
    EXPECT_TRUE(someTooSmall);
    EXPECT_TRUE(someRead);
}

TEST(ReadingSpecimens, PicturesTheVirtualUnitCannotPrintAreRefused) {
    TempDir dir;
    const auto text = dir / "not-a-picture.png";
    { std::ofstream(text) << "no picture here"; }
    std::string error;
    EXPECT_FALSE(sim::loadImageCard("", error));
    EXPECT_FALSE(sim::loadImageCard((dir / "missing.png").string(), error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    EXPECT_FALSE(sim::loadImageCard(text.string(), error));
    EXPECT_NE(error.find("not a PNG or JPEG"), std::string::npos) << error;
    // Through the environment a picture that cannot be read leaves the pile as if unset.
    ScopedEnv cards("RLX420_SIM_CARDS", "image:" + text.string());
    const sim::FeedSettings settings = sim::feedFromEnvironment();
    EXPECT_TRUE(settings.named.empty());
    EXPECT_EQ(settings.pileSize(), 1u);
}

}  // namespace
}  // namespace rlx::test
