// CalibReadBack.cpp: reading the unit's own calibration block.
#include <algorithm>
#include <array>
#include <cstring>

#include "calib/ReferenceCalibration.h"
#include "device/CDuplexScanner.h"
#include "platform/Log.h"

namespace rlx {

namespace {
constexpr std::uint32_t kPieceBytes = 512;
constexpr std::uint32_t kStatusBytes = 4;
// The unit is asked for as many bytes as the block has, but its reply starts with a status
// word, so it carries the block less its last four bytes (the last four offsets).
constexpr std::size_t kCarriedBlockBytes = sizeof(CalibData) - kStatusBytes;
}  // namespace

/// Result 0 when the whole reply arrived (the unit's status word is not examined), 1 when the
/// command could not be sent or a piece of the reply could not be read; a null buffer is
/// refused with 1 before anything is sent. The dump is rewritten on every other path.
std::int32_t CDuplexScanner::GetCalibData(std::uint8_t *buffer) {
    std::uint32_t unitStatus = 0;
    return ReadCalibration(buffer, unitStatus);
}

std::int32_t CDuplexScanner::ReadCalibration(std::uint8_t *buffer, std::uint32_t &unitStatus) {
    unitStatus = 0;
    const CommandRow &row = commandRow(Command::GetCalibData);
    if (buffer == nullptr) return row.writeFails;
    std::int32_t result = 0;
    if (!sendCommand(row, {}, row.replyBytes)) {
        result = row.writeFails;
    } else {
        std::array<std::uint8_t, kPieceBytes> staging{};
        std::uint32_t remaining = row.replyBytes;
        while (remaining > 0) {
            const std::uint32_t piece = std::min(remaining, kPieceBytes);
            // A short piece would pass on the previous piece's bytes as calibration.
            if (!receiveAtLeast(row, staging.data(), piece, piece)) {
                log::debug(log::Category::Calib,
                           "calibration reply broke off with %u bytes to come", remaining);
                result = row.readFails;
                break;
            }
            // Reply byte n goes to buffer position n - 4: the status word is dropped.
            const std::uint32_t replyAt = row.replyBytes - remaining;
            if (replyAt == 0) {
                unitStatus = static_cast<std::uint32_t>(staging[0] | staging[1] << 8 |
                                                        staging[2] << 16 | staging[3] << 24);
                std::memcpy(buffer, staging.data() + kStatusBytes, piece - kStatusBytes);
            } else {
                std::memcpy(buffer + replyAt - kStatusBytes, staging.data(), piece);
            }
            remaining -= piece;
        }
        if (result == 0) {
            // The four bytes the reply lacks become offset 0, never whatever the host's buffer
            // held.
            CalibData loaded;
            std::memcpy(&loaded, buffer, kCarriedBlockBytes);
            std::memset(reinterpret_cast<std::uint8_t *>(&loaded) + kCarriedBlockBytes, 0,
                        sizeof loaded - kCarriedBlockBytes);
            calib_ = loaded;
        }
    }
    DumpCalibData(calib_, calibDumpPath());
    return result;
}

}  // namespace rlx
