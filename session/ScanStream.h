// ScanStream.h: one scan of the card inside, delivered as rows top first, in portions.
#pragma once

#include <cstdint>
#include <vector>

#include "device/CScannerIf.h"
#include "rlx420.h"

namespace rlx::session {

/// \brief What a scan delivers: the checked form of a host's RLX420ScanRequest.
struct ScanShape {
    bool colour = true;
    int dpi = 600;
    int lines = RLX420_CARD_LINES;  ///< 600 dpi lines fetched from the unit

    int bytesPerPixel() const { return colour ? 3 : 1; }
    int width() const { return dpi == 600 ? RLX420_SIDE_PIXELS : RLX420_SIDE_PIXELS / 2; }
    int rows() const { return dpi == 600 ? lines : lines / 2; }
    std::size_t rowBytes() const { return static_cast<std::size_t>(width()) * bytesPerPixel(); }
    std::size_t faceBytes() const { return rowBytes() * static_cast<std::size_t>(rows()); }
};

/// \brief Checks a request's format fields; false for anything the session cannot deliver.
bool shapeOf(const RLX420ScanRequest &request, ScanShape &shape);

/// \brief Sets the line format, starts the scan and hands out the rows of both faces as the
/// unit delivers them: top row first, each face as a viewer sees it, colour as R, G, B, at
/// 300 dpi the 600 dpi line 2r and pixel 2c. Every failure cancels the unit's scan.
class ScanStream {
public:
    ScanStream(CScannerIf &device, const ScanShape &shape);
    ~ScanStream();
    ScanStream(const ScanStream &) = delete;
    ScanStream &operator=(const ScanStream &) = delete;

    /// \brief Sets the scan mode and begins the scan. \return RLX420_OK or a session result.
    int begin();
    /// \brief Waits for and delivers up to \p maxRows rows into \p front and \p back.
    /// \return RLX420_OK (with \p rows 0 once every row was delivered) or a session result.
    int next(std::uint8_t *front, std::uint8_t *back, int maxRows, int &rows);
    /// \brief Ends the scan; cancels it when rows are still to come. Idempotent.
    int end();

    const ScanShape &shape() const { return shape_; }
    int rowsDelivered() const { return rowsDelivered_; }
    bool finished() const { return !running_; }

private:
    int fetchPortion();
    int waitForBytes(std::uint32_t bytes);
    int fail(int result);

    CScannerIf &device_;
    ScanShape shape_;
    bool running_ = false;
    int linesFetched_ = 0;
    int rowsDelivered_ = 0;
    std::vector<std::uint8_t> up_, down_;             ///< the library's rows: bottom-up, B, G, R
    std::vector<std::uint8_t> front_, back_;          ///< the portion's output rows
    std::size_t portionRows_ = 0, portionTaken_ = 0;  ///< rows in front_/back_, and handed out
    std::vector<std::uint8_t> topFirst_;              ///< one face at 600 dpi before halving
};

}  // namespace rlx::session
