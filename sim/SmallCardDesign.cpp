// SmallCardDesign.cpp: the made-up transit card: 80 x 50 mm landscape, a stripe on the back.
#include "sim/CardArt.h"
#include "sim/DesignDrawings.h"

namespace rlx::sim {

namespace {
// Paints the two faces of one card on fixed-size canvases and returns them front first. Each face
// is built back to front: the ground goes down first, then bands and shapes, then text, so a call
// moved earlier can be painted over.
constexpr int kWidth = pixelsOfMm(80.0);   // 1890
constexpr int kHeight = pixelsOfMm(50.0);  // 1181
constexpr Bgr kHeader = {40, 80, 180};

Canvas front() {
    Canvas face(kWidth, kHeight, {196, 196, 196});
    art::securityGround(face, {170, 196, 198}, {160, 190, 196}, {160, 184, 190});
    face.fillRect(0, 0, kWidth, 210, kHeader);
    face.text(70, 55, 10, "CITY TRANSIT", art::kLightInk);
    // The network's roundel.
    face.fillEllipse(kWidth - 230, 560, 180, 180, {40, 60, 170});
    // Covers the middle of the larger ellipse, leaving a ring. The bar drawn next has the same
    // centre: (450 + 10) / 2 = 230 from the right edge, (530 + 590) / 2 = 560 down.
    face.fillEllipse(kWidth - 230, 560, 120, 120, {186, 196, 198});
    face.fillRect(kWidth - 450, 530, kWidth - 10, 590, {150, 70, 40});
    face.text(70, 330, 8, "MONTHLY PASS", art::kInk);
    int y = 520;
    y = art::field(face, 70, y, "HOLDER", "A. TESTER");
    y = art::field(face, 70, y, "ZONES", "1-3");
    art::field(face, 70, y, "CARD NO.", "7700 4207 1130");
    return face;
}

Canvas back() {
    Canvas face(kWidth, kHeight, {196, 196, 196});
    art::securityGround(face, {196, 196, 190}, {188, 190, 186}, {182, 186, 180});
    art::stripeBand(face);
    face.text(70, 440, 5, "NOT TRANSFERABLE. VALID WITH", art::kInk);
    face.text(70, 510, 5, "PHOTO ID ON ALL CITY LINES.", art::kInk);
    face.text(70, 580, 5, "CONDITIONS: CITYTRANSIT.EXAMPLE", art::kInk);
    // Same digits as the printed number, without its spaces.
    art::barcode(face, 70, 720, 230, 1100, "770042071130");
    face.text(70, 1000, art::kValueScale, "7700 4207 1130", art::kInk);
    return face;
}
}  // namespace

DesignFaces drawSmallCard() {
    return {front(), back()};
}

}  // namespace rlx::sim
