// make_zone_model.cpp: trains the zone characters' classifier (reading/ZoneCells) on print it
// draws itself, and writes its weights as reading/ZoneModel.inc.
//
//   cmake --build build --target rlx420_make_zone_model
//   build/bin/rlx420-make-zone-model reading/ZoneModel.inc
//
// Every character is drawn between two others in each OCR-B face of fonts-ocr-b and in the
// plain faces of fonts-dejavu (some cards print their zones in a sans face), at a capital
// height of 7 to 60 pixels (80 to 600 dpi), stretched on one axis, its ink spread or eroded,
// softened, noisy, some drawn small and enlarged as a low-resolution image is; each drawing is
// then measured by the reader's own cellFeatures(), on a frame a little off (as a line's
// measure is), and the network trained on those. The seed is fixed: the same fonts give the
// same weights.
#include <ft2build.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include FT_FREETYPE_H

#include "reading/ZoneCells.h"

namespace {

using rlx::reading::kCellFeatures;
using rlx::reading::kZoneCharacters;
using rlx::reading::kZoneClasses;

constexpr int kHidden = 96;
constexpr int kHiCap = 96;  // capital height the glyphs are drawn at before scaling down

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

    // The hi-res composite: three glyphs on one baseline at the pitch.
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
        const int centre = kHiCap + hiPitch / 2 + k * hiPitch;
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
    // Summed area of the hi-res ink, for area sampling at any scale.
    std::vector<double> sums(static_cast<std::size_t>(hiW + 1) * (hiH + 1), 0);
    for (int y = 0; y < hiH; ++y) {
        double row = 0;
        for (int x = 0; x < hiW; ++x) {
            row += hi[static_cast<std::size_t>(y) * hiW + x];
            sums[(y + 1) * (hiW + 1) + x + 1] = sums[y * (hiW + 1) + x + 1] + row;
        }
    }
    auto area = [&](double x0, double y0, double x1, double y1) {
        auto at = [&](double x, double y) {
            const int X = std::clamp(static_cast<int>(std::lround(x)), 0, hiW);
            const int Y = std::clamp(static_cast<int>(std::lround(y)), 0, hiH);
            return sums[Y * (hiW + 1) + X];
        };
        const double a = std::max(
            1.0, (std::lround(x1) - std::lround(x0)) * double(std::lround(y1) - std::lround(y0)));
        return (at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0)) / a;
    };
    // The target image, first at the drawing's own (perhaps low) resolution.
    const double lowX = enlarge / sx, lowY = enlarge / sy;  // hi-res pixels per low pixel
    const double offX = between(0, 1), offY = between(0, 1);
    const int lw = static_cast<int>(hiW / lowX), lh = static_cast<int>(hiH / lowY);
    std::vector<double> low(static_cast<std::size_t>(lw) * lh);
    for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x)
            low[static_cast<std::size_t>(y) * lw + x] = area(
                (x + offX) * lowX, (y + offY) * lowY, (x + 1 + offX) * lowX, (y + 1 + offY) * lowY);
    // Softened: a small blur at that resolution.
    const double blur = between(0, 1.1);
    if (blur > 0.2) {
        const int r = static_cast<int>(std::ceil(2 * blur));
        std::vector<double> kernel(2 * r + 1);
        double total = 0;
        for (int d = -r; d <= r; ++d) total += kernel[d + r] = std::exp(-d * d / (2 * blur * blur));
        for (double &k : kernel) k /= total;
        std::vector<double> tmp(low.size());
        for (int y = 0; y < lh; ++y)
            for (int x = 0; x < lw; ++x) {
                double v = 0;
                for (int d = -r; d <= r; ++d)
                    v += kernel[d + r] *
                         low[static_cast<std::size_t>(y) * lw + std::clamp(x + d, 0, lw - 1)];
                tmp[static_cast<std::size_t>(y) * lw + x] = v;
            }
        for (int y = 0; y < lh; ++y)
            for (int x = 0; x < lw; ++x) {
                double v = 0;
                for (int d = -r; d <= r; ++d)
                    v += kernel[d + r] *
                         tmp[static_cast<std::size_t>(std::clamp(y + d, 0, lh - 1)) * lw + x];
                low[static_cast<std::size_t>(y) * lw + x] = v;
            }
    }
    const double paper = between(150, 255), ink = between(0, std::min(110.0, paper - 50));
    const double noise = between(0, 10);
    std::normal_distribution<double> gauss(0, 1);
    std::vector<double> lowGray(low.size());
    for (std::size_t i = 0; i < low.size(); ++i)
        lowGray[i] = std::clamp(paper - (paper - ink) * std::min(1.0, low[i]) + noise * gauss(rng),
                                0.0, 255.0);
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
                return lowGray[static_cast<std::size_t>(py) * lw + px];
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
    frame.pitch = d.pitch * (1 + 0.03 * jitter(rng));
    frame.capHeight = d.capHeight * (1 + 0.07 * jitter(rng));
    frame.baseline = d.baseline + 0.06 * d.capHeight * jitter(rng);
    frame.background = rlx::reading::lineBackground(sampler, frame, 0, d.width);
    const double guess = d.centre + 0.15 * d.pitch * jitter(rng);
    const double centre = rlx::reading::inkCentre(sampler, frame, guess);
    return {rlx::reading::cellFeatures(sampler, frame, centre), label};
}

struct Network {
    std::vector<float> w1, b1, w2, b2;
};

void train(Network &net, std::vector<Sample> &samples, std::mt19937 &rng) {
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
    constexpr int kEpochs = 10;
    std::vector<float> h(hid), p(out), dh(hid);
    float correct1 = 1, correct2 = 1;  // Adam's bias corrections at this step
    auto adam = [&](float &w, float &m, float &v, float g, float rate) {
        m = beta1 * m + (1 - beta1) * g;
        v = beta2 * v + (1 - beta2) * g * g;
        w -= rate * (m * correct1) / (std::sqrt(v * correct2) + eps);
    };
    for (int epoch = 0; epoch < kEpochs; ++epoch) {
        std::shuffle(samples.begin(), samples.end(), rng);
        const float rate = 0.001f * (epoch < kEpochs - 3 ? 1.0f : 0.3f);
        double loss = 0;
        int right = 0;
        for (const Sample &s : samples) {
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
        std::fprintf(stderr, "epoch %d: loss %.4f, %.2f %% right\n", epoch, loss / samples.size(),
                     100.0 * right / samples.size());
    }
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
    std::vector<Face> faces;
    for (const char *file :
         {"OCRB.otf", "OCRBE.otf", "OCRBF.otf", "OCRBL.otf", "OCRBS.otf", "OCRBX.otf"})
        faces.push_back({ocrb + file, 1.0, {}, 0, 0});
    for (const char *file : {"DejaVuSans.ttf", "DejaVuSansMono.ttf", "DejaVuSansCondensed.ttf"})
        faces.push_back({dejavu + file, 0.5, {}, 0, 0});
    std::vector<Face> loaded;
    for (Face &face : faces) {
        if (!loadFace(library, face)) {
            std::fprintf(stderr, "cannot load %s (fonts-ocr-b, fonts-dejavu)\n", face.file.c_str());
            return 1;
        }
        loaded.push_back(std::move(face));
    }
    std::mt19937 rng(420);
    std::vector<Sample> samples;
    constexpr int kPerClassAndFace = 220;
    for (const Face &face : loaded)
        for (int k = 0; k < kZoneClasses; ++k)
            for (int n = 0; n < kPerClassAndFace * face.weight; ++n)
                samples.push_back(measure(draw(face, k, rng), k, rng));
    // No character: characters upside down, and windows halfway between two.
    std::uniform_int_distribution<int> anyClass(0, kZoneClasses - 1);
    for (const Face &face : loaded)
        for (int n = 0; n < 4 * kPerClassAndFace * face.weight; ++n) {
            const bool upsideDown = n % 2 == 0;
            samples.push_back(measure(draw(face, anyClass(rng), rng, upsideDown,
                                           upsideDown ? 0.0 : (n % 4 == 1 ? 0.5 : -0.5)),
                                      kNoCharacter, rng));
        }
    std::fprintf(stderr, "%zu samples\n", samples.size());
    Network net;
    train(net, samples, rng);
    std::ofstream out(argv[1]);
    out << "// Generated by reading/model/make_zone_model.cpp (rlx420-make-zone-model): do not "
           "edit.\n";
    out << "constexpr int kModelInputs = " << kCellFeatures << ";\n";
    out << "constexpr int kModelHidden = " << kHidden << ";\n";
    out << "constexpr int kModelOutputs = " << kOutputs << ";\n";
    writeArray(out, "kModelWeights1", net.w1);
    writeArray(out, "kModelBias1", net.b1);
    writeArray(out, "kModelWeights2", net.w2);
    writeArray(out, "kModelBias2", net.b2);
    FT_Done_FreeType(library);
    return out ? 0 : 1;
}
