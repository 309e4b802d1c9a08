// CardCues.h: which way up a found card lies, from cues that hold for real cards.
#pragma once

#include "imaging/CardEdges.h"
#include "imaging/CardGeometry.h"

namespace rlx::imaging {

/// \brief How to bring the card to reading orientation.
struct CardTurn {
    CardOrientation orientation = CardOrientation::Unknown;
    OrientationCue cue = OrientationCue::None;
    bool facesSwapped = false;
    /// Clockwise quarter turns for the face that becomes the output front; the other face
    /// takes the opposite turn.
    int quarterTurns = 0;
};

/// \brief The axis along which a face's printed text lines run, as the face lies in its frame.
enum class TextAxis {
    Unclear,
    Across,  ///< lines run across the frame: the card reads with its short side up (portrait)
    Along,   ///< lines run along the travel: the card reads turned a quarter (landscape)
};

/// \brief Whether a face carries a magnetic stripe band along one of its long sides (ISO 7811:
/// a dark uniform band 5.0 to 15.5 mm from the top edge, the whole length of the card).
enum class BandSide { None, Left, Right, Both };

/// \brief The band on a face, sampled through its placement in its frame.
BandSide findStripeBand(const FaceView &face, const FacePlacement &placement, double width,
                        double height, int dpi, const CardLocation &levels);

/// \brief The direction of printed text lines on a face, from projection profiles of small
/// tiles: a tile of text has strong light-dark alternation across its lines and little along.
TextAxis findTextAxis(const FaceView &face, const FacePlacement &placement, double width,
                      double height, int dpi, const CardLocation &levels);

/// \brief Reading orientation of a found card from both faces: every cue of each face (band,
/// zone, barcodes, text) votes for one of the card's four ways, weighted by how much it can
/// be trusted; the band's text lines must not run across it. Unknown without a vote, or when
/// the two strongest ways come close.
CardTurn findCardTurn(const FaceView &front, const FaceView &back, const CardLocation &location,
                      int dpi);

}  // namespace rlx::imaging
