// MagStripe.cpp: the four magnetic-stripe commands.
#include <array>

#include "device/CDuplexScanner.h"

namespace rlx {

namespace {
// Two 4-byte words, the status and a second one, come before the stripe bytes in a content reply.
constexpr std::uint32_t kReplyHeadBytes = 8;
// A stripe holds a few hundred bytes; anything near the 32-bit limit is a host's mistake.
constexpr std::uint32_t kMaxStripeBytes = 1u << 24;
}  // namespace

// A null length returns the command's own writeFails code before any exchange; otherwise the
// selector goes out as the single 4-byte parameter.
std::int32_t CDuplexScanner::GetMagcardDataLength(std::uint32_t selector, std::uint32_t *length) {
    if (length == nullptr) return commandRow(Command::GetMagcardDataLength).writeFails;
    std::array<std::uint8_t, 4> param;
    putWord(param.data(), selector);
    return plain(Command::GetMagcardDataLength, param, length);
}

std::int32_t CDuplexScanner::GetMagcardRawDataLength(std::uint32_t selector,
                                                     std::uint32_t *length) {
    if (length == nullptr) return commandRow(Command::GetMagcardRawDataLength).writeFails;
    std::array<std::uint8_t, 4> param;
    putWord(param.data(), selector);
    return plain(Command::GetMagcardRawDataLength, param, length);
}

// The length is input only: it is never updated to show how much arrived.
std::int32_t CDuplexScanner::GetMagcardData(std::uint32_t selector, std::uint8_t *buffer,
                                            const std::uint32_t *length) {
    return stripeContent(Command::GetMagcardData, selector, buffer, length);
}

std::int32_t CDuplexScanner::GetMagcardRawData(std::uint32_t selector, std::uint8_t *buffer,
                                               const std::uint32_t *length) {
    return stripeContent(Command::GetMagcardRawData, selector, buffer, length);
}

// Serves both content commands, which differ only in their command row. The buffer must hold
// *length + 8 bytes: a length of 100 needs 108.
std::int32_t CDuplexScanner::stripeContent(Command id, std::uint32_t selector, std::uint8_t *buffer,
                                           const std::uint32_t *length) {
    const CommandRow &row = commandRow(id);
    // The cap also keeps wanted + kReplyHeadBytes from wrapping in 32 bits. A length of 0 passes
    // and still exchanges the 8 head bytes.
    if (buffer == nullptr || length == nullptr || *length > kMaxStripeBytes) return row.writeFails;
    const std::uint32_t wanted = *length;
    std::array<std::uint8_t, 8> params;
    putWord(params.data(), selector);
    // The unit is told the stripe length without the 8 head bytes, which only the receive size
    // includes.
    putWord(params.data() + 4, wanted);
    // The whole reply, status and second word included, lands in the host's buffer.
    return exchange(row, params, {buffer, wanted + kReplyHeadBytes}, wanted + kReplyHeadBytes)
        .result;
}

}  // namespace rlx
