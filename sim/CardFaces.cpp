// CardFaces.cpp: drawing the built-in card's front and back.
#include "sim/CardFaces.h"

#include <string_view>

namespace rlx::sim {

namespace {
// The palette stays inside 20..200 (see CardFaces).
constexpr Bgr kInk = {40, 30, 30};
constexpr Bgr kPaper = {195, 195, 195};

Canvas drawFront() {
    Canvas face(kCardWidth, kCardLines, kPaper);
    face.verticalGradient({200, 190, 168}, {184, 176, 158});
    for (int wave = 0; wave < 5; ++wave)
        face.waveLine(200 + 220 * wave, 90, 140.0 + 15 * wave, wave * 0.9, 4, {186, 172, 150});

    // Issuer band with the unit's name.
    face.fillRect(60, 80, kCardWidth - 60, 330, {140, 70, 30});
    constexpr std::string_view kIssuer = "RLX-420TW";
    face.text((kCardWidth - Canvas::textWidth(kIssuer, 12)) / 2, 163, 12, kIssuer, {200, 200, 190});

    // Orientation mark: a right-angled triangle in the top left corner.
    face.fillTriangle(60, 400, 280, 400, 60, 620, {40, 40, 190});

    // Photo: head and shoulders on a plain ground.
    face.fillRect(100, 700, 600, 1350, {172, 160, 148});
    face.fillEllipse(350, 1350, 230, 190, {90, 62, 50}, 700, 1350);
    face.fillEllipse(350, 930, 140, 180, {130, 158, 196});
    face.fillEllipse(300, 900, 16, 10, {60, 50, 40});
    face.fillEllipse(400, 900, 16, 10, {60, 50, 40});
    face.fillRect(320, 1010, 380, 1022, {90, 90, 150});
    face.frameRect(100, 700, 600, 1350, 6, kInk);

    face.text(660, 720, 5, "NAME", {120, 90, 80});
    face.text(660, 790, 6, "ADA TESTER", kInk);
    face.text(660, 920, 5, "CARD NO.", {120, 90, 80});
    face.text(660, 990, 6, "4000 1234", kInk);
    face.text(660, 1070, 6, "5678 9010", kInk);
    face.text(660, 1200, 5, "VALID 12/29", kInk);

    // Chip.
    face.fillRect(860, 1450, 1130, 1660, {60, 160, 190});
    for (int line = 1500; line < 1660; line += 50)
        face.fillRect(860, line, 1130, line + 5, {40, 110, 140});
    face.fillRect(990, 1450, 1000, 1660, {40, 110, 140});

    constexpr std::string_view kTitle = "VIRTUAL CARD";
    face.text((kCardWidth - Canvas::textWidth(kTitle, 9)) / 2, 1950, 9, kTitle, {150, 60, 40});
    face.text(100, 2180, 4, "600 DPI TEST FACE - FRONT", kInk);
    return face;
}

Canvas drawBack() {
    Canvas face(kCardWidth, kCardLines, kPaper);
    face.verticalGradient({150, 190, 200}, {140, 178, 194});

    // Magnetic stripe, then a signature panel with its hatching.
    face.fillRect(0, 150, kCardWidth, 450, {25, 25, 32});
    face.fillRect(80, 560, 900, 760, {196, 196, 196});
    for (int x = 80; x < 900; x += 24)
        face.fillTriangle(x, 760, x + 8, 760, x + 208, 560, {172, 182, 192});
    face.frameRect(80, 560, 900, 760, 4, {120, 120, 120});
    face.fillRect(920, 560, 1200, 760, {190, 190, 190});
    face.text(945, 630, 6, "123", kInk);

    face.text(100, 900, 10, "BACK", {60, 100, 40});
    face.text(100, 1100, 5, "IF FOUND RETURN TO", kInk);
    face.text(100, 1170, 5, "RLX TEST LAB", kInk);
    face.text(100, 1240, 5, "NOT VALID FOR PAYMENT", kInk);

    // Barcode: bar widths follow the digits of the card number.
    constexpr std::string_view kDigits = "40001234567890104000123456789010";
    int x = 100;
    for (std::size_t i = 0; i < kDigits.size() && x < kCardWidth - 100; ++i) {
        const int width = 4 + 3 * (kDigits[i] - '0');
        if (i % 2 == 0) face.fillRect(x, 1800, x + width, 2100, kInk);
        x += width + 6;
    }
    face.text(100, 2130, 5, "4000 1234 5678 9010", kInk);

    // Orientation mark of the back: a disc near the bottom right corner.
    face.fillEllipse(1120, 2240, 60, 60, {40, 150, 40});
    return face;
}
}  // namespace

const CardFaces &builtInCard() {
    static const CardFaces card{drawFront(), drawBack()};
    return card;
}

}  // namespace rlx::sim
