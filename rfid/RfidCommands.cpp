// RfidCommands.cpp: the contactless reader's commands.
#include <algorithm>
#include <array>
#include <cstring>

#include "device/CDuplexScanner.h"
#include "rfid/CardParam.h"

namespace rlx {

namespace {
// A card still entering the field is often missed by the first request, so the unit is asked
// again at once, three times in all.
constexpr int kRequestAttempts = 3;
constexpr std::uint32_t kPieceBytes = 512;
}  // namespace

std::int32_t CDuplexScanner::StartRFID() {
    return plain(Command::StartRFID);
}
std::int32_t CDuplexScanner::StopRFID() {
    return plain(Command::StopRFID);
}

std::int32_t CDuplexScanner::HaltCard(const std::uint8_t *cardParam) {
    const CommandRow &row = commandRow(Command::HaltCard);
    if (cardParam == nullptr) return row.writeFails;
    return plain(Command::HaltCard, {cardParam, row.paramBytes});
}

std::int32_t CDuplexScanner::RequestCard(std::uint32_t *cardType) {
    const CommandRow &row = commandRow(Command::RequestCard);
    if (cardType == nullptr) return row.writeFails;
    // An attempt whose header was not taken leaves the result of the one before it.
    std::int32_t result = row.writeFails;
    for (int attempt = 0; attempt < kRequestAttempts; ++attempt) {
        std::array<std::uint8_t, 8> reply{};
        const Outcome outcome = exchange(row, {}, reply, row.replyBytes);
        if (outcome.stage == Stage::Unsent) continue;
        result = outcome.result;
        if (outcome.replied() && result == 0) {
            *cardType = getWord(reply.data() + 4);
            return 0;
        }
    }
    return result;
}

std::int32_t CDuplexScanner::ReadCard(const std::uint8_t *cardParam, std::uint8_t *data,
                                      std::uint32_t *length) {
    const CommandRow &row = commandRow(Command::ReadCard);
    if (cardParam == nullptr || length == nullptr) return row.writeFails;
    const std::uint32_t asked = *length;
    // A read of no data bytes only fetches the length word, so it needs no data buffer.
    if (data == nullptr && asked != 0) return row.writeFails;
    if (!sendCommand(row, cardReadParams(cardParam, asked), asked + kCardReplyHeadBytes))
        return row.writeFails;
    // The unit has the command, but a negative length names no buffer to read into.
    if (static_cast<std::int32_t>(asked) < 0) return row.readFails;

    // Reply byte k lands at data position k - 8, whatever piece it comes in; the unit's
    // length word never changes how much is read or copied.
    const std::uint32_t total = asked + kCardReplyHeadBytes;
    std::array<std::uint8_t, kPieceBytes> piece{};
    std::int32_t status = 0;
    for (std::uint32_t done = 0; done < total;) {
        const std::uint32_t count = std::min(total - done, kPieceBytes);
        // A short piece would pass on the previous piece's bytes as card data.
        if (!receiveAtLeast(row, piece.data(), count, count)) return row.readFails;
        if (done == 0) {
            status = static_cast<std::int32_t>(getWord(piece.data()));
            *length = getWord(piece.data() + 4);
            if (count > kCardReplyHeadBytes)
                std::memcpy(data, piece.data() + kCardReplyHeadBytes, count - kCardReplyHeadBytes);
        } else {
            std::memcpy(data + (done - kCardReplyHeadBytes), piece.data(), count);
        }
        done += count;
    }
    noteStatus(row, status);
    return status;
}

std::int32_t CDuplexScanner::ReadSNR(const std::uint8_t *cardParam, std::uint8_t *reply,
                                     const std::uint32_t *length) {
    const CommandRow &row = commandRow(Command::ReadSNR);
    if (cardParam == nullptr || reply == nullptr || length == nullptr) return row.writeFails;
    const std::uint32_t asked = *length;
    // A negative length would wrap the size of the read into the host's buffer.
    if (static_cast<std::int32_t>(asked) < 0) return row.writeFails;
    const std::uint32_t total = asked + kCardReplyHeadBytes;
    // The whole reply, status and length word included, lands in the host's buffer.
    const Outcome outcome = exchange(row, cardReadParams(cardParam, asked), {reply, total}, total);
    if (outcome.stage == Stage::Unsent) return outcome.result;
    trace(row, outcome.result);
    return outcome.result;
}

}  // namespace rlx
