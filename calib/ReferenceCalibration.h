// ReferenceCalibration.h: offsets and gains from the reference bitmaps; the dump.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "calib/CalibData.h"
#include "calib/ReferenceBitmap.h"

namespace rlx {

/// What ReadReferenceBitmap computes from a reference file.
enum class ReferenceKind { Gains, Offsets };

/// \brief Per-column offsets (kind Offsets) or gains (kind Gains, which reads the same side's
/// offsets) from one reference bitmap. Only rows 500, 502, ..., 2098 are sampled.
/// \return 0, or nonzero when the file is missing, unreadable or shorter than 3020150 bytes.
int ReadReferenceBitmap(const std::filesystem::path &path,
                        std::span<std::uint16_t, kBitmapColumns> gains,
                        std::span<std::int8_t, kBitmapColumns> offsets, ReferenceKind kind);

/// \brief Runs the four reference steps into gain table 3 and the offset table of \p block,
/// storing each side as it is complete. \return 0, or the number (1..4) of the failing step.
int BuildCalibFromReferences(CalibData &block);

/// \brief Findings of the plausibility check that follows a build (gains above 1280, offsets
/// above 48); they go to the library's log and change nothing.
void reportImplausibleCalibration(const CalibData &block);

/// \brief Writes the 23188 bytes of \p block as the whole content of \p path. When the file
/// cannot be written, shows its path (caption "DLL"). \return 1 when written, else 0.
int DumpCalibData(const CalibData &block, const std::filesystem::path &path);

/// The fixed path of the calibration dump.
std::filesystem::path calibDumpPath();

}  // namespace rlx
