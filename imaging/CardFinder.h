// CardFinder.h: finds the card in the two faces of a scan and crops, straightens and turns it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rlx::imaging {

/// \brief How far the card is taken out of its frames.
enum class CardLevel {
    Frame,    ///< the frames as scanned (copied through; the card is still looked for)
    Crop,     ///< the frame cut to the card's axis-aligned bounding box
    Deskew,   ///< the card rotated straight into its own rectangle, at its true size
    Upright,  ///< deskewed, then turned to reading orientation with front and back in place
};

/// \brief What the frames held.
enum class CardStatus {
    Found,     ///< a whole card, all four edges inside the frame
    NotFound,  ///< nothing card-like: an empty feed, the backdrop alone, a frame without contrast
    Partial,   ///< a card cut by the frame's end or side (jammed half way); cropped only
    /// Something lighter than the backdrop lies whole inside the frame, but its edges make no
    /// card's rectangle (a torn or folded card, two cards overlapping); cropped only.
    NoRectangle,
    BadInput,  ///< null or inconsistent buffers or sizes; nothing was written
};

/// \brief Whether the output stands in reading orientation.
enum class CardOrientation {
    Upright,  ///< turned (and the faces swapped if needed) by cues that agreed
    Unknown,  ///< cues missing or disagreeing: left as it lay in the frame (deskewed, not turned)
};

/// \brief What decided the way up.
enum class OrientationCue {
    None,     ///< nothing did (Unknown, or not asked for)
    Stripe,   ///< the magnetic stripe band along the back's top edge
    Mrz,      ///< the machine-readable zone along a face's bottom edge
    Barcode,  ///< the barcodes zxing-cpp decoded, each read from its top-left corner
    Text,     ///< the printed letters: their baseline and their lines' flush left ends
};

/// \brief The two faces of one card as the session holds them: rows top first, no padding,
/// the back as its own sensor saw it (column c of the front is column width - 1 - c of the back).
struct CardFrames {
    const std::uint8_t *front = nullptr;
    const std::uint8_t *back = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;  ///< 1 gray, 3 colour
    int dpi = 0;
};

/// \brief Caller-owned destinations for the two output faces; each must hold the output
/// (frame-sized buffers always do).
struct CardOutput {
    std::uint8_t *front = nullptr;
    std::uint8_t *back = nullptr;
    std::size_t capacity = 0;  ///< bytes of each buffer
};

/// \brief A point in front-frame pixels: x to the right, y down; pixel (c, r) covers
/// [c, c + 1) x [r, r + 1), so its centre is at (c + 0.5, r + 0.5).
struct CardPoint {
    double x = 0;
    double y = 0;
};

/// \brief What was found and what was written.
struct CardResult {
    CardStatus status = CardStatus::BadInput;
    /// The card's corners in front-frame pixels, in the order top-left, top-right,
    /// bottom-right, bottom-left of the output front (once upright: of the card's front in
    /// reading orientation; otherwise as the card lies in the front frame). For Partial, the
    /// corners of the visible part's bounding box.
    std::array<CardPoint, 4> corners{};
    /// Skew of the card in the front frame, in degrees, clockwise as seen in the front frame
    /// (its top edge falls to the right). 0 for Partial.
    double angleDeg = 0;
    double widthMm = 0;   ///< width of the output images in millimetres
    double heightMm = 0;  ///< height of the output images in millimetres
    CardOrientation orientation = CardOrientation::Unknown;
    OrientationCue cue = OrientationCue::None;  ///< for Upright: the strongest cue that agreed
    bool facesSwapped = false;  ///< the output front came from the back frame (fed face down)
    /// Clockwise quarter turns given to the image that became the output front; the output
    /// back had the opposite turn.
    int quarterTurns = 0;
    int outWidth = 0;
    int outHeight = 0;
    int outBytesPerPixel = 0;
    /// For a crop (Crop level, or Partial): the front-frame pixel that became the output's
    /// top-left; the back's crop starts at column width - cropX - outWidth of its frame.
    int cropX = 0;
    int cropY = 0;
};

/// \brief Finds the card in both faces and writes it to the output at the level asked for.
///
/// The rectangle is found once from both faces (the back mirrored onto the front), each edge
/// where the frame first rises clear of the backdrop's own level and noise, so a dark card or
/// print dark at the card's edge is found as a white card is. Upright turning weighs every cue
/// both faces carry: the magnetic stripe band (a dark uniform band along the back's top edge,
/// 5 to 15.5 mm in), the machine-readable zone (its face's bottom), each barcode zxing-cpp
/// decodes (read from its top-left corner) and the printed text (letters on their baseline,
/// lines flush left). A card lies one of four ways, so the two faces' cues vote for one turn
/// together. The face with the band, a three-line zone (unless a holder's portrait shares it),
/// a PDF417 (decoded, or known by its shape: its start and stop columns also give its way up)
/// or the card's only barcode is the back (a two-line zone is on the front); without such a cue
/// the front frame shows the front. Without any cue,
/// or with cues that disagree, the card is left deskewed and the orientation is Unknown.
///
/// At the Frame level both frames are copied through whatever was found. Otherwise, for
/// NotFound nothing is written and the output size is 0 x 0; for Partial the visible part is
/// cropped (never deskewed or turned). For BadInput (a null buffer, a size or depth out of
/// range, an output that does not fit) nothing is written. The outputs must not overlap the frames.
/// NoRectangle is cropped as Partial is. Working memory: a bit a pixel for the turn, and one
/// face at about 225 dpi in gray for the upright cues with zxing-cpp's copies of it and a copy
/// of its gray while its ink is marked (about 1.8 MB for an ID-1 card at most; a 600 dpi colour
/// frame is 9 MB, a 300 dpi gray one 0.7 MB).
CardResult extractCard(const CardFrames &frames, CardLevel level, const CardOutput &output);

}  // namespace rlx::imaging
