// IdentityCardDesigns.cpp: the made-up identity cards: the TD1 card and the older French one.
#include "sim/CardArt.h"
#include "sim/DesignDrawings.h"

namespace rlx::sim {

namespace {
// Draws two identity cards from a CardContent, so holder, dates, number and codes vary while the
// layout stays fixed. Each public function hands a front and a back painter to art::drawFaces, and
// the painters lay down the ground first, then bands, fields and codes. The first card carries its
// machine-readable zone on the back under a stripe band; the French one carries it on the front
// and has no stripe.
constexpr Bgr kHeader = {150, 92, 40};
/// The TD1 zone: 30 characters on the ICAO pitch from 4.7 mm, the lines' centres 4.23 mm apart,
/// the last 5.0 mm above the bottom edge; its clear area 17.9 mm tall.
constexpr double kTd1LeftMm = 4.7, kZonePitchMm = 2.54, kZoneBottomMm = 5.0, kZoneLineMm = 4.23;
// Three line centres at 5.0, 9.23 and 13.46 mm above the edge leave about 4.4 mm clear over the
// top line.
constexpr double kZoneAreaMm = 17.9;
/// The older French card is ID-1, narrower than a zone of 36 on the ICAO pitch (91.4 mm): its
/// characters stand closer.
constexpr double kFrenchLeftMm = 3.2, kFrenchPitchMm = 2.2;

std::string sexWord(char sex) {
    // There are two outcomes only: every value other than 'M' prints as F.
    return sex == 'M' ? "M" : "F";
}

void idFront(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    const int w = face.width(), h = face.height();
    art::securityGround(face, {198, 192, 180}, {186, 190, 184}, {188, 178, 168});
    // Header band: the issuer and the document's name, in reading orientation at the top.
    face.fillRect(0, 0, w, 210, kHeader);
    art::text(p, face, Font::SansBold, art::kHeadingPt, 70, 30, "REPUBLIC OF UTOPIA",
              art::kLightInk);
    art::text(p, face, Font::Sans, 7, 70, 150, "IDENTITY CARD · CARTE D'IDENTITÉ", {196, 176, 150});
    face.fillEllipse(w - 130, 95, 70, 70, {60, 150, 190});
    face.fillEllipse(w - 130, 95, 40, 40, kHeader);

    art::photo(face, 70, 250, 570, 890);
    art::text(p, face, Font::Sans, art::kLabelPt, 70, 920, "SIGNATURE", art::kLabelInk);
    art::signature(face, 90, 520, 1010, {110, 60, 40});

    int y = 240;
    y = art::field(p, face, 640, y, "SURNAME", c.holder.surname);
    y = art::field(p, face, 640, y, "GIVEN NAMES", c.holder.givenNames);
    // The y is kept because the left field moves it on before the right one is drawn. Only the
    // left column drives the flow, so a right-hand field must not need more height than its
    // neighbour.
    const int row = y;
    y = art::field(p, face, 640, row, "DATE OF BIRTH", art::dotted(c.holder.birth));
    art::field(p, face, 1300, row, "SEX", sexWord(c.holder.sex));
    const int row2 = y;
    y = art::field(p, face, 640, row2, "NATIONALITY", "UTO");
    art::field(p, face, 1300, row2, "DATE OF EXPIRY", art::dotted(c.expires));
    art::field(p, face, 640, y, "DOCUMENT NO.", c.number);
    // The same look must serve measuring and drawing, or the code would miss its corner.
    const CodeLook look{5, 150, art::kInk, art::kPaper};
    // Needs at least one entry in codes. The measured size anchors the code 30 pixels from the
    // right edge and 20 from the bottom: on a 2022 by 1275 face, a code of 600 by 170 starts at
    // 1392, 1085.
    const auto size = codeSize(c.print.codes[0].format, c.print.codes[0].payload, look);
    art::code(p, face, 0, w - size[0] - 30, h - size[1] - 20, look);
}

void idBack(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    const int w = face.width(), h = face.height();
    art::securityGround(face, {184, 192, 196}, {176, 186, 194}, {176, 180, 186});
    art::stripeBand(face);
    int y = 410;
    // Starts at 410 to stay clear of the stripe band drawn just above. The three fields after it
    // share one row, so their return values are not needed.
    y = art::field(p, face, 70, y, "ADDRESS", c.holder.street + ", " + c.holder.city);
    art::field(p, face, 70, y, "HEIGHT", std::to_string(c.holder.heightCm) + " CM");
    art::field(p, face, 700, y, "DATE OF ISSUE", art::dotted(c.issued));
    art::field(p, face, 1250, y, "AUTHORITY", "LAKESIDE");
    // The zone's clear area along the bottom, then its three lines.
    face.fillRect(0, h - pixelsOfMm(kZoneAreaMm), w, h, art::kPaper);
    // The content must have a zone: it is dereferenced without a test. The cleared strip comes
    // first, or it would paint over these lines.
    art::zone(p, face, c.print.zone->lines, kTd1LeftMm, kZonePitchMm, kZoneBottomMm, kZoneLineMm);
}

void frenchFront(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    const int w = face.width(), h = face.height();
    art::securityGround(face, {196, 190, 186}, {192, 184, 188}, {190, 176, 180});
    art::text(p, face, Font::SansBold, 11, 640, 40, "RÉPUBLIQUE FRANÇAISE", {150, 70, 40});
    art::text(p, face, Font::Sans, 8, 640, 130, "CARTE NATIONALE D'IDENTITÉ", art::kInk);
    art::text(p, face, Font::SansBold, 7, 1500, 134, "N° " + c.number, art::kInk);
    art::photo(face, 60, 60, 560, 700);
    int y = 230;
    y = art::field(p, face, 640, y, "Nom :", c.holder.surname);
    y = art::field(p, face, 640, y, "Prénom(s) :", c.holder.givenNames);
    // Three fields share this row and end the column, so none of them advances y.
    const int row = y;
    art::field(p, face, 640, row, "Sexe :", sexWord(c.holder.sex));
    art::field(p, face, 900, row, "Né(e) le :", art::dotted(c.holder.birth));
    art::field(p, face, 1400, row, "à :", c.holder.city);
    art::text(p, face, Font::Sans, art::kLabelPt, 60, 730,
              "Signature du titulaire :", art::kLabelInk);
    art::signature(face, 80, 520, 810, {110, 60, 40});
    // The 12.5 mm strip holds line centres at 3.6 and 7.83 mm above the edge. A third, at 12.06
    // mm, would run over its top. As on the other card, the content must have a zone.
    face.fillRect(0, h - pixelsOfMm(12.5), w, h, art::kPaper);
    art::zone(p, face, c.print.zone->lines, kFrenchLeftMm, kFrenchPitchMm, 3.6, kZoneLineMm);
}

void frenchBack(art::Print &p, Canvas &face) {
    const CardContent &c = p.content;
    art::securityGround(face, {192, 190, 194}, {186, 186, 192}, {182, 180, 188});
    int y = 120;
    y = art::field(p, face, 80, y, "Adresse :", c.holder.street);
    y = art::field(p, face, 80, y, "", c.holder.postcode + " " + c.holder.city);
    y = art::field(p, face, 80, y,
                   "Taille :", "1," + std::to_string(c.holder.heightCm % 100) + " m");
    y = art::field(p, face, 80, y, "Carte valable jusqu'au :", art::dotted(c.expires));
    art::field(p, face, 80, y, "délivrée le :", art::dotted(c.issued));
    art::field(p, face, 800, y, "par :", "PRÉFECTURE DE LAKESIDE");
    // The larger disc goes first; the smaller one covers its middle and leaves a ring 30 pixels
    // wide, with the word then printed inside.
    face.fillEllipse(1650, 400, 200, 200, {180, 150, 150});
    face.fillEllipse(1650, 400, 170, 170, {192, 184, 188});
    art::text(p, face, Font::SansBold, 7, 1555, 380, "TIMBRE", {150, 110, 110});
}
}  // namespace

DesignFaces drawIdCard(const CardContent &content) {
    // The front painter comes before the back one. Swapping them would put the zone and stripe on
    // the wrong face. The overload without arguments draws the fixed specimen instead.
    return art::drawFaces(Design::Id, content, idFront, idBack);
}

DesignFaces drawFrenchIdCard(const CardContent &content) {
    return art::drawFaces(Design::IdFra, content, frenchFront, frenchBack);
}

}  // namespace rlx::sim
