// PassCardDesigns.cpp: the made-up passes: the staff pass, the transit card, the membership card.
#include "sim/CardArt.h"
#include "sim/DesignDrawings.h"

namespace rlx::sim {

namespace {
// Paints three cards, each with a front and a back painter that lay a patterned ground and then
// put shapes, text and codes over it. Fields flow down by passing on the y that art::field
// returns, while codes are measured with codeSize before they are placed, because their size
// follows from the payload. The back painters read codes[0], so the content has to carry at least
// one code.
constexpr Bgr kStaffHeader = {60, 120, 40};
constexpr Bgr kTransitHeader = {40, 80, 180};
/// The membership card's band: a dark navy, well below the card's light ground.
constexpr Bgr kBand = {96, 52, 24};

void staffFront(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    const int w = face.width(), h = face.height();
    art::securityGround(face, {186, 198, 190}, {180, 192, 186}, {176, 190, 178});
    face.fillRect(0, 0, w, 230, kStaffHeader);
    art::text(p, face, Font::SansBold, art::kHeadingPt, 70, 50, "LAKESIDE LABS", art::kLightInk);
    art::text(p, face, Font::Sans, 8, 70, 160, "STAFF PASS", {170, 196, 170});

    art::photo(face, 320, 300, 955, 1110);
    int y = 1170;
    y = art::field(p, face, 90, y, "NAME", c.holder.givenNames + " " + c.holder.surname);
    y = art::field(p, face, 90, y, "DEPARTMENT", "IMAGING");
    y = art::field(p, face, 90, y, "STAFF NO.", c.number);
    art::field(p, face, 90, y, "VALID UNTIL", art::dotted(c.expires));
    // The footer starts at a fixed y and is painted after the fields, so a column that grows past
    // 1840 is covered by it.
    face.fillRect(0, 1840, w, h, kStaffHeader);
    art::text(p, face, Font::SansBold, 10, 90, 1895, "ACCESS LEVEL 2", art::kLightInk);
}

void staffBack(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    const int w = face.width();
    art::securityGround(face, {192, 194, 196}, {184, 188, 192}, {180, 184, 188});
    int y = 200;
    for (const char *line : {"This pass remains the property", "of Lakeside Labs. If found,",
                             "please return it to:", "Lakeside Labs, 1 Quay Street"}) {
        art::text(p, face, Font::Sans, 8, 90, y, line, art::kInk);
        y += 95;
    }
    art::field(p, face, 90, 700, "EMERGENCY", "0100 420 777");
    // Module size and bar height must match the look given to art::code below, or the code is no
    // longer centred; ink and paper do not affect the size. The quiet zone counts too: a Code128
    // here is 220 + 2 * 60 = 340 pixels high.
    const auto size = codeSize(c.print.codes[0].format, c.print.codes[0].payload, {6, 220});
    art::code(p, face, 0, (w - size[0]) / 2, 1450, {6, 220, art::kInk, art::kPaper});
    // The 60 pixels are the Code128 quiet zone, 10 modules of 6, so the text starts level with the
    // first bar, at y 1450 + 340 + 10 = 1800.
    art::text(p, face, Font::Sans, art::kValuePt, (w - size[0]) / 2 + 60, 1450 + size[1] + 10,
              c.print.codes[0].payload, art::kInk);
}

void transitFront(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    const int w = face.width();
    art::securityGround(face, {170, 196, 198}, {160, 190, 196}, {160, 184, 190});
    face.fillRect(0, 0, w, 210, kTransitHeader);
    art::text(p, face, Font::SansBold, 18, 70, 45, "CITY TRANSIT", art::kLightInk);
    // The network's roundel.
    face.fillEllipse(w - 230, 560, 180, 180, {40, 60, 170});
    // A light disc over the larger one leaves a ring 180 - 120 = 60 pixels thick. The bar has to
    // come last to cross it, and reaches 40 pixels past the ring on both sides.
    face.fillEllipse(w - 230, 560, 120, 120, {186, 196, 198});
    face.fillRect(w - 450, 530, w - 10, 590, {150, 70, 40});
    art::text(p, face, Font::SansBold, 13, 70, 300, "MONTHLY PASS", art::kInk);
    int y = 500;
    y = art::field(p, face, 70, y, "HOLDER",
                   c.holder.givenNames.substr(0, 1) + ". " + c.holder.surname);
    y = art::field(p, face, 70, y, "ZONES", "1-3");
    art::field(p, face, 70, y, "CARD NO.", c.number);
}

void transitBack(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    const int w = face.width(), h = face.height();
    art::securityGround(face, {196, 196, 190}, {188, 190, 186}, {182, 186, 180});
    art::stripeBand(face);
    int y = 440;
    for (const char *line : {"Not transferable. Valid with photo ID", "on all city lines.",
                             "Conditions: citytransit.example"}) {
        art::text(p, face, Font::Sans, 8, 70, y, line, art::kInk);
        y += 90;
    }
    art::text(p, face, Font::SansBold, art::kValuePt, 70, 900, c.number, art::kInk);
    // Modules of 0.5 mm, as tickets and passes print them.
    const auto size = codeSize(c.print.codes[0].format, c.print.codes[0].payload, {12});
    // Set back from the right and bottom edges by the measured size, so a longer payload grows
    // left and up, toward the text. A QR code of 21 modules takes (21 + 2 * 4) * 12 = 348 pixels a
    // side.
    art::code(p, face, 0, w - size[0] - 60, h - size[1] - 40, {12, 0, art::kInk, art::kPaper});
}

void memberFront(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    const int w = face.width();
    art::securityGround(face, {194, 196, 196}, {188, 190, 192}, {184, 188, 190});
    art::text(p, face, Font::SansBold, art::kHeadingPt, 80, 60, "NORTHBAY LIBRARY", {96, 52, 24});
    // The band runs from the left edge to the right one.
    const int top = pixelsOfMm(15.0), bottom = pixelsOfMm(33.0);
    face.fillRect(0, top, w, bottom, kBand);
    art::text(p, face, Font::SansBold, 16, 80, top + 110,
              c.holder.givenNames + " " + c.holder.surname, art::kLightInk);
    art::text(p, face, Font::Sans, art::kValuePt, 80, top + 260, "MEMBER " + c.number,
              {190, 170, 150});
    art::field(p, face, 80, bottom + 60, "VALID UNTIL", art::dotted(c.expires));
    art::field(p, face, 900, bottom + 60, "BRANCH", c.holder.city);
}

void memberBack(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    const int w = face.width(), h = face.height();
    art::securityGround(face, {196, 194, 190}, {190, 188, 186}, {186, 184, 182});
    int y = 120;
    for (const char *line :
         {"Show this card to borrow and to return.", "Report a lost card at any branch.",
          "The card remains the library's property."}) {
        art::text(p, face, Font::Sans, 8, 80, y, line, art::kInk);
        y += 95;
    }
    art::text(p, face, Font::Sans, art::kLabelPt, 80, 700, "SIGNATURE", art::kLabelInk);
    art::signature(face, 100, 800, 820, {110, 60, 40});
    // The bar height is left at its default because only a Code128 takes its height from it; other
    // formats use their rows of modules.
    const auto size = codeSize(c.print.codes[0].format, c.print.codes[0].payload, {12});
    art::code(p, face, 0, w - size[0] - 70, h - size[1] - 60, {12, 0, art::kInk, art::kPaper});
}
}  // namespace

// The staff painters use fixed positions down to 1895, so this design needs a standing face.
DesignFaces drawPortraitCard(const CardContent &content) {
    return art::drawFaces(Design::Portrait, content, staffFront, staffBack);
}

DesignFaces drawSmallCard(const CardContent &content) {
    return art::drawFaces(Design::Small, content, transitFront, transitBack);
}

DesignFaces drawBandedCard(const CardContent &content) {
    return art::drawFaces(Design::Banded, content, memberFront, memberBack);
}

}  // namespace rlx::sim
