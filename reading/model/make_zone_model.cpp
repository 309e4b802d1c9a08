// make_zone_model.cpp: trains the zone characters' classifier (reading/ZoneCells) on print it
// draws itself, and writes its weights as reading/ZoneModel.inc.
//
//   cmake --build build --target rlx420_make_zone_model
//   build/bin/rlx420-make-zone-model reading/ZoneModel.inc
//
// Every character is drawn between two others, nearer or farther, in the OCR-B faces of
// fonts-ocr-b and in the plain faces, regular and bold, of fonts-dejavu, fonts-liberation and
// fonts-freefont-ttf (some cards print their zones in a sans face), at a capital height of 7 to
// 60 pixels (80 to 600 dpi), stretched on one axis, a little askew or sheared, its ink spread or
// eroded, softened, on a tinted and uneven ground of any contrast, crossed by colour print gone
// gray (a line, a pattern of fine waves), noisy, some drawn small and enlarged as a
// low-resolution image is, some stored as JPEG at a low quality; each drawing is then measured by
// the reader's own cellFeatures(), on a frame a little off (as a line's measure is), and a few
// networks trained on those. Drawings held out of training are read by the new networks and by
// the classifier the reader is built with, face by face, for comparison. The seeds are fixed: the
// same fonts give the same weights.
#include <ft2build.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include FT_FREETYPE_H
#include <jpeglib.h>

#include "reading/ZoneCells.h"

namespace {

using rlx::reading::kCellFeatures;
using rlx::reading::kZoneCharacters;
using rlx::reading::kZoneClasses;

constexpr int kHidden = 160;
constexpr int kMembers = 3;  // networks whose odds are averaged
constexpr int kHiCap = 96;   // capital height the glyphs are drawn at before scaling down

struct Bitmap {
    int width = 0, height = 0, left = 0, top = 0;  // top: rows above the baseline
    double advance = 0;
    std::vector<float> ink;
};

struct Face {
    std::string file;
    double weight;  // share of the samples
    std::array<Bitmap, kZoneClasses> glyphs;
    double capHeight = 0, advance = 0;
};

bool loadFace(FT_Library library, Face &face) {
    FT_Face ft = nullptr;
    if (FT_New_Face(library, face.file.c_str(), 0, &ft) != 0) return false;
    FT_Set_Pixel_Sizes(ft, 0, 200);
    if (FT_Load_Char(ft, 'H', FT_LOAD_RENDER) != 0) return false;
    const double ppem = kHiCap * 200.0 / ft->glyph->bitmap.rows;
    FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(std::lround(ppem * 64)), 72, 72);
    for (int k = 0; k < kZoneClasses; ++k) {
        if (FT_Load_Char(ft, static_cast<FT_ULong>(kZoneCharacters[k]), FT_LOAD_RENDER) != 0)
            return false;
        const FT_GlyphSlot slot = ft->glyph;
        Bitmap &b = face.glyphs[k];
        b.width = static_cast<int>(slot->bitmap.width);
        b.height = static_cast<int>(slot->bitmap.rows);
        b.left = slot->bitmap_left;
        b.top = slot->bitmap_top;
        b.advance = slot->advance.x / 64.0;
        b.ink.resize(static_cast<std::size_t>(b.width) * b.height);
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                b.ink[static_cast<std::size_t>(y) * b.width + x] =
                    slot->bitmap.buffer[y * slot->bitmap.pitch + x] / 255.0f;
        if (kZoneCharacters[k] == 'H') face.capHeight = b.height;
    }
    face.advance = face.glyphs[kZoneCharacters.find('0')].advance;
    FT_Done_Face(ft);
    return face.capHeight > 0;
}

/// A drawn sample: a small gray image of three characters, the middle one the sample's.
struct Drawing {
    int width = 0, height = 0;
    std::vector<std::uint8_t> gray;
    double centre = 0, baseline = 0, pitch = 0, capHeight = 0;
};

// The classifier's last output: no character (one upside down, a window between two).
constexpr int kNoCharacter = kZoneClasses;
constexpr int kOutputs = kZoneClasses + 1;

/// A grayscale image compressed at \p quality and decoded again: the blocks and ringing of a
/// photo or a scan stored as JPEG.
void jpegRoundTrip(std::vector<std::uint8_t> &gray, int width, int height, int quality) {
    jpeg_compress_struct c{};
    jpeg_error_mgr cerr{};
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = gray.data() + static_cast<std::size_t>(c.next_scanline) * width;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    jpeg_decompress_struct d{};
    jpeg_error_mgr derr{};
    d.err = jpeg_std_error(&derr);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, buffer, size);
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = gray.data() + static_cast<std::size_t>(d.output_scanline) * width;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::free(buffer);
}

/// \p image turned by \p angle and sheared by \p shear about (cx, cy), bilinear.
std::vector<float> turnAndShear(const std::vector<float> &image, int w, int h, double angle,
                                double shear, double cx, double cy) {
    std::vector<float> out(image.size(), 0.0f);
    const double c = std::cos(angle), s = std::sin(angle);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The inverse: unshear, then turn back.
            const double dy = y - cy, dx = x - cx + shear * dy;
            const double sx = cx + c * dx + s * dy, sy = cy - s * dx + c * dy;
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            if (x0 < 0 || y0 < 0 || x0 + 1 >= w || y0 + 1 >= h) continue;
            const double fx = sx - x0, fy = sy - y0;
            auto at = [&](int px, int py) { return image[static_cast<std::size_t>(py) * w + px]; };
            out[static_cast<std::size_t>(y) * w + x] =
                static_cast<float>((1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                                   fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1)));
        }
    return out;
}

/// Summed area of a hi-res layer, for area sampling at any scale.
class AreaSums {
public:
    AreaSums(const std::vector<float> &layer, int w, int h)
        : w_(w), h_(h), sums_(static_cast<std::size_t>(w + 1) * (h + 1), 0) {
        for (int y = 0; y < h; ++y) {
            double row = 0;
            for (int x = 0; x < w; ++x) {
                row += layer[static_cast<std::size_t>(y) * w + x];
                sums_[(y + 1) * (w + 1) + x + 1] = sums_[y * (w + 1) + x + 1] + row;
            }
        }
    }
    double mean(double x0, double y0, double x1, double y1) const {
        auto at = [&](double x, double y) {
            const int X = std::clamp(static_cast<int>(std::lround(x)), 0, w_);
            const int Y = std::clamp(static_cast<int>(std::lround(y)), 0, h_);
            return sums_[Y * (w_ + 1) + X];
        };
        const double a = std::max(
            1.0, (std::lround(x1) - std::lround(x0)) * double(std::lround(y1) - std::lround(y0)));
        return (at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0)) / a;
    }

private:
    int w_, h_;
    std::vector<double> sums_;
};

Drawing draw(const Face &face, int middle, std::mt19937 &rng, bool upsideDown = false,
             double shift = 0) {
    std::uniform_real_distribution<double> unit(0, 1);
    auto between = [&](double a, double b) { return a + (b - a) * unit(rng); };
    // Size: capital height in pixels, more samples small where reading is hard.
    const double cap = std::exp(between(std::log(7.0), std::log(60.0)));
    const double stretchX = between(0.85, 1.15);
    const double pitch = cap * between(0.95, 1.3) * stretchX;
    const double sx = cap * stretchX / kHiCap, sy = cap / kHiCap;  // hi-res to target
    // Drawn small and enlarged: a low-resolution image scaled up.
    const double enlarge = unit(rng) < 0.4 && cap > 10 ? between(1.2, std::min(5.0, cap / 8)) : 1.0;

    // The hi-res composite: three glyphs on one baseline at the pitch, the neighbours a little
    // nearer or farther as a proportional face or an uneven printer sets them.
    const int hiPitch = static_cast<int>(std::lround(pitch / sx));
    const int hiW = 3 * hiPitch + 2 * kHiCap, hiH = 2 * kHiCap + kHiCap / 2;
    const int hiBase = kHiCap * 3 / 2;
    std::vector<float> hi(static_cast<std::size_t>(hiW) * hiH, 0);
    std::uniform_int_distribution<int> anyClass(0, kZoneClasses - 1);
    const int classes[3] = {unit(rng) < 0.3 ? kZoneClasses - 1 : anyClass(rng), middle,
                            unit(rng) < 0.3 ? kZoneClasses - 1 : anyClass(rng)};
    const double spread = between(-0.03, 0.05) * kHiCap;  // ink spread (+) or erosion (-)
    for (int k = 0; k < 3; ++k) {
        const Bitmap &g = face.glyphs[classes[k]];
        const double off = k == 1 ? 0.0 : between(-0.1, 0.12) * hiPitch * (k - 1);
        const int centre = kHiCap + hiPitch / 2 + k * hiPitch + static_cast<int>(std::lround(off));
        const int x0 = centre - static_cast<int>(g.advance / 2) + g.left;
        const int y0 = hiBase - g.top;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const int X = x0 + x, Y = y0 + y;
                if (X < 0 || Y < 0 || X >= hiW || Y >= hiH) continue;
                float &v = hi[static_cast<std::size_t>(Y) * hiW + X];
                v = std::max(v, g.ink[static_cast<std::size_t>(y) * g.width + x]);
            }
    }
    const double midX = kHiCap + hiPitch / 2 + hiPitch, midY = hiBase - kHiCap / 2.0;
    // Turned half a turn about the middle character: what a zone read the wrong way up shows.
    if (upsideDown) {
        std::vector<float> turned(hi.size());
        const int cx = 2 * (kHiCap + hiPitch / 2 + hiPitch), cy = 2 * hiBase - kHiCap / 2;
        for (int y = 0; y < hiH; ++y)
            for (int x = 0; x < hiW; ++x) {
                const int X = cx - x, Y = cy - y;
                turned[static_cast<std::size_t>(y) * hiW + x] =
                    X >= 0 && Y >= 0 && X < hiW && Y < hiH
                        ? hi[static_cast<std::size_t>(Y) * hiW + X]
                        : 0.0f;
            }
        hi = std::move(turned);
    }
    // A line a little askew or leaning: a card fed at a slant, print sheared by its transport.
    if (unit(rng) < 0.5)
        hi = turnAndShear(hi, hiW, hiH, between(-0.035, 0.035), between(-0.1, 0.1), midX, midY);
    // Spread or erosion by a max or min filter of the radius, rows then columns.
    const int radius = static_cast<int>(std::lround(std::abs(spread)));
    if (radius > 0) {
        std::vector<float> tmp(hi.size());
        const bool grow = spread > 0;
        auto pick = [grow](float a, float b) { return grow ? std::max(a, b) : std::min(a, b); };
        for (int y = 0; y < hiH; ++y)
            for (int x = 0; x < hiW; ++x) {
                float v = hi[static_cast<std::size_t>(y) * hiW + x];
                for (int d = -radius; d <= radius; ++d) {
                    const int X = std::clamp(x + d, 0, hiW - 1);
                    v = pick(v, hi[static_cast<std::size_t>(y) * hiW + X]);
                }
                tmp[static_cast<std::size_t>(y) * hiW + x] = v;
            }
        for (int y = 0; y < hiH; ++y)
            for (int x = 0; x < hiW; ++x) {
                float v = tmp[static_cast<std::size_t>(y) * hiW + x];
                for (int d = -radius; d <= radius; ++d) {
                    const int Y = std::clamp(y + d, 0, hiH - 1);
                    v = pick(v, tmp[static_cast<std::size_t>(Y) * hiW + x]);
                }
                hi[static_cast<std::size_t>(y) * hiW + x] = v;
            }
    }
    // Colour printed over or under the zone, gone gray: a thin line through the glyphs, or a
    // security pattern of fine waves over the whole ground.
    std::vector<float> over(hi.size(), 0.0f);
    const double overKind = unit(rng);
    const bool overprinted = overKind < 0.4;
    if (overprinted) {
        if (overKind < 0.22) {
            const double angle = unit(rng) < 0.6 ? between(-0.3, 0.3) : between(0, 3.14159);
            const double nx = -std::sin(angle), ny = std::cos(angle);
            const double px = midX + between(-0.4, 0.4) * hiPitch,
                         py = midY + between(-0.6, 0.6) * kHiCap;
            const double half = between(0.02, 0.09) * kHiCap;
            for (int y = 0; y < hiH; ++y)
                for (int x = 0; x < hiW; ++x) {
                    const double dist = std::abs((x - px) * nx + (y - py) * ny);
                    over[static_cast<std::size_t>(y) * hiW + x] =
                        static_cast<float>(std::clamp(half + 0.5 - dist, 0.0, 1.0));
                }
        } else {
            const double period = between(0.15, 0.5) * kHiCap, half = between(0.015, 0.05) * kHiCap;
            const double angle = between(0, 3.14159), wave = between(0, 0.15) * kHiCap;
            const double wavePeriod = between(0.5, 2.0) * kHiCap, phase = between(0, period);
            const double nx = -std::sin(angle), ny = std::cos(angle);
            for (int y = 0; y < hiH; ++y)
                for (int x = 0; x < hiW; ++x) {
                    const double along = x * ny - y * nx;
                    const double across =
                        x * nx + y * ny + phase + wave * std::sin(6.28318 * along / wavePeriod);
                    const double dist = std::abs(across - period * std::round(across / period));
                    over[static_cast<std::size_t>(y) * hiW + x] =
                        static_cast<float>(std::clamp(half + 0.5 - dist, 0.0, 1.0));
                }
        }
    }
    const AreaSums inkSums(hi, hiW, hiH);
    const AreaSums overSums(over, hiW, hiH);
    // The target image, first at the drawing's own (perhaps low) resolution.
    const double lowX = enlarge / sx, lowY = enlarge / sy;  // hi-res pixels per low pixel
    const double offX = between(0, 1), offY = between(0, 1);
    const int lw = static_cast<int>(hiW / lowX), lh = static_cast<int>(hiH / lowY);
    std::vector<double> low(static_cast<std::size_t>(lw) * lh), lowOver(low.size(), 0);
    for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x) {
            const double x0 = (x + offX) * lowX, y0 = (y + offY) * lowY;
            const double x1 = (x + 1 + offX) * lowX, y1 = (y + 1 + offY) * lowY;
            low[static_cast<std::size_t>(y) * lw + x] = inkSums.mean(x0, y0, x1, y1);
            if (overprinted)
                lowOver[static_cast<std::size_t>(y) * lw + x] = overSums.mean(x0, y0, x1, y1);
        }
    // Softened: a blur at that resolution, stronger where the print is small in its image.
    const double lowCap = cap / enlarge;
    const double blur = between(0, lowCap < 14 ? 1.6 : 1.1);
    auto soften = [&](std::vector<double> &layer) {
        const int r = static_cast<int>(std::ceil(2 * blur));
        std::vector<double> kernel(2 * r + 1);
        double total = 0;
        for (int d = -r; d <= r; ++d) total += kernel[d + r] = std::exp(-d * d / (2 * blur * blur));
        for (double &k : kernel) k /= total;
        std::vector<double> tmp(layer.size());
        for (int y = 0; y < lh; ++y)
            for (int x = 0; x < lw; ++x) {
                double v = 0;
                for (int d = -r; d <= r; ++d)
                    v += kernel[d + r] *
                         layer[static_cast<std::size_t>(y) * lw + std::clamp(x + d, 0, lw - 1)];
                tmp[static_cast<std::size_t>(y) * lw + x] = v;
            }
        for (int y = 0; y < lh; ++y)
            for (int x = 0; x < lw; ++x) {
                double v = 0;
                for (int d = -r; d <= r; ++d)
                    v += kernel[d + r] *
                         tmp[static_cast<std::size_t>(std::clamp(y + d, 0, lh - 1)) * lw + x];
                layer[static_cast<std::size_t>(y) * lw + x] = v;
            }
    };
    if (blur > 0.2) {
        soften(low);
        if (overprinted) soften(lowOver);
    }
    // Paper and ink, sometimes of low contrast; the ground tinted and uneven.
    const double paper = between(130, 255);
    const double ink = between(0, std::min(120.0, paper - 35));
    const double overDepth = between(0.15, 0.55);  // of the paper's reflectance
    const double slopeX = between(-25, 25) / lw, slopeY = between(-15, 15) / lh;
    const double ripple = unit(rng) < 0.3 ? between(0, 14) : 0.0;
    const double ripplePeriod = between(0.6, 3.0) * lowCap, rippleAngle = between(0, 3.14159);
    const double noise = between(0, 10);
    std::normal_distribution<double> gauss(0, 1);
    std::vector<std::uint8_t> lowGray(low.size());
    for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * lw + x;
            const double ground = std::clamp(
                paper + slopeX * (x - lw / 2.0) + slopeY * (y - lh / 2.0) +
                    ripple *
                        std::sin(6.28318 * (x * std::cos(rippleAngle) + y * std::sin(rippleAngle)) /
                                 ripplePeriod),
                ink + 25, 255.0);
            // Layers of print multiply the light they let through.
            const double tint = 1 - overDepth * std::min(1.0, lowOver[i]);
            const double v = (ground - (ground - ink) * std::min(1.0, low[i])) * tint;
            lowGray[i] = static_cast<std::uint8_t>(
                std::clamp(std::lround(v + noise * gauss(rng)), 0L, 255L));
        }
    // Stored as JPEG at a low quality, as photos and many scans are.
    if (unit(rng) < 0.35 && lw >= 8 && lh >= 8)
        jpegRoundTrip(lowGray, lw, lh, static_cast<int>(between(12, 75)));
    // Enlarged to the target resolution, bilinear, as a scan scaled up is.
    Drawing d;
    d.width = static_cast<int>(lw * enlarge), d.height = static_cast<int>(lh * enlarge);
    d.gray.resize(static_cast<std::size_t>(d.width) * d.height);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            const double fx = (x + 0.5) / enlarge - 0.5, fy = (y + 0.5) / enlarge - 0.5;
            const int x0 = std::clamp(static_cast<int>(std::floor(fx)), 0, lw - 1);
            const int y0 = std::clamp(static_cast<int>(std::floor(fy)), 0, lh - 1);
            const int x1 = std::min(x0 + 1, lw - 1), y1 = std::min(y0 + 1, lh - 1);
            const double ax = std::clamp(fx - x0, 0.0, 1.0), ay = std::clamp(fy - y0, 0.0, 1.0);
            auto at = [&](int px, int py) {
                return double(lowGray[static_cast<std::size_t>(py) * lw + px]);
            };
            const double v = (1 - ay) * ((1 - ax) * at(x0, y0) + ax * at(x1, y0)) +
                             ay * ((1 - ax) * at(x0, y1) + ax * at(x1, y1));
            d.gray[static_cast<std::size_t>(y) * d.width + x] =
                static_cast<std::uint8_t>(std::lround(v));
        }
    // Where the middle character stands in the target, in target pixels.
    d.centre = ((kHiCap + hiPitch / 2 + hiPitch + shift * hiPitch) / lowX - offX) * enlarge;
    d.baseline = (hiBase / lowY - offY) * enlarge;
    d.pitch = hiPitch * sx;
    d.capHeight = cap;
    return d;
}

struct Sample {
    rlx::reading::CellFeatures x;
    int label;
};

Sample measure(const Drawing &d, int label, std::mt19937 &rng) {
    std::uniform_real_distribution<double> jitter(-1, 1);
    rlx::reading::FaceImage image{d.gray.data(), d.width, d.height, 1, 600};
    const rlx::reading::GrayFace face(image);
    const rlx::reading::TurnedSampler sampler(face, 0);
    rlx::reading::CellFrame frame;
    // A line's measure is a little off: its pitch, capital height and baseline.
    frame.pitch = d.pitch * (1 + 0.05 * jitter(rng));
    frame.capHeight = d.capHeight * (1 + 0.1 * jitter(rng));
    frame.baseline = d.baseline + 0.08 * d.capHeight * jitter(rng);
    frame.background = rlx::reading::lineBackground(sampler, frame, 0, d.width);
    const double guess = d.centre + 0.2 * d.pitch * jitter(rng);
    const double centre = rlx::reading::inkCentre(sampler, frame, guess);
    return {rlx::reading::cellFeatures(sampler, frame, centre), label};
}

struct Network {
    std::vector<float> w1, b1, w2, b2;
};

void train(Network &net, const std::vector<Sample> &samples, std::mt19937 &rng, bool report) {
    const int in = kCellFeatures, hid = kHidden, out = kOutputs;
    std::normal_distribution<float> init(0, 1);
    net.w1.resize(hid * in), net.b1.assign(hid, 0), net.w2.resize(out * hid), net.b2.assign(out, 0);
    for (float &w : net.w1) w = init(rng) * std::sqrt(2.0f / in);
    for (float &w : net.w2) w = init(rng) * std::sqrt(2.0f / hid);
    // Adam over single samples.
    std::vector<float> m1(net.w1.size()), v1(net.w1.size()), mb1(hid), vb1(hid);
    std::vector<float> m2(net.w2.size()), v2(net.w2.size()), mb2(out), vb2(out);
    const float beta1 = 0.9f, beta2 = 0.999f, eps = 1e-8f;
    long step = 0;
    constexpr int kEpochs = 12;
    std::vector<std::size_t> order(samples.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<float> h(hid), p(out), dh(hid);
    float correct1 = 1, correct2 = 1;  // Adam's bias corrections at this step
    auto adam = [&](float &w, float &m, float &v, float g, float rate) {
        m = beta1 * m + (1 - beta1) * g;
        v = beta2 * v + (1 - beta2) * g * g;
        w -= rate * (m * correct1) / (std::sqrt(v * correct2) + eps);
    };
    for (int epoch = 0; epoch < kEpochs; ++epoch) {
        std::shuffle(order.begin(), order.end(), rng);
        // Coarse first, then ever finer: single-sample steps at the first rate only wander about
        // the minimum.
        const float rate = 0.001f * (epoch < kEpochs / 2       ? 1.0f
                                     : epoch < kEpochs * 3 / 4 ? 0.3f
                                                               : 0.1f);
        double loss = 0;
        int right = 0;
        for (const std::size_t index : order) {
            const Sample &s = samples[index];
            ++step;
            correct1 = 1 / (1 - std::pow(beta1, float(std::min(step, 10000L))));
            correct2 = 1 / (1 - std::pow(beta2, float(std::min(step, 100000L))));
            for (int j = 0; j < hid; ++j) {
                float sum = net.b1[j];
                for (int i = 0; i < in; ++i) sum += net.w1[j * in + i] * s.x[i];
                h[j] = std::max(0.0f, sum);
            }
            float top = -1e30f;
            for (int o = 0; o < out; ++o) {
                float sum = net.b2[o];
                for (int j = 0; j < hid; ++j) sum += net.w2[o * hid + j] * h[j];
                p[o] = sum;
                top = std::max(top, sum);
            }
            float total = 0;
            for (float &v : p) total += v = std::exp(v - top);
            for (float &v : p) v /= total;
            loss -= std::log(std::max(p[s.label], 1e-9f));
            right += std::max_element(p.begin(), p.end()) - p.begin() == s.label;
            p[s.label] -= 1;  // now the gradient at the outputs
            std::fill(dh.begin(), dh.end(), 0.0f);
            for (int o = 0; o < out; ++o) {
                for (int j = 0; j < hid; ++j) {
                    dh[j] += p[o] * net.w2[o * hid + j];
                    adam(net.w2[o * hid + j], m2[o * hid + j], v2[o * hid + j], p[o] * h[j], rate);
                }
                adam(net.b2[o], mb2[o], vb2[o], p[o], rate);
            }
            for (int j = 0; j < hid; ++j) {
                if (h[j] <= 0) continue;
                for (int i = 0; i < in; ++i)
                    adam(net.w1[j * in + i], m1[j * in + i], v1[j * in + i], dh[j] * s.x[i], rate);
                adam(net.b1[j], mb1[j], vb1[j], dh[j], rate);
            }
        }
        if (report)
            std::fprintf(stderr, "epoch %d: loss %.4f, %.2f %% right\n", epoch,
                         loss / samples.size(), 100.0 * right / samples.size());
    }
}

/// The members' mean probability of each output.
std::vector<float> odds(const std::vector<Network> &members, const rlx::reading::CellFeatures &x) {
    const int in = kCellFeatures, hid = kHidden;
    std::vector<float> h(hid), p(kOutputs), mean(kOutputs, 0.0f);
    for (const Network &net : members) {
        for (int j = 0; j < hid; ++j) {
            float sum = net.b1[j];
            for (int i = 0; i < in; ++i) sum += net.w1[j * in + i] * x[i];
            h[j] = std::max(0.0f, sum);
        }
        float top = -1e30f, total = 0;
        for (int o = 0; o < kOutputs; ++o) {
            float sum = net.b2[o];
            for (int j = 0; j < hid; ++j) sum += net.w2[o * hid + j] * h[j];
            top = std::max(top, p[o] = sum);
        }
        for (float &v : p) total += v = std::exp(v - top);
        for (int o = 0; o < kOutputs; ++o) mean[o] += p[o] / total / members.size();
    }
    return mean;
}

void writeArray(std::ofstream &out, const char *name, const std::vector<float> &values) {
    out << "constexpr float " << name << "[" << values.size() << "] = {";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % 8 == 0) out << "\n    ";
        char text[32];
        std::snprintf(text, sizeof text, "%.6ef,", values[i]);
        out << text << (i % 8 == 7 ? "" : " ");
    }
    out << "\n};\n";
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.inc\n", argv[0]);
        return 2;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return 1;
    const std::string ocrb = "/usr/share/fonts/opentype/ocr-b/";
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    const std::string liberation = "/usr/share/fonts/truetype/liberation/";
    const std::string freefont = "/usr/share/fonts/truetype/freefont/";
    std::vector<Face> faces;
    // The OCR-B faces zones are printed in: regular, sharp and oblique (a slanted scan). Not
    // the package's inverted and outline faces: no zone is printed white on black or hollow.
    faces.push_back({ocrb + "OCRB.otf", 2.0, {}, 0, 0});
    faces.push_back({ocrb + "OCRBS.otf", 1.5, {}, 0, 0});
    faces.push_back({ocrb + "OCRBL.otf", 1.0, {}, 0, 0});
    // The plain faces, regular and bold, of the three Debian families.
    for (const std::string &file :
         {dejavu + "DejaVuSans.ttf", dejavu + "DejaVuSansMono.ttf",
          dejavu + "DejaVuSansCondensed.ttf", dejavu + "DejaVuSans-Bold.ttf",
          dejavu + "DejaVuSansMono-Bold.ttf", liberation + "LiberationSans-Regular.ttf",
          liberation + "LiberationSans-Bold.ttf", liberation + "LiberationSansNarrow-Regular.ttf",
          liberation + "LiberationMono-Regular.ttf", freefont + "FreeSans.ttf",
          freefont + "FreeSansBold.ttf"})
        faces.push_back({file, 0.35, {}, 0, 0});
    std::vector<Face> loaded;
    for (Face &face : faces) {
        if (!loadFace(library, face)) {
            std::fprintf(stderr,
                         "cannot load %s (fonts-ocr-b, fonts-dejavu, fonts-liberation, "
                         "fonts-freefont-ttf)\n",
                         face.file.c_str());
            return 1;
        }
        loaded.push_back(std::move(face));
    }
    // Each drawing has a seed of its own, so the drawings are the same however many threads
    // draw them.
    struct Job {
        int face, label;
        bool upsideDown;
        double shift;
        std::uint32_t seed;
    };
    std::vector<Job> jobs, heldOut;
    constexpr int kPerClassAndFace = 400;
    std::uint32_t seed = 420;
    for (int f = 0; f < static_cast<int>(loaded.size()); ++f)
        for (int k = 0; k < kZoneClasses; ++k)
            for (int n = 0; n < kPerClassAndFace * loaded[f].weight; ++n)
                jobs.push_back({f, k, false, 0.0, seed++});
    // No character: characters upside down, and windows halfway between two.
    for (int f = 0; f < static_cast<int>(loaded.size()); ++f)
        for (int n = 0; n < 4 * kPerClassAndFace * loaded[f].weight; ++n) {
            const bool upsideDown = n % 2 == 0;
            jobs.push_back(
                {f, -1, upsideDown, upsideDown ? 0.0 : (n % 4 == 1 ? 0.5 : -0.5), seed++});
        }
    // Drawings the network never sees, to tell how well it reads print like, not equal to, its
    // own.
    for (int f = 0; f < static_cast<int>(loaded.size()); ++f)
        for (int k = 0; k < kZoneClasses; ++k)
            for (int n = 0; n < 20; ++n) heldOut.push_back({f, k, false, 0.0, seed++});
    auto run = [&](const std::vector<Job> &list) {
        std::vector<Sample> out(list.size());
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (std::size_t i = t; i < list.size(); i += threads) {
                    const Job &job = list[i];
                    std::mt19937 rng(job.seed);
                    std::uniform_int_distribution<int> anyClass(0, kZoneClasses - 1);
                    const int drawn = job.label >= 0 ? job.label : anyClass(rng);
                    const Drawing d = draw(loaded[job.face], drawn, rng, job.upsideDown, job.shift);
                    out[i] = measure(d, job.label >= 0 ? job.label : kNoCharacter, rng);
                }
            });
        for (std::thread &w : workers) w.join();
        return out;
    };
    std::vector<Sample> samples = run(jobs);
    const std::vector<Sample> check = run(heldOut);
    std::fprintf(stderr, "%zu samples\n", samples.size());
    std::mt19937 rng(420);
    // Several networks, each from its own start and order, their odds averaged: one network's
    // quirks on print unlike its training are rarely another's.
    std::vector<Network> members(kMembers);
    {
        std::vector<std::thread> trainers;
        for (int m = 0; m < kMembers; ++m)
            trainers.emplace_back([&, m] {
                std::mt19937 rng(420 + m);
                train(members[m], samples, rng, m == 0);
            });
        for (std::thread &t : trainers) t.join();
    }
    // How the networks read the held-out drawings, face by face, against the classifier the
    // reader is built with now; then what the new networks confuse most.
    std::vector<int> confused(kOutputs * kOutputs, 0);
    for (int f = 0; f < static_cast<int>(loaded.size()); ++f) {
        int right = 0, single = 0, builtIn = 0, total = 0;
        for (std::size_t i = 0; i < check.size(); ++i) {
            if (heldOut[i].face != f) continue;
            ++total;
            // The likeliest character, as the reader takes it (no character is its own test).
            auto likeliest = [](const auto &p) {
                return static_cast<int>(std::max_element(p.begin(), p.begin() + kZoneClasses) -
                                        p.begin());
            };
            const int taken = likeliest(odds(members, check[i].x));
            right += taken == check[i].label;
            if (taken != check[i].label) ++confused[check[i].label * kOutputs + taken];
            single += likeliest(odds({members.front()}, check[i].x)) == check[i].label;
            builtIn += likeliest(rlx::reading::classifyCell(check[i].x)) == check[i].label;
        }
        std::fprintf(stderr,
                     "held out %-36s %5.1f %% right (one network %5.1f %%, built in %5.1f %%)\n",
                     loaded[f].file.substr(loaded[f].file.rfind('/') + 1).c_str(),
                     100.0 * right / std::max(1, total), 100.0 * single / std::max(1, total),
                     100.0 * builtIn / std::max(1, total));
    }
    std::vector<std::pair<int, int>> worst;
    for (int k = 0; k < kOutputs * kOutputs; ++k)
        if (confused[k] > 0) worst.push_back({confused[k], k});
    std::sort(worst.rbegin(), worst.rend());
    std::fprintf(stderr, "held out, most confused:");
    auto name = [](int o) { return o < kZoneClasses ? kZoneCharacters[o] : '~'; };
    for (std::size_t k = 0; k < std::min<std::size_t>(worst.size(), 16); ++k)
        std::fprintf(stderr, " %c->%c %d", name(worst[k].second / kOutputs),
                     name(worst[k].second % kOutputs), worst[k].first);
    std::fprintf(stderr, "\n");
    std::ofstream out(argv[1]);
    out << "// Generated by reading/model/make_zone_model.cpp (rlx420-make-zone-model): do not "
           "edit.\n";
    out << "constexpr int kModelInputs = " << kCellFeatures << ";\n";
    out << "constexpr int kModelHidden = " << kHidden << ";\n";
    out << "constexpr int kModelOutputs = " << kOutputs << ";\n";
    out << "constexpr int kModelMembers = " << kMembers << ";\n";
    auto joined = [&](auto field) {
        std::vector<float> all;
        for (const Network &net : members)
            all.insert(all.end(), (net.*field).begin(), (net.*field).end());
        return all;
    };
    writeArray(out, "kModelWeights1", joined(&Network::w1));
    writeArray(out, "kModelBias1", joined(&Network::b1));
    writeArray(out, "kModelWeights2", joined(&Network::w2));
    writeArray(out, "kModelBias2", joined(&Network::b2));
    FT_Done_FreeType(library);
    return out ? 0 : 1;
}
