// CardParam.h: the card parameter record and the read parameter block of the contactless commands.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "device/CmdHeader.h"

namespace rlx {

inline constexpr std::size_t kCardParamBytes = 32;
inline constexpr std::size_t kCardReadParamBytes = kCardParamBytes + 4;
/// Status word and length word ahead of the data of a card read.
inline constexpr std::uint32_t kCardReplyHeadBytes = 8;

using CardParam = std::array<std::uint8_t, kCardParamBytes>;

/// \brief A record whose leading words are \p words; the words not given are 0.
inline CardParam makeCardParam(std::initializer_list<std::uint32_t> words) {
    CardParam param{};
    std::size_t offset = 0;
    for (std::uint32_t word : words) {
        if (offset >= param.size()) break;
        putWord(param.data() + offset, word);
        offset += 4;
    }
    return param;
}

/// \brief The 36 bytes ReadCard and ReadSNR send: the caller's record, then the length asked for.
inline std::array<std::uint8_t, kCardReadParamBytes> cardReadParams(const std::uint8_t *cardParam,
                                                                    std::uint32_t length) {
    std::array<std::uint8_t, kCardReadParamBytes> block{};
    std::memcpy(block.data(), cardParam, kCardParamBytes);
    putWord(block.data() + kCardParamBytes, length);
    return block;
}

}  // namespace rlx
