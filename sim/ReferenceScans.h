// ReferenceScans.h: the four reference bitmaps of the virtual unit's sensors.
#pragma once

#include <cstdint>
#include <vector>

namespace rlx::sim {

enum class ReferenceScan { OffsetUp, GainUp, OffsetDown, GainDown };

/// \brief One reference bitmap as a host saves it from an uncorrected gray scan with variant 0
/// (3020150 bytes: 8-bit bitmap header and gray palette, 2344 rows of 1288 pixels, bottom row
/// first): the covered sensors for the offset scans, the white sheet for the gain scans, with
/// the sensors' noise and a few specks of dust on the sheet.
std::vector<std::uint8_t> referenceBitmap(ReferenceScan scan);

/// \brief Writes all four to their fixed calibration paths ("C:\offset_up.bmp" and so on).
/// \return true when every file was written.
bool writeReferenceScans();

}  // namespace rlx::sim
