// ScanBlock.h: sizes of the raw block read (ScanBlockHeader, then the unit's data).
#pragma once

#include <cstdint>

namespace rlx {

/// The {result, byteCount} words ReadScanBlock puts ahead of the data in the block buffer.
inline constexpr std::uint32_t kScanBlockHeaderBytes = 8;

/// \brief Bytes ReadScanBlock reads for \p dataBytes of line data: whole 512-byte packets,
/// always more than dataBytes + 8. The block buffer needs 8 more than this.
std::uint32_t scanBlockReadBytes(std::uint32_t dataBytes);

}  // namespace rlx
