// FrameBuilder.h: a face's rows as the library delivers them, turned into a SANE frame's rows.
#pragma once

#include <vector>

#include "sane/Geometry.h"

namespace rlx::sane {

/// \brief Turns portions of one face into the frame's bytes: top row first, R, G, B order,
/// halved to 300 dpi when asked, cut to the window.
class FrameBuilder {
public:
    explicit FrameBuilder(const FrameGeometry &geometry) : geometry_(geometry) {}

    /// \brief \p portion holds \p lines rows of 1288 pixels in the library's layout (bottom-up,
    /// colour as B, G, R); its last row is card line \p firstLine. At 300 dpi \p firstLine and
    /// \p lines are even. Appends the window's rows among them to \p out.
    void add(const unsigned char *portion, int firstLine, int lines,
             std::vector<unsigned char> &out);

private:
    void appendWindowRow(const unsigned char *row, std::vector<unsigned char> &out) const;

    FrameGeometry geometry_;
    std::vector<unsigned char> topDown_, halved_;
};

}  // namespace rlx::sane
