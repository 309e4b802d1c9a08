// LicenceAndBankDesigns.cpp: the made-up driving licence and the dark bank card.
#include <cstdio>

#include "sim/CardArt.h"
#include "sim/DesignDrawings.h"

namespace rlx::sim {

namespace {
// Paints the two faces of a driving licence and a bank card by layering on a canvas: the ground
// first, then shapes, text and codes, so a later step covers what lies under it. The draw
// functions at the end hand a front and a back painter to art::drawFaces with the card's content,
// which the painters read through p.content. Positions are pixels at 600 dpi and colours are given
// as blue, green, red.
constexpr Bgr kLicenceHeader = {130, 70, 30};
/// The bank card's ground: dark blue, far below a white card and a few tens of levels above the
/// unit's backdrop.
constexpr Bgr kBankTop = {118, 66, 44};
constexpr Bgr kBankBottom = {104, 58, 38};
constexpr Bgr kEmbossed = {196, 196, 200};

void licenceFront(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    const int w = face.width();
    art::securityGround(face, {196, 190, 176}, {188, 186, 180}, {186, 176, 166});
    face.fillRect(0, 0, w, 170, kLicenceHeader);
    art::text(p, face, Font::SansBold, art::kHeadingPt, 70, 40, "LAKESIDE", art::kLightInk);
    art::text(p, face, Font::SansBold, 11, 1150, 55, "DRIVER LICENSE", {190, 200, 200});
    art::photo(face, 60, 230, 540, 850);
    art::signature(face, 80, 520, 950, {110, 60, 40});
    int y = 220;
    // Each call returns the y for the next field, so a field added or dropped here shifts those
    // below it, including the rows worked out from y.
    y = art::field(p, face, 620, y, "4d DLN", c.number);
    y = art::field(p, face, 620, y, "1 FAMILY NAME", c.holder.surname);
    y = art::field(p, face, 620, y, "2 GIVEN NAMES", c.holder.givenNames);
    y = art::field(p, face, 620, y, "8 ADDRESS", c.holder.street);
    // The city line goes 40 pixels above where the next field would start, which makes it a second
    // line of the address instead of a field with its own label.
    art::text(p, face, Font::SansBold, art::kValuePt, 620, y - 40,
              c.holder.city + " " + c.holder.postcode, art::kInk);
    const int row = y + 70;
    art::field(p, face, 620, row, "3 DOB", art::slashed(c.holder.birth));
    art::field(p, face, 1150, row, "4b EXP", art::slashed(c.expires));
    art::field(p, face, 1650, row, "15 SEX", std::string(1, c.holder.sex));
    art::field(p, face, 620, row + 160, "9 CLASS", "D");
    art::field(p, face, 1150, row + 160, "4a ISS", art::slashed(c.issued));
}

void licenceBack(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    const int w = face.width(), h = face.height();
    art::securityGround(face, {190, 192, 194}, {184, 186, 190}, {180, 182, 186});
    art::stripeBand(face);
    // PDF417 of 0.254 mm modules across most of the card below the stripe.
    const CodeLook look{6, 0, art::kInk, art::kPaper};
    // The width depends on how the payload encodes, so the code is measured before it is centred.
    // The size includes the quiet zone, for PDF417 2 modules of 6 pixels or 12 a side; the bar
    // height of 0 in look plays no part for that format.
    const auto size = codeSize(c.print.codes[0].format, c.print.codes[0].payload, look);
    art::code(p, face, 0, (w - size[0]) / 2, 420, look);
    art::text(p, face, Font::Sans, 7, 70, h - 110, "Organ donor: see reverse of registration.",
              art::kInk);
}

/// The number in groups of four, as cards emboss it.
std::string grouped(const std::string &number) {
    std::string out;
    for (std::size_t i = 0; i < number.size(); ++i) {
        // The space goes in before a character, so neither end of the text gets one: 12345678
        // becomes 1234 5678.
        if (i > 0 && i % 4 == 0) out += ' ';
        out += number[i];
    }
    return out;
}

void bankFront(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    const int w = face.width(), h = face.height();
    face.verticalGradient(kBankTop, kBankBottom);
    for (int cx = 100, n = 0; cx < w; cx += 180, ++n)
        face.waveLine(cx, 60, 120.0 + 9 * (n % 4), 0.5 * n, 3, {124, 74, 50});
    art::text(p, face, Font::SansBold, art::kHeadingPt, 90, 80, "HARBOUR BANK", kEmbossed);
    // The chip.
    face.fillRect(200, 420, 470, 630, {60, 160, 190});
    for (int line = 470; line < 630; line += 50)
        face.fillRect(200, line, 470, line + 5, {40, 110, 140});
    face.fillRect(330, 420, 340, 630, {40, 110, 140});
    art::text(p, face, Font::SansBold, 16, 160, 760, grouped(c.number), kEmbossed);
    art::text(p, face, Font::Sans, art::kLabelPt, 900, 920, "VALID THRU", {170, 160, 150});
    char expiry[8];
    // Both values are cut to two digits, so June 2030 prints as 06/30 and fits the 8 bytes with
    // its terminator.
    std::snprintf(expiry, sizeof expiry, "%02d/%02d", c.expires.month % 100, c.expires.year % 100);
    art::text(p, face, Font::SansBold, 11, 900, 980, expiry, kEmbossed);
    // Without a space find gives npos and substr keeps the whole name; ADA M. yields ADA.
    const std::string first = c.holder.givenNames.substr(0, c.holder.givenNames.find(' '));
    art::text(p, face, Font::SansBold, 11, 160, 1120, first + " " + c.holder.surname, kEmbossed);
    face.fillEllipse(w - 330, h - 190, 110, 110, {40, 60, 170});
    // With centres 130 pixels apart and radii of 110 the discs overlap by 90, and this one, drawn
    // last, lies on top.
    face.fillEllipse(w - 200, h - 190, 110, 110, {40, 150, 190});
}

void bankBack(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    face.verticalGradient(kBankBottom, kBankTop);
    art::stripeBand(face);
    // The signature panel and the card's security code beside it.
    face.fillRect(90, 480, 1300, 640, {190, 192, 194});
    for (int x = 90; x < 1300; x += 28) face.fillRect(x, 480, x + 10, 640, {176, 180, 186});
    face.fillRect(1320, 480, 1560, 640, {196, 196, 196});
    // Prints the last three characters of the number, which must have at least three because the
    // subtraction is unsigned.
    art::text(p, face, Font::SansBold, art::kValuePt, 1360, 530,
              c.number.substr(c.number.size() - 3), art::kInk);
    int y = 760;
    for (const char *line :
         {"This card is issued by Harbour Bank and remains its property.",
          "If found, please return it to any branch.", "Customer service 0100 420 000"}) {
        art::text(p, face, Font::Sans, 7, 90, y, line, {186, 176, 170});
        y += 80;
    }
}
}  // namespace

DesignFaces drawLicence(const CardContent &content) {
    return art::drawFaces(Design::Licence, content, licenceFront, licenceBack);
}

DesignFaces drawBankCard(const CardContent &content) {
    return art::drawFaces(Design::Bank, content, bankFront, bankBack);
}

}  // namespace rlx::sim
