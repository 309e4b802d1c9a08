// CorrectionKernel.h: the per-byte calibration correction applied to runs of line positions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rlx {

/// \brief The instruction paths of the correction. Sse2 is the x86-64 baseline; the wider
/// ones are used when the processor has them. All give identical bytes.
enum class CorrectionPath { Sse2, Avx2, Avx512 };

/// \brief Corrects \p count bytes in place: byte i becomes CorrectPixel(byte, offset[i], gain[i]).
/// Runs the widest path this processor supports.
void correctBytes(std::uint8_t *bytes, const std::int8_t *offset, const std::uint16_t *gain,
                  std::size_t count);

/// \brief The path correctBytes uses on this processor.
CorrectionPath activeCorrectionPath();
/// \brief Whether this processor can run \p path.
bool correctionPathAvailable(CorrectionPath path);
const char *correctionPathName(CorrectionPath path);
/// \brief correctBytes on a chosen path, which must be available (tests and benchmarks).
void correctBytesWith(CorrectionPath path, std::uint8_t *bytes, const std::int8_t *offset,
                      const std::uint16_t *gain, std::size_t count);

/// \brief The correction written straight from its formula, one byte at a time in double
/// arithmetic: the yardstick the fast paths are measured and checked against.
void correctBytesReference(std::uint8_t *bytes, const std::int8_t *offset,
                           const std::uint16_t *gain, std::size_t count);

namespace detail {
// The paths themselves; each finishes a tail too short for its width with a narrower one.
void correctBytesSse2(std::uint8_t *bytes, const std::int8_t *offset, const std::uint16_t *gain,
                      std::size_t count);
/// The baseline path for a table whose gains are all below 2^(8 + \p shift), shift at most 7:
/// one 16-bit multiply gives the exact value (see PlaneCorrection).
void correctBytesSse2Scaled(std::uint8_t *bytes, const std::int8_t *offset,
                            const std::uint16_t *gain, std::size_t count, int shift);
void correctBytesAvx2(std::uint8_t *bytes, const std::int8_t *offset, const std::uint16_t *gain,
                      std::size_t count);
void correctBytesAvx512(std::uint8_t *bytes, const std::int8_t *offset, const std::uint16_t *gain,
                        std::size_t count);
}  // namespace detail

}  // namespace rlx
