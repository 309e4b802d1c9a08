// Glyphs.cpp: the OCR-B characters of a machine-readable zone, drawn through FreeType at the
// size a zone was printed, as the recogniser's templates.
#include "reading/Glyphs.h"

#include <ft2build.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include FT_FREETYPE_H

#include "platform/Fonts.h"
#include "platform/Log.h"

namespace rlx::reading {

namespace {

// Debian's fonts-ocr-b: the font the zones are printed in.
constexpr const char *kFontFile = "opentype/ocr-b/OCRB.otf";

/// The font, loaded once; FreeType faces are not for several threads at once, so every use
/// holds the lock.
class ZoneFont {
public:
    static ZoneFont &instance() {
        // A function's static is initialised once even when threads race for it, so a failed load
        // is logged once and not tried again.
        static ZoneFont font;
        return font;
    }
    std::mutex lock;
    FT_Face face() const { return face_; }
    double capRatio = 0;      // capital height / pixels per em
    double advanceRatio = 0;  // advance / pixels per em

private:
    ZoneFont() {
        std::filesystem::path lookedAt;
        auto bytes = platform::readSystemFont(kFontFile, lookedAt);
        if (!bytes) {
            log::warning(log::Category::Imaging,
                         "the OCR-B font %s (fonts-ocr-b) cannot be read: no zone is read",
                         kFontFile);
            return;
        }
        // FreeType reads a memory face from the caller's buffer without copying it, so the bytes
        // must live as long as the face.
        data_ = std::move(*bytes);
        if (FT_Init_FreeType(&library_) != 0) return;
        if (FT_New_Memory_Face(library_, data_.data(), static_cast<FT_Long>(data_.size()), 0,
                               &face_) != 0) {
            face_ = nullptr;
            log::warning(log::Category::Imaging,
                         "the OCR-B font cannot be loaded: no zone is read");
            return;
        }
        constexpr int kProbe = 200;
        // Both ratios are measured once at a large size, where rounding to whole rows matters
        // little: an H of 140 rows at 200 pixels gives 0.7.
        FT_Set_Pixel_Sizes(face_, 0, kProbe);
        if (FT_Load_Char(face_, 'H', FT_LOAD_RENDER) == 0) {
            capRatio = face_->glyph->bitmap.rows / static_cast<double>(kProbe);
            // The advance comes in 26.6 fixed point, so 64 units make a pixel.
            advanceRatio = face_->glyph->advance.x / 64.0 / kProbe;
        }
        // capRatio is a divisor in zoneGlyphs and zoneAdvance; without a usable one the face is
        // dropped, and both take the path for a missing font.
        if (capRatio <= 0) {
            FT_Done_Face(face_);
            face_ = nullptr;
        }
    }
    ~ZoneFont() {
        // The face goes first, as closing the library frees its faces too and would leave face_
        // dangling.
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    std::vector<std::uint8_t> data_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace

std::vector<Glyph> zoneGlyphs(double capHeightPx, double widthScale) {
    ZoneFont &font = ZoneFont::instance();
    // Held for the whole drawing: the size, the transform and the glyph slot belong to the one
    // shared face, and each load overwrites the slot.
    std::lock_guard guard(font.lock);
    std::vector<Glyph> glyphs;
    if (!font.face() || capHeightPx < 4) return glyphs;
    // With a ratio of 0.7, capitals 21 pixels high need 30 pixels per em.
    const double ppem = capHeightPx / font.capRatio;
    // The matrix is 16.16 fixed point, where 0x10000 is 1: only the width is scaled.
    FT_Matrix scale{static_cast<FT_Fixed>(std::lround(widthScale * 65536.0)), 0, 0, 0x10000};
    FT_Set_Transform(font.face(), &scale, nullptr);
    // At 72 dpi a point is a pixel, so this sets a fractional size in 64ths, which
    // FT_Set_Pixel_Sizes cannot.
    FT_Set_Char_Size(font.face(), 0, static_cast<FT_F26Dot6>(std::lround(ppem * 64)), 72, 72);
    for (char c : kZoneCharacters) {
        // A character that fails to load is left out, so find glyphs by their character, not by
        // their index in kZoneCharacters.
        if (FT_Load_Char(font.face(), static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot slot = font.face()->glyph;
        const FT_Bitmap &bitmap = slot->bitmap;
        Glyph glyph;
        glyph.character = c;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.height = static_cast<int>(bitmap.rows);
        glyph.baseline = slot->bitmap_top;
        glyph.left = slot->bitmap_left;
        glyph.ink.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
        for (int y = 0; y < glyph.height; ++y)
            for (int x = 0; x < glyph.width; ++x)
                glyph.ink[static_cast<std::size_t>(y) * glyph.width + x] =
                    bitmap.buffer[y * bitmap.pitch + x] / 255.0f;
        glyphs.push_back(std::move(glyph));
    }
    // The transform stays on the shared face until it is reset.
    FT_Set_Transform(font.face(), nullptr, nullptr);
    return glyphs;
}

double zoneAdvance(double capHeightPx) {
    ZoneFont &font = ZoneFont::instance();
    std::lock_guard guard(font.lock);
    if (!font.face()) return 0;
    // No width scale enters here: with ratios of 0.7 and 0.6, a height of 21 gives 18 pixels, and
    // glyphs drawn with another widthScale need the same factor applied to this advance.
    return capHeightPx / font.capRatio * font.advanceRatio;
}

}  // namespace rlx::reading
