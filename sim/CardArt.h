// CardArt.h: the elements printed cards are made of: photo, fields, barcode, security ground.
#pragma once

#include <string_view>

#include "sim/Canvas.h"

namespace rlx::sim::art {

// The palette stays inside 20..200 (see DesignFaces).
inline constexpr Bgr kInk = {40, 30, 30};
inline constexpr Bgr kLabelInk = {120, 96, 84};
inline constexpr Bgr kLightInk = {200, 198, 192};
/// The stripe band: near black-brown, as magnetic oxide prints.
inline constexpr Bgr kStripeBand = {28, 36, 52};

/// Dot scales of the printed text: a label, a field's value, a heading.
inline constexpr int kLabelScale = 4;
inline constexpr int kValueScale = 6;
inline constexpr int kHeadingScale = 9;

/// \brief A head-and-shoulders portrait filling [x0, x1) x [y0, y1), framed.
void photo(Canvas &face, int x0, int y0, int x1, int y1);

/// \brief A label over its value; returns the row below the pair.
int field(Canvas &face, int x, int y, std::string_view label, std::string_view value);

/// \brief A bar code whose bar widths follow \p digits, from (x, y), \p height tall, at most
/// \p maxWidth wide.
void barcode(Canvas &face, int x, int y, int height, int maxWidth, std::string_view digits);

/// \brief A pastel gradient with fine guilloche waves, as security printing has.
void securityGround(Canvas &face, Bgr top, Bgr bottom, Bgr wave);

/// \brief The magnetic stripe band across the whole back at its place below the top edge.
void stripeBand(Canvas &back);

}  // namespace rlx::sim::art
