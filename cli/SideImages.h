// SideImages.h: both faces of a scanned card, fetched from the unit in portions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace rlx::cli {

/// \brief The two side images as the library fills them: rows bottom-up (the last row is the
/// first line scanned), gray one byte a pixel, colour blue, green, red.
struct SideImages {
    int width = 0;
    int rows = 0;
    int bytesPerPixel = 1;
    int dotsPerInch = 600;
    std::vector<unsigned char> front;  ///< the up side
    std::vector<unsigned char> back;   ///< the down side

    std::size_t rowBytes() const { return static_cast<std::size_t>(width) * bytesPerPixel; }
};

struct ScanSettings {
    bool gray = false;
    int lines = 0;
};

/// \brief Sets the scan mode, starts the scan of the card inside and fetches \p settings.lines
/// lines, a portion at a time as the unit has them ready, drawing a progress bar labelled
/// \p label. On Ctrl-C or a failure the scan is cancelled. \return an exit status; failures are
/// reported on standard error.
int scanSides(const ScanSettings &settings, const std::string &label, SideImages &images);

/// \brief The images at half resolution in both directions, through the library's Dpi600To300.
SideImages halve(const SideImages &images);

}  // namespace rlx::cli
