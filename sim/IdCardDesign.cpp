// IdCardDesign.cpp: the made-up identity card: ID-1 landscape, photo and fields, stripe behind.
#include <string_view>

#include "sim/CardArt.h"
#include "sim/DesignDrawings.h"

namespace rlx::sim {

namespace {
// Draws a fixed specimen identity card, front and back, with every text and position written into
// the code. Each face is painted from the bottom up: paper, security ground, bands, then photo,
// fields and codes, so later calls cover earlier ones. The fields flow down the page because each
// art::field call returns the y for the next.
constexpr int kWidth = pixelsOfMm(RLX420_ID1_LONG_MM);    // 2022
constexpr int kHeight = pixelsOfMm(RLX420_ID1_SHORT_MM);  // 1275
constexpr Bgr kHeader = {150, 92, 40};

Canvas front() {
    Canvas face(kWidth, kHeight, {196, 196, 196});
    art::securityGround(face, {198, 192, 180}, {186, 190, 184}, {188, 178, 168});
    // Header band: the issuer and the document's name, in reading orientation at the top.
    face.fillRect(0, 0, kWidth, 190, kHeader);
    face.text(70, 40, 7, "REPUBLIC OF NOWHERE", art::kLightInk);
    face.text(70, 120, 5, "IDENTITY CARD - CARTE D IDENTITE", {196, 176, 150});
    face.fillEllipse(kWidth - 130, 95, 70, 70, {60, 150, 190});
    // Filling the middle with the header colour turns the disc into a ring 30 pixels wide.
    face.fillEllipse(kWidth - 130, 95, 40, 40, kHeader);

    art::photo(face, 70, 250, 570, 890);
    face.text(70, 920, art::kLabelScale, "SIGNATURE", art::kLabelInk);
    // The signature is a sawtooth of short dashes: x / 4 % 9 steps the height by 3 pixels and
    // falls back after nine dashes. At x = 90 it is 4, so that dash starts at y 1012.
    for (int x = 90; x < 520; x += 4)
        face.fillRect(x, 1000 + (x / 4 % 9) * 3, x + 5, 1006 + (x / 4 % 9) * 3, {110, 60, 40});

    int y = 250;
    y = art::field(face, 640, y, "SURNAME", "TESTER");
    y = art::field(face, 640, y, "GIVEN NAMES", "ADA MARIE");
    // Both fields of a pair need the same y, so it is kept before the left field advances it. The
    // right field's return value is dropped.
    const int row = y;
    y = art::field(face, 640, row, "DATE OF BIRTH", "01.02.1990");
    art::field(face, 1300, row, "SEX", "F");
    const int row2 = y;
    y = art::field(face, 640, row2, "NATIONALITY", "NOWHERIAN");
    art::field(face, 1300, row2, "PLACE OF BIRTH", "LAKESIDE");
    const int row3 = y;
    art::field(face, 640, row3, "DOCUMENT NO.", "X1234567");
    art::field(face, 1300, row3, "DATE OF EXPIRY", "31.12.2031");

    art::barcode(face, 1300, 1080, 150, 660, "4207713570246813579");
    face.text(640, 1180, art::kLabelScale, "CAN 420713", art::kInk);
    return face;
}

Canvas back() {
    // Must match the front's size: viewOf in FeedFrames.cpp measures the card by its front alone.
    // It is drawn as its own viewer reads it, since the mirroring happens there.
    Canvas face(kWidth, kHeight, {196, 196, 196});
    art::securityGround(face, {184, 192, 196}, {176, 186, 194}, {176, 180, 186});
    art::stripeBand(face);
    int y = 430;
    y = art::field(face, 70, y, "ADDRESS", "12 HARBOUR ROAD, LAKESIDE");
    y = art::field(face, 70, y, "HEIGHT", "168 CM");
    y = art::field(face, 70, y, "AUTHORITY", "CITY OF LAKESIDE");
    face.text(70, y, art::kLabelScale, "DATE OF ISSUE 01.01.2022", art::kInk);
    art::barcode(face, 1400, 440, 260, 560, "31122031420771");
    // Machine-readable zone along the bottom.
    face.fillRect(0, 1000, kWidth, kHeight, {196, 196, 196});
    face.text(70, 1030, 6, "IDNWHX1234567<<<<<<<<<<<<<<<<<<<<", art::kInk);
    face.text(70, 1100, 6, "9002014F3112318NWH<<<<<<<<<<<<<<6", art::kInk);
    face.text(70, 1170, 6, "TESTER<<ADA<MARIE<<<<<<<<<<<<<<<<", art::kInk);
    return face;
}
}  // namespace

DesignFaces drawIdCard() {
    return {front(), back()};
}

}  // namespace rlx::sim
