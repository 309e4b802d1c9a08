// ScanStream.cpp: scan mode, portion-wise retrieval as lines arrive, rows turned top first.
#include "session/ScanStream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "device/LastError.h"
#include "imaging/ImageUtils.h"
#include "platform/Log.h"
#include "session/Results.h"
#include "session/Waits.h"

namespace rlx::session {

namespace {
// Small enough that a host gets rows while the card still moves, a whole number of the
// retrieval's four-line transfers, and even so that halving never splits a pair of lines.
constexpr int kPortionLines = 64;
// Gray lines are corrected with the unit's gray gain table.
constexpr std::uint32_t kGrayImageMode = RLX420_IMAGE_MODE_GRAY_GAIN3;
constexpr std::size_t kRowBytes600Max = RLX420_COLOUR_ROW_BYTES;

/// The retrieval writes bottom-up rows, colour as B, G, R; a viewer wants them the other way.
void toTopFirst(const std::uint8_t *bottomUp, int lines, bool colour, std::uint8_t *out) {
    const std::size_t rowBytes = colour ? RLX420_COLOUR_ROW_BYTES : RLX420_GRAY_ROW_BYTES;
    for (int i = 0; i < lines; ++i) {
        const std::uint8_t *source = bottomUp + static_cast<std::size_t>(lines - 1 - i) * rowBytes;
        std::uint8_t *target = out + static_cast<std::size_t>(i) * rowBytes;
        if (!colour) {
            std::memcpy(target, source, rowBytes);
            continue;
        }
        for (std::size_t p = 0; p < rowBytes; p += 3) {
            target[p] = source[p + 2];
            target[p + 1] = source[p + 1];
            target[p + 2] = source[p];
        }
    }
}

/// Row r, pixel c of the result is line 2r, pixel 2c of \p source (\p lines even): the
/// library's Dpi600To300, whose rule leaves its last row and column to the caller, completed.
void halve(const std::uint8_t *source, int lines, bool colour, std::uint8_t *out) {
    const int pixelBytes = colour ? 3 : 1;
    const int width = RLX420_SIDE_PIXELS;
    const std::size_t sourceRow = static_cast<std::size_t>(width) * pixelBytes;
    const std::size_t halfRow = sourceRow / 2;
    const int rows = lines / 2;
    // Two lines more make it copy every row the portion owns; \p out has room for that one.
    imaging::Dpi600To300(source, out, width, lines + 2,
                         colour ? RLX420_DPI_COLOUR : RLX420_DPI_GRAY);
    const std::size_t lastPixel = static_cast<std::size_t>(width / 2 - 1);
    for (int r = 0; r < rows; ++r)
        std::memcpy(
            out + static_cast<std::size_t>(r) * halfRow + lastPixel * pixelBytes,
            source + 2 * static_cast<std::size_t>(r) * sourceRow + 2 * lastPixel * pixelBytes,
            static_cast<std::size_t>(pixelBytes));
}

int linesToFetch(const ScanShape &shape) {
    return shape.dpi == 600 ? shape.lines : shape.rows() * 2;
}
}  // namespace

bool shapeOf(const RLX420ScanRequest &request, ScanShape &shape) {
    if (request.dpi != 600 && request.dpi != 300) return false;
    const int lines = request.lines == 0 ? RLX420_CARD_LINES : request.lines;
    if (lines < (request.dpi == 300 ? 2 : 1) || lines > RLX420_CARD_LINES) return false;
    shape.colour = request.colour != 0;
    shape.dpi = request.dpi;
    shape.lines = lines;
    return true;
}

ScanStream::ScanStream(CScannerIf &device, const ScanShape &shape)
    : device_(device), shape_(shape) {
    const std::size_t portion600 = kRowBytes600Max * kPortionLines;
    up_.resize(portion600);
    down_.resize(portion600);
    // At 300 dpi Dpi600To300 is given one row more than the portion owns.
    front_.resize(shape_.rowBytes() * (kPortionLines + 1));
    back_.resize(front_.size());
    if (shape_.dpi == 300) topFirst_.resize(portion600);
}

ScanStream::~ScanStream() {
    end();
}

int ScanStream::fail(int result) {
    if (running_) {
        running_ = false;
        device_.CancelScan();
    }
    return result;
}

int ScanStream::begin() {
    const std::uint32_t mode = shape_.colour ? RLX420_IMAGE_MODE_COLOUR : kGrayImageMode;
    const std::array<std::uint32_t, RLX420_SCAN_MODE_WORDS> words = {
        RLX420_SCAN_CONTROL_DEFAULT, mode, RLX420_IMAGE_PARAM_DEFAULT, mode,
        RLX420_IMAGE_PARAM_DEFAULT};
    std::array<std::uint8_t, RLX420_SCAN_MODE_BYTES> record{};
    for (std::size_t i = 0; i < words.size(); ++i)
        for (std::size_t b = 0; b < 4; ++b)
            record[4 * i + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    if (const std::int32_t r = device_.SetScanMode(record.data()); r != 0) {
        log::debug(log::Category::Session, "the unit refused the scan mode (%d)", r);
        return unitFailure(r);
    }
    if (const std::int32_t r = device_.BeginScan(); r != 0) {
        log::debug(log::Category::Session, "the scan did not start (%d)", r);
        return unitFailure(r);
    }
    running_ = true;
    return RLX420_OK;
}

int ScanStream::waitForBytes(std::uint32_t bytes) {
    std::uint32_t last = 0;
    std::int32_t status = 0;
    // The retrieval gives the scan up when a transfer's data is not there yet, so wait for it;
    // a unit that keeps delivering is never given up on, one that stops is.
    const WaitEnd end = pollUntil(RLX420_STALL_LIMIT_MS, [&] {
        std::uint32_t ready = 0;
        status = device_.GetScanDataLength(&ready);
        if (status != 0) return WaitEnd::Failed;
        if (ready >= bytes) return WaitEnd::Reached;
        if (ready == last) return WaitEnd::TimedOut;
        last = ready;
        return WaitEnd::Progressed;
    });
    switch (end) {
        case WaitEnd::Reached:
            return RLX420_OK;
        case WaitEnd::Cancelled:
            return RLX420_E_CANCELLED;
        case WaitEnd::Failed:
            return unitFailure(status);
        default:
            log::debug(log::Category::Session, "the unit holds %u of %u bytes and delivers no more",
                       last, bytes);
            return RLX420_E_STALLED;
    }
}

int ScanStream::fetchPortion() {
    const int lines = std::min(kPortionLines, linesToFetch(shape_) - linesFetched_);
    const std::uint32_t lineBytes =
        shape_.colour ? RLX420_COLOUR_LINE_BYTES : RLX420_GRAY_LINE_BYTES;
    if (const int r = waitForBytes(static_cast<std::uint32_t>(lines) * lineBytes); r != RLX420_OK)
        return fail(r);
    const int variant = shape_.colour ? RLX420_VARIANT_A : RLX420_VARIANT_B;
    const std::int16_t got = device_.GetImageBlockK5(up_.data(), down_.data(),
                                                     static_cast<std::int16_t>(lines), variant);
    if (got != lines) {
        log::debug(log::Category::Session, "image retrieval failed after line %d (result %d)",
                   linesFetched_, got);
        // The retrieval ends a failed scan itself and leaves its reason in g_lastError.
        running_ = false;
        return RLX420_E_UNIT;
    }
    linesFetched_ += lines;
    for (auto [rows, out] : {std::pair{&up_, &front_}, std::pair{&down_, &back_}}) {
        if (shape_.dpi == 600) {
            toTopFirst(rows->data(), lines, shape_.colour, out->data());
        } else {
            toTopFirst(rows->data(), lines, shape_.colour, topFirst_.data());
            halve(topFirst_.data(), lines, shape_.colour, out->data());
        }
    }
    portionRows_ = static_cast<std::size_t>(shape_.dpi == 600 ? lines : lines / 2);
    portionTaken_ = 0;
    return RLX420_OK;
}

int ScanStream::next(std::uint8_t *front, std::uint8_t *back, int maxRows, int &rows) {
    rows = 0;
    if (rowsDelivered_ == shape_.rows()) return end();
    if (!running_) return RLX420_E_SEQUENCE;
    if (portionTaken_ == portionRows_)
        if (const int r = fetchPortion(); r != RLX420_OK) return r;
    const std::size_t count =
        std::min(portionRows_ - portionTaken_, static_cast<std::size_t>(maxRows));
    const std::size_t at = portionTaken_ * shape_.rowBytes();
    std::memcpy(front, front_.data() + at, count * shape_.rowBytes());
    std::memcpy(back, back_.data() + at, count * shape_.rowBytes());
    portionTaken_ += count;
    rowsDelivered_ += static_cast<int>(count);
    rows = static_cast<int>(count);
    return RLX420_OK;
}

int ScanStream::end() {
    if (!running_) return RLX420_OK;
    running_ = false;
    const bool complete = rowsDelivered_ == shape_.rows();
    // EndScan and CancelScan are one command to the unit; the names say what the host meant.
    const std::int32_t r = complete ? device_.EndScan() : device_.CancelScan();
    return r == 0 || !complete ? RLX420_OK : unitFailure(r);
}

}  // namespace rlx::session
