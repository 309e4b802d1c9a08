// CardPlan.h: extractCard() in its two halves, for a caller whose outputs share the frames' memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/CardEdges.h"
#include "imaging/CardFinder.h"

namespace rlx::imaging {

/// \brief One of the two output faces, or of the two frames.
enum class CardSide { Front, Back };

/// \brief What extractCard() found, and how each output face is to be written from the frames.
struct CardPlan {
    enum class Write { Nothing, Copy, Crop, Warp };
    CardResult result;  ///< as extractCard() returns it
    Write writes = Write::Nothing;
    CardLocation location;
    int cardWidth = 0;   ///< the straightened card before its turn
    int cardHeight = 0;
};

/// \brief The finding half of extractCard(): outputs of \p capacity bytes each.
CardPlan planCard(const CardFrames &frames, CardLevel level, std::size_t capacity);

/// \brief The frame output face \p face is made from: the other one when the faces were swapped.
CardSide sourceOf(const CardPlan &plan, CardSide face);

/// \brief The writing half of extractCard(): output face \p face into \p out, which may be the
/// frame the other face is made from (never its own source: see sourceOf()).
void writeCardFace(const CardFrames &frames, const CardPlan &plan, CardSide face,
                   std::uint8_t *out);

}  // namespace rlx::imaging
