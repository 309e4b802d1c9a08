// ImageRetrieval.cpp: fetching, checking, correcting and placing lines into the side images.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "device/CDuplexScanner.h"
#include "device/LastError.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "scan/FailureMarker.h"
#include "scan/LineGeometry.h"
#include "scan/LinePipeline.h"
#include "scan/ScanBlock.h"

namespace rlx {

namespace {
/// The unit needs a moment to settle after a failed transfer before it takes the cancel.
constexpr int kCancelDelayMs = 1000;
/// Room behind the data of the largest transfer for the block header and the read's rounding
/// to whole packets.
constexpr std::size_t kBlockSlackBytes = 1032;
constexpr std::size_t kCacheLineBytes = 64;

/// Asks for the cache lines of a row about to be written, so that their reads for ownership
/// overlap the work on the row before rather than stalling its stores.
void prefetchRowForWrite(const std::uint8_t *row, std::size_t bytes) {
    for (std::size_t at = 0; at < bytes; at += kCacheLineBytes) __builtin_prefetch(row + at, 1, 3);
}

constexpr std::int16_t kFailed = -2;
constexpr std::int16_t kTooLittleData = 0;
constexpr std::int32_t kNotEnoughDataError = 2;
constexpr std::int32_t kMarkerError = -1;
/// ReadScanBlock's header once the block arrived is {0, N}; anything else means no data.
constexpr std::uint32_t kBlockNotRead = 0xFFFFFFFF;
}  // namespace

/// GetImageBlockK5 fetches lineCount two-sided lines, four to a transfer, and writes them
/// corrected into the two side images, first line into the last row.
///
/// Results: lineCount when every line arrived; 0 for a lineCount of 0 (nothing sent) and
/// when the unit holds too little data for the next transfer (g_lastError 2); -2 when the
/// length query fails (g_lastError its result), when a block carries the failure marker
/// (g_lastError -1) and when a block read fails (g_lastError that read's result, 1 for an
/// unsent command, 3 for an unread or short reply: the stale bytes of the buffer are never
/// taken for image). Each of these failures waits 1000 ms and cancels the scan.
/// Refused without sending anything and with g_lastError untouched, result -2: a negative
/// lineCount (after the export kept its low 16 bits), a null image buffer, and working
/// storage that cannot be had.
std::int16_t CDuplexScanner::GetImageBlockK5(std::uint8_t *up, std::uint8_t *down,
                                             std::int16_t lineCount, std::int32_t variant) {
    if (lineCount == 0) return 0;
    if (lineCount < 0 || up == nullptr || down == nullptr) {
        log::debug(log::Category::Scan, "image retrieval refused: %d lines, buffers %p %p",
                   lineCount, static_cast<void *>(up), static_cast<void *>(down));
        return kFailed;
    }
    // The mode is read once: a SetScanMode during a scan changes the next call only.
    const LineFormat format =
        lineFormatFor(variant == 0 ? scanMode_.imageModeA : scanMode_.imageModeB);
    const LinePipeline pipeline(imagePaths_, format, rowLayoutFor(format.colour, variant), calib_);
    const int lines = lineCount;
    const int fullTransfersEnd = lines >= kLinesPerTransfer ? lines - lines % kLinesPerTransfer : 0;
    const int remainder = lines >= kLinesPerTransfer ? lines % kLinesPerTransfer : 0;
    int transferLines = std::min(lines, kLinesPerTransfer);

    const std::size_t blockBytes =
        format.lineBytes * static_cast<std::size_t>(transferLines) + kBlockSlackBytes;
    const std::unique_ptr<std::uint8_t[]> storage(new (std::nothrow)
                                                      std::uint8_t[blockBytes + kCacheLineBytes]());
    if (!storage) return kFailed;
    // The data follows the 8-byte header; starting the block 8 bytes short of a cache line
    // lets the receive copy and the line loads run on whole lines.
    const auto headerAt = reinterpret_cast<std::uintptr_t>(storage.get()) + kScanBlockHeaderBytes;
    std::uint8_t *const block =
        storage.get() + (kCacheLineBytes - headerAt % kCacheLineBytes) % kCacheLineBytes;
    std::uint8_t *const data = block + kScanBlockHeaderBytes;

    const auto abandon = [this] {
        platform::sleepMs(kCancelDelayMs);
        EndScan();  // sends CancelScan; its result is not reported
    };

    // Rows are filled from the end of each buffer: a bottom-up bitmap whose top row is the
    // first line scanned.
    std::uint8_t *upRow = up + format.rowBytes * static_cast<std::size_t>(lines);
    std::uint8_t *downRow = down + format.rowBytes * static_cast<std::size_t>(lines);
    int delivered = 0;
    while (delivered < lines) {
        std::uint32_t ready = 0;
        const std::int32_t lengthResult = GetScanDataLength(&ready);
        g_lastError = lengthResult;
        if (lengthResult != 0) {
            abandon();
            return kFailed;
        }
        const auto dataBytes =
            static_cast<std::uint32_t>(format.lineBytes * static_cast<std::size_t>(transferLines));
        if (ready < dataBytes) {
            abandon();
            g_lastError = kNotEnoughDataError;
            return kTooLittleData;
        }

        putWord(block, kBlockNotRead);
        const std::int32_t readResult = ReadScanBlock(block, dataBytes);
        g_lastError = readResult;
        if (getWord(block) != 0 || getWord(block + 4) != dataBytes) {
            log::debug(log::Category::Scan, "block read failed (%d) after %d lines", readResult,
                       delivered);
            abandon();
            return kFailed;
        }
        if (hasFailureMarker(data, dataBytes)) {
            log::debug(log::Category::Scan, "unit flagged the block after %d lines as failed",
                       delivered);
            abandon();
            g_lastError = kMarkerError;
            return kFailed;
        }

        for (int m = 0; m < transferLines; ++m) {
            upRow -= format.rowBytes;
            downRow -= format.rowBytes;
            if (delivered + m + 1 < lines) {
                prefetchRowForWrite(upRow - format.rowBytes, format.rowBytes);
                prefetchRowForWrite(downRow - format.rowBytes, format.rowBytes);
            }
            pipeline.run(data + format.lineBytes * static_cast<std::size_t>(m), upRow, downRow);
        }
        delivered += transferLines;
        if (delivered == fullTransfersEnd && remainder != 0) transferLines = remainder;
    }
    return lineCount;
}

}  // namespace rlx
