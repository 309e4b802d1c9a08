// ScanCommands.cpp: scan mode record, and the raw scan block read behind image retrieval.
#include <array>
#include <cstring>

#include "device/CDuplexScanner.h"
#include "scan/ScanBlock.h"

namespace rlx {

namespace {
// The unit answers a block read in whole 512-byte packets, always one more than N + 8 needs.
constexpr std::uint32_t kPacketBytes = 512;
constexpr std::uint32_t kBlockHeaderBytes = 8;
// No transfer of image retrieval comes near this; it keeps N + 8 and the rounding in range.
constexpr std::uint32_t kMaxBlockDataBytes = 1u << 24;
}  // namespace

std::int32_t CDuplexScanner::SetScanMode(const std::uint8_t *mode) {
    const CommandRow &row = commandRow(Command::SetScanMode);
    if (mode == nullptr) return row.writeFails;
    std::array<std::uint8_t, 4> reply{};
    const Outcome outcome = exchange(row, {mode, ScanModeBlock::kBytes}, reply, row.replyBytes);
    // The unit's verdict does not matter: once it answered, it has the record.
    if (outcome.replied()) scanMode_ = ScanModeBlock::decode(mode);
    return outcome.result;
}

std::int32_t CDuplexScanner::GetScanMode(std::uint8_t *mode) {
    const CommandRow &row = commandRow(Command::GetScanMode);
    if (mode == nullptr) return row.writeFails;
    std::array<std::uint8_t, 24> reply{};
    const Outcome outcome = exchange(row, {}, reply, row.replyBytes);
    if (outcome.stage == Stage::Unsent) return outcome.result;
    if (outcome.replied()) std::memcpy(mode, reply.data() + 4, ScanModeBlock::kBytes);
    trace(row, outcome.result);
    return outcome.result;
}

std::uint32_t scanBlockReadBytes(std::uint32_t dataBytes) {
    return ((dataBytes + kBlockHeaderBytes) / kPacketBytes + 1) * kPacketBytes;
}

std::int32_t CDuplexScanner::ReadScanBlock(std::uint8_t *block, std::uint32_t dataBytes) {
    const CommandRow &row = commandRow(Command::ReadScanBlock);
    if (block == nullptr || dataBytes > kMaxBlockDataBytes) return row.writeFails;
    std::array<std::uint8_t, 4> param;
    putWord(param.data(), dataBytes);
    if (!sendCommand(row, param, dataBytes + kBlockHeaderBytes)) return row.writeFails;
    // A short block would leave lines of whatever the buffer held before: it has failed.
    const bool received =
        receiveAtLeast(row, block + kBlockHeaderBytes, scanBlockReadBytes(dataBytes), dataBytes);
    putWord(block, received ? 0 : 3);
    putWord(block + 4, received ? dataBytes : 0);
    return received ? 1 : row.readFails;
}

}  // namespace rlx
