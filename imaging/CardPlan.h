// CardPlan.h: extractCard() in its two halves, for a caller whose outputs share the frames' memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/CardEdges.h"
#include "imaging/CardFinder.h"

namespace rlx::imaging {

/// \brief What extractCard() found, and how each output face is to be written from the frames.
struct CardPlan {
    enum class Write { Nothing, Copy, Crop, Warp };
    CardResult result;  ///< as extractCard() returns it
    Write writes = Write::Nothing;
    CardLocation location;
    int cardWidth = 0;  ///< the straightened card before its turn
    int cardHeight = 0;
};

/// \brief The finding half of extractCard(): outputs of \p capacity bytes each.
CardPlan planCard(const CardFrames &frames, CardLevel level, std::size_t capacity);

/// \brief Both output faces of \p plan written over the frames they are made from, \p front and
/// \p back (width x height, as planned), each buffer holding its output face at its start
/// afterwards. Working memory is a few rows and a bit a pixel, not a face.
void writeCardOverFrames(const CardPlan &plan, std::uint8_t *front, std::uint8_t *back, int width,
                         int height, int bytesPerPixel);

}  // namespace rlx::imaging
