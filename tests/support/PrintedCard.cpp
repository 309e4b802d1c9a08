// PrintedCard.cpp: fixture cards drawn with FreeType and zxing-cpp's writer.
#include "support/PrintedCard.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace rlx::test {
namespace {

constexpr double kMmPerInch = 25.4;
constexpr const char *kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char *kOcrB = "/usr/share/fonts/opentype/ocr-b/OCRB.otf";

constexpr Rgb kInk{34, 36, 52};

/// A face being printed with real fonts and codes.
class Surface : public MmSheet {
public:
    Surface(double widthMm, double heightMm, double pxPerMm, Rgb ground)
        : MmSheet(static_cast<int>(std::lround(widthMm * pxPerMm)),
                  static_cast<int>(std::lround(heightMm * pxPerMm)), pxPerMm, ground) {
        if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("FreeType");
    }
    ~Surface() { FT_Done_FreeType(library_); }
    Surface(const Surface &) = delete;
    Surface &operator=(const Surface &) = delete;

    /// \p text from \p x on the baseline \p baseline, the font's em \p emMm tall; every
    /// character \p pitchMm on when given (a monospaced zone), else by its own advance.
    void text(const char *font, double emMm, double x, double baseline, std::string_view text,
              Rgb ink = kInk, double pitchMm = 0) {
        FT_Face face = nullptr;
        if (FT_New_Face(library_, font, 0, &face) != 0) throw std::runtime_error(font);
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(emMm * pxPerMm())));
        double penX = x * pxPerMm();
        const double penY = baseline * pxPerMm();
        for (const char ch : text) {
            if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_RENDER) == 0) {
                const FT_GlyphSlot g = face->glyph;
                const int left = static_cast<int>(std::lround(penX)) + g->bitmap_left;
                const int top = static_cast<int>(std::lround(penY)) - g->bitmap_top;
                for (unsigned r = 0; r < g->bitmap.rows; ++r)
                    for (unsigned c = 0; c < g->bitmap.width; ++c) {
                        const int cover = g->bitmap.buffer[r * g->bitmap.pitch + c];
                        blend(left + static_cast<int>(c), top + static_cast<int>(r), ink,
                              cover / 255.0);
                    }
                penX += pitchMm > 0 ? pitchMm * pxPerMm() : g->advance.x / 64.0;
            }
        }
        FT_Done_Face(face);
    }

    /// A symbol zxing-cpp's writer makes of \p payload, \p moduleMm a module, top-left at x, y.
    void barcode(ZXing::BarcodeFormat format, const std::string &payload, double x, double y,
                 double moduleMm, double barHeightMm = 0) {
        const ZXing::BitMatrix m =
            ZXing::MultiFormatWriter(format).setMargin(0).encode(payload, 0, 0);
        const bool linear = m.height() <= 1 || barHeightMm > 0;
        const double rows = linear ? barHeightMm / moduleMm : m.height();
        for (int my = 0; my < static_cast<int>(std::ceil(rows)); ++my)
            for (int mx = 0; mx < m.width(); ++mx)
                if (m.get(mx, linear ? 0 : my))
                    box(x + mx * moduleMm, y + my * moduleMm, x + (mx + 1) * moduleMm,
                        y + (my + 1) * moduleMm, kInk);
    }

private:
    FT_Library library_ = nullptr;
};

/// Label over value, flush left, as identity cards print their fields.
double field(Surface &s, double x, double y, std::string_view label, std::string_view value) {
    s.text(kSans, 2.0, x, y + 1.6, label, Rgb{90, 90, 110});
    s.text(kSans, 3.0, x, y + 4.6, value);
    return y + 6.4;
}

void mixedFront(Surface &s) {
    s.text(kSans, 4.2, 4, 7, "Republic of Nowhere");
    s.text(kSans, 2.6, 4, 11, "Identity card / Carte d'identit\xe9");
    double y = 14;
    y = field(s, 30, y, "Surname / Nom", "Tester");
    y = field(s, 30, y, "Given names / Pr\xe9noms", "Ada Marie");
    y = field(s, 30, y, "Date of birth", "01 Feb 1990");
    field(s, 30, y, "Place of birth", "Lakeside, Nowhere");
    s.box(4, 15, 26, 44, Rgb{150, 130, 120});
}

void mixedBack(Surface &s) {
    double y = 8;
    for (std::string_view line : {"Address: 12 Harbour Road, Lakeside", "Height: 168 cm",
                                  "Issued by the City of Lakeside", "Signature of the holder"}) {
        s.text(kSans, 2.6, 5, y, line);
        y += 4.2;
    }
}

/// The zone's lines at ten characters an inch, 4.2 mm apart, the last one's baseline at
/// \p bottomMm.
void zone(Surface &s, std::initializer_list<std::string_view> lines, double bottomMm) {
    double baseline = bottomMm - 4.2 * (static_cast<double>(lines.size()) - 1);
    for (std::string_view line : lines) {
        s.text(kOcrB, 3.4, 5.5, baseline, line, kInk, 2.54);
        baseline += 4.2;
    }
}

}  // namespace

CardDesign drawPrintedCard(PrintedKind kind, int dpi, int bytesPerPixel) {
    const double pxPerMm = dpi / kMmPerInch;
    const bool portrait = kind == PrintedKind::TransitQr;
    const double w = portrait ? 53.98 : 85.60, h = portrait ? 85.60 : 53.98;
    Surface front(w, h, pxPerMm, Rgb{210, 206, 194});
    Surface back(w, h, pxPerMm, Rgb{214, 212, 204});
    switch (kind) {
        case PrintedKind::MixedText:
            mixedFront(front);
            mixedBack(back);
            break;
        case PrintedKind::IdentityZone:
            mixedFront(front);
            back.text(kSans, 2.6, 5, 8, "Address: 12 Harbour Road, Lakeside");
            back.barcode(ZXing::BarcodeFormat::Code128, "X1234567NWH", 5, 12, 0.3, 8);
            zone(back,
                 {"IDNWHX12345674<<<<<<<<<<<<<<<", "9002014F3112318NWH<<<<<<<<<<<6",
                  "TESTER<<ADA<MARIE<<<<<<<<<<<<"},
                 h - 3.5);
            break;
        case PrintedKind::FrenchZone:
            mixedFront(front);
            front.box(0, h - 12, w, h, Rgb{214, 212, 204});
            zone(front,
                 {"IDFRATESTER<<<<<<<<<<<<<<<<<<<042075", "0420751234567ADA<<MARIE<<9002014F6"},
                 h - 3.0);
            back.text(kSans, 2.6, 5, 10, "Address: 12 rue du Port, Lakeside");
            back.text(kSans, 2.6, 5, 14.2, "Valid until 31 Dec 2031");
            break;
        case PrintedKind::Licence:
            mixedFront(front);
            back.text(kSans, 2.6, 5, 8, "Restrictions: none");
            back.barcode(ZXing::BarcodeFormat::PDF417,
                         "@\n\x1e\rANSI 636000090002DL00410278ZV03190008DLDAQT64235789\nDCSTESTER\n"
                         "DACADA\nDBB19900201\nDBA20311231\n",
                         5, 14, 0.25);
            break;
        case PrintedKind::TransitQr:
            front.text(kSans, 5.0, 4, 12, "City Transit");
            front.text(kSans, 3.2, 4, 20, "Monthly pass");
            back.barcode(ZXing::BarcodeFormat::QRCode, "CT:7700420711300001", 12, 20, 0.6);
            back.text(kSans, 2.6, 8, 60, "7700 4207 1130");
            break;
        case PrintedKind::CapitalsOnly: {
            double y = 6;
            for (auto [label, value] : {std::pair{"SURNAME", "TESTER"},
                                        {"GIVEN NAMES", "ADA MARIE"},
                                        {"NATIONALITY", "NOWHERIAN"},
                                        {"DOCUMENT NO.", "X1234567"},
                                        {"DATE OF EXPIRY", "31.12.2031"}}) {
                front.text(kSans, 2.0, 30, y + 1.6, label, Rgb{90, 90, 110});
                front.text(kSans, 3.0, 30, y + 4.6, value);
                y += 7.4;
            }
            front.box(4, 8, 26, 38, Rgb{150, 130, 120});
            y = 8;
            for (std::string_view line : {"ADDRESS", "12 HARBOUR ROAD, LAKESIDE", "AUTHORITY",
                                          "CITY OF LAKESIDE", "DATE OF ISSUE 01.01.2022"}) {
                back.text(kSans, 2.6, 5, y, line);
                y += 4.6;
            }
            break;
        }
    }
    CardDesign d;
    d.width = front.width();
    d.height = front.height();
    d.bytesPerPixel = bytesPerPixel;
    d.front = front.pixels(bytesPerPixel);
    d.back = back.pixels(bytesPerPixel);
    return d;
}

}  // namespace rlx::test
