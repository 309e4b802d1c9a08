// CmdHeader.h: the 16-byte header at the start of every command written to the unit.
#pragma once

#include <cstdint>

namespace rlx {

/// Little-endian 32-bit access to wire bytes.
inline void putWord(std::uint8_t *out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline std::uint32_t getWord(const std::uint8_t *in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

struct CmdHeader {
    static constexpr std::uint32_t kBytes = 16;
    static constexpr std::uint32_t kCodeTag = 0xAA550000;

    std::uint32_t code = 0;         ///< 0xAA55 in the upper half, the command number below
    std::uint32_t paramLength = 0;  ///< parameter bytes that follow in the same write
    std::uint32_t replyLength = 0;  ///< reply bytes the library will read
    std::uint32_t reserved = 0;

    void encode(std::uint8_t *out) const {
        putWord(out, code);
        putWord(out + 4, paramLength);
        putWord(out + 8, replyLength);
        putWord(out + 12, reserved);
    }
    static CmdHeader decode(const std::uint8_t *in) {
        return {getWord(in), getWord(in + 4), getWord(in + 8), getWord(in + 12)};
    }
};

}  // namespace rlx
