// CardArt.h: the elements printed cards are made of: photo, fields, zone, codes, security ground.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/Canvas.h"
#include "sim/CardContent.h"
#include "sim/CardDesigns.h"
#include "sim/PrintedCodes.h"
#include "sim/Typeface.h"

namespace rlx::sim::art {

// The palette stays inside 20..200 (see DesignFaces).
inline constexpr Bgr kInk = {40, 30, 30};
inline constexpr Bgr kLabelInk = {120, 96, 84};
inline constexpr Bgr kLightInk = {200, 198, 192};
inline constexpr Bgr kPaper = {196, 196, 196};
/// The stripe band: near black-brown, as magnetic oxide prints.
inline constexpr Bgr kStripeBand = {28, 36, 52};

/// Type sizes in points: a label, a field's value, a heading.
inline constexpr double kLabelPt = 6.5;
inline constexpr double kValuePt = 9;
inline constexpr double kHeadingPt = 14;

/// \brief What a design is drawn with: its typesetter and its content.
struct Print {
    Typesetter type;
    const CardContent &content;
};

/// \brief Both faces of \p design, each drawn by its function on a blank of the design's size.
DesignFaces drawFaces(Design design, const CardContent &content, void (*front)(Print &, Canvas &),
                      void (*back)(Print &, Canvas &));

/// \brief A head-and-shoulders portrait filling [x0, x1) x [y0, y1), framed.
void photo(Canvas &face, int x0, int y0, int x1, int y1);

/// \brief A label over its value, from the top \p y; returns the row below the pair.
int field(Print &print, Canvas &face, int x, int y, std::string_view label, std::string_view value);

/// \brief Text with its top (the capitals' top) at \p y.
void text(Print &print, Canvas &face, Font font, double sizePt, int x, int y, std::string_view text,
          Bgr ink);

/// \brief The design's zone in OCR-B size 1: each line's characters centred in cells of
/// \p pitchMm from \p leftMm, the lines' centres \p lineMm apart, the last one's \p bottomMm above
/// the face's bottom edge. The ground under it is left as it is.
void zone(Print &print, Canvas &face, const std::vector<std::string> &lines, double leftMm,
          double pitchMm, double bottomMm, double lineMm);

/// \brief The design's code on \p face number \p index (in the content's order), printed with
/// its top-left at (x, y); returns its size.
std::array<int, 2> code(Print &print, Canvas &face, std::size_t index, int x, int y,
                        const CodeLook &look);

/// \brief A pastel gradient with fine guilloche waves, as security printing has.
void securityGround(Canvas &face, Bgr top, Bgr bottom, Bgr wave);

/// \brief The magnetic stripe band across the whole back at its place below the top edge.
void stripeBand(Canvas &back);

/// \brief A handwritten-looking signature stroke across [x0, x1) around row y.
void signature(Canvas &face, int x0, int x1, int y, Bgr ink);

/// \brief dd.mm.yyyy
std::string dotted(const Date &date);
/// \brief mm/dd/yyyy, as licences of the United States print their dates.
std::string slashed(const Date &date);

}  // namespace rlx::sim::art
