// Typeface.cpp: font files read once, glyphs rendered by FreeType and blended in their ink.
#include "sim/Typeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Fonts.h"
#include "platform/Log.h"

namespace rlx::sim {

namespace {
// Turns text into anti-aliased pixels on a canvas. The font files are read once per process and
// shared, while each Typesetter opens its own FreeType faces over those bytes. Drawing selects a
// face at a size, loads one glyph at a time and blends its coverage into the canvas; measuring
// walks the text the same way without painting. A missing font or glyph is skipped, so the rest of
// the drawing goes on.
constexpr int kDpi = 600;

struct FontFile {
    std::string_view path;     ///< under the system font directory
    std::string_view package;  ///< the Debian package that installs it
};
// Indexed by the value of Font, as are the loaded bytes and the faces, so the order here must
// follow that enum.
constexpr std::array<FontFile, 3> kFontFiles{{
    {"truetype/dejavu/DejaVuSans.ttf", "fonts-dejavu-core"},
    {"truetype/dejavu/DejaVuSans-Bold.ttf", "fonts-dejavu-core"},
    {"opentype/ocr-b/OCRB.otf", "fonts-ocr-b"},
}};

/// The bytes of each font, read at the first use in the process; empty when it is missing. Never
/// destroyed: a paced unit's drawing thread may still set text in them while the process exits.
const std::vector<std::uint8_t> &fontBytes(Font font) {
    // The initializer runs once even when several threads arrive together, and it reads all three
    // files whichever font was asked for.
    static const auto &bytes = *new std::array<std::vector<std::uint8_t>, 3>([] {
        std::array<std::vector<std::uint8_t>, 3> read;
        for (std::size_t i = 0; i < kFontFiles.size(); ++i) {
            std::filesystem::path lookedAt;
            if (auto file = platform::readSystemFont(kFontFiles[i].path, lookedAt)) {
                read[i] = std::move(*file);
            } else {
                log::error(log::Category::Sim,
                           "the virtual unit's cards are printed without their text in a font "
                           "that is missing: %s (Debian package %.*s) cannot be read",
                           lookedAt.string().c_str(),
                           static_cast<int>(kFontFiles[i].package.size()),
                           kFontFiles[i].package.data());
            }
        }
        return read;
    }());
    return bytes[static_cast<std::size_t>(font)];
}

/// The next code point of UTF-8 \p text from \p at; a malformed byte stands for itself.
char32_t nextCodePoint(std::string_view text, std::size_t &at) {
    // Goes through unsigned char, since a plain char may be negative and would fail the
    // comparisons below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // Keeps the payload bits of the lead byte: for C3 A9 one byte follows, the mask is 0x1F and
    // leaves 3, and 3 << 6 | 0x29 gives 0xE9.
    char32_t code = lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        if (at + k >= text.size() || (byte(at + k) & 0xC0) != 0x80) {
            // Steps over the lead byte alone, so the bytes after it are decoded afresh. Every path
            // moves on by at least one byte, which lets the callers' loops end.
            ++at;
            return lead;
        }
        code = code << 6 | (byte(at + k) & 0x3F);
    }
    at += extra + 1;
    // The mask above is too narrow for a single byte ('A', 0x41, would become 1), so such a byte
    // is returned whole.
    return extra == 0 ? lead : code;
}

std::uint8_t blend(std::uint8_t paper, std::uint8_t ink, unsigned coverage) {
    // Adding 127 rounds to the nearest value. Coverage 0 gives back the paper and 255 the ink;
    // white paper under black ink at 128 gives 127.
    return static_cast<std::uint8_t>((paper * (255 - coverage) + ink * coverage + 127) / 255);
}

// Expects one coverage byte per pixel, and cuts off whatever falls outside the canvas, so callers
// may place glyphs partly over its edge.
void blit(Canvas &face, const FT_Bitmap &bitmap, int left, int top, Bgr ink) {
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int y = top + static_cast<int>(row);
        if (y < 0 || y >= face.height()) continue;
        // Rows lie pitch bytes apart, which can differ from the width.
        const unsigned char *cover =
            bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        std::uint8_t *pixel = face.row(y);
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const int x = left + static_cast<int>(col);
            if (x < 0 || x >= face.width() || cover[col] == 0) continue;
            std::uint8_t *p = pixel + 3 * static_cast<std::size_t>(x);
            p[0] = blend(p[0], ink.b, cover[col]);
            p[1] = blend(p[1], ink.g, cover[col]);
            p[2] = blend(p[2], ink.r, cover[col]);
        }
    }
}
}  // namespace

bool fontsInstalled() {
    return !fontBytes(Font::Sans).empty() && !fontBytes(Font::SansBold).empty() &&
           !fontBytes(Font::OcrB).empty();
}

// Owns the FreeType library and one face per font; a face stays null when its font is missing or
// unreadable. Setting a size changes the shared face, so a pointer from at() keeps its size only
// until the next at() for that font.
struct Typesetter::Faces {
    FT_Library library = nullptr;
    std::array<FT_Face, 3> faces{};

    Faces() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            log::error(log::Category::Sim, "FreeType cannot be started: cards carry no text");
            return;
        }
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const auto &bytes = fontBytes(static_cast<Font>(i));
            if (bytes.empty()) continue;
            // FreeType does not copy the bytes, so they must outlive the face; fontBytes() keeps
            // them for the whole process.
            if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                                   &faces[i]) != 0) {
                faces[i] = nullptr;
                log::error(log::Category::Sim, "the font %.*s is no font FreeType reads",
                           static_cast<int>(kFontFiles[i].path.size()), kFontFiles[i].path.data());
            }
        }
    }
    ~Faces() {
        // Faces go before the library that they belong to.
        for (FT_Face face : faces)
            if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
    Faces(const Faces &) = delete;
    Faces &operator=(const Faces &) = delete;

    /// The face of \p font at \p sizePt, or nullptr when it is missing.
    FT_Face at(Font font, double sizePt) {
        FT_Face face = faces[static_cast<std::size_t>(font)];
        if (face == nullptr) return nullptr;
        // FreeType takes sizes in 1/64 point: 8.5 points become 544. The width of 0 passed below
        // means the same as the height.
        const auto size = static_cast<FT_F26Dot6>(std::lround(sizePt * 64));
        if (FT_Set_Char_Size(face, 0, size, kDpi, kDpi) != 0) return nullptr;
        return face;
    }
};

Typesetter::Typesetter() : faces_(std::make_unique<Faces>()) {}
// Defined here because unique_ptr can delete Faces only where the type is complete.
Typesetter::~Typesetter() = default;

int Typesetter::draw(Canvas &face, Font font, double sizePt, int x, int baseline,
                     std::string_view text, Bgr ink) {
    FT_Face ft = faces_->at(font, sizePt);
    if (ft == nullptr) return x;
    // The pen advances in 1/64 pixels, so that a line's spacing does not drift by rounding.
    long pen = static_cast<long>(x) * 64;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t code = nextCodePoint(text, at);
        // A character that fails to load is left out and takes no advance.
        if (FT_Load_Char(ft, code, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) continue;
        const FT_GlyphSlot glyph = ft->glyph;
        // bitmap_top counts upwards from the baseline while canvas rows count downwards, hence the
        // subtraction below. The slot is reused by the next load, so the glyph is painted first.
        blit(face, glyph->bitmap, static_cast<int>(pen >> 6) + glyph->bitmap_left,
             baseline - glyph->bitmap_top, ink);
        pen += glyph->advance.x;
    }
    return static_cast<int>(pen >> 6);
}

int Typesetter::width(Font font, double sizePt, std::string_view text) {
    FT_Face ft = faces_->at(font, sizePt);
    if (ft == nullptr) return 0;
    long pen = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t code = nextCodePoint(text, at);
        // Uses the same hinting target as draw(), so that the measured advances match the drawn
        // ones, but renders no bitmap.
        if (FT_Load_Char(ft, code, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) continue;
        pen += ft->glyph->advance.x;
    }
    return static_cast<int>(pen >> 6);
}

void Typesetter::drawPitched(Canvas &face, Font font, double capHeightPx, double x, int baseline,
                             double pitchPx, std::string_view text, Bgr ink) {
    // The size whose capital H is capHeightPx tall: measured once at a reference size.
    constexpr double kReferencePt = 100;
    FT_Face ft = faces_->at(font, kReferencePt);
    // Without hinting the height is that of the outline, not one fitted to the pixel grid.
    if (ft == nullptr || FT_Load_Char(ft, 'H', FT_LOAD_NO_HINTING) != 0) return;
    const double capAtReference = ft->glyph->metrics.height / 64.0;
    if (capAtReference <= 0) return;
    // Height grows in proportion to size: if H is 600 pixels tall at 100 points, a wanted 30
    // pixels gives 5 points.
    ft = faces_->at(font, kReferencePt * capHeightPx / capAtReference);
    if (ft == nullptr) return;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each byte is one character and one cell here, with no UTF-8 decoding; one that fails to
        // load leaves its cell empty.
        if (FT_Load_Char(ft, static_cast<unsigned char>(text[i]), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot glyph = ft->glyph;
        // With x 100 and a pitch of 60, the third cell is centred on 250, and a bitmap 40 pixels
        // wide starts at 230. The glyph's own bearing and advance play no part.
        const double cellCentre = x + (static_cast<double>(i) + 0.5) * pitchPx;
        const int left = static_cast<int>(std::lround(cellCentre - glyph->bitmap.width / 2.0));
        blit(face, glyph->bitmap, left, baseline - glyph->bitmap_top, ink);
    }
}

}  // namespace rlx::sim
