// PortraitCardDesign.cpp: the made-up staff pass: ID-1 standing, text lines across, no stripe.
#include "sim/CardArt.h"
#include "sim/DesignDrawings.h"

namespace rlx::sim {

namespace {
// Draws both faces of one standing card with fixed text, from the patterned ground up, so later
// shapes cover earlier ones. front and back each build and return their own canvas, and
// drawPortraitCard returns the two with the front first.
constexpr int kWidth = pixelsOfMm(RLX420_ID1_SHORT_MM);  // 1275
constexpr int kHeight = pixelsOfMm(RLX420_ID1_LONG_MM);  // 2022
constexpr Bgr kHeader = {60, 120, 40};

Canvas front() {
    Canvas face(kWidth, kHeight, {196, 196, 196});
    art::securityGround(face, {186, 198, 190}, {180, 192, 186}, {176, 190, 178});
    face.fillRect(0, 0, kWidth, 230, kHeader);
    face.text(70, 50, 8, "LAKESIDE LABS", art::kLightInk);
    face.text(70, 150, 5, "STAFF PASS", {170, 196, 170});

    art::photo(face, 320, 300, 955, 1110);
    // Each field gives the y of the next, but the footer below starts at a fixed 1840, so the
    // column has to end above that.
    int y = 1170;
    y = art::field(face, 90, y, "NAME", "ADA M. TESTER");
    y = art::field(face, 90, y, "DEPARTMENT", "IMAGING");
    y = art::field(face, 90, y, "STAFF NO.", "004207");
    art::field(face, 90, y, "VALID UNTIL", "30.06.2030");
    face.fillRect(0, 1840, kWidth, kHeight, kHeader);
    face.text(90, 1900, 6, "ACCESS LEVEL 2", art::kLightInk);
    return face;
}

Canvas back() {
    Canvas face(kWidth, kHeight, {196, 196, 196});
    art::securityGround(face, {192, 194, 196}, {184, 188, 192}, {180, 184, 188});
    int y = 200;
    for (const char *line : {"THIS PASS REMAINS THE", "PROPERTY OF LAKESIDE LABS.", "IF FOUND,",
                             "PLEASE RETURN TO:", "LAKESIDE LABS, 1 QUAY ST"}) {
        face.text(90, y, 5, line, art::kInk);
        y += 70;
    }
    face.text(90, 700, art::kLabelScale, "EMERGENCY", art::kLabelInk);
    face.text(90, 750, art::kValueScale, "0100 420 777", art::kInk);
    // The digits are the front's staff number 004207 followed by its end date as 20300630, so a
    // change to either there has to be repeated here.
    art::barcode(face, 120, 1500, 260, 1030, "00420720300630");
    face.text(330, 1790, 5, "0042 0720 3006", art::kInk);
    return face;
}
}  // namespace

DesignFaces drawPortraitCard() {
    return {front(), back()};
}

}  // namespace rlx::sim
