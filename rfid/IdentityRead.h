// IdentityRead.h: the identity-card read, with its files written where the caller says.
#pragma once

#include <cstdint>
#include <filesystem>

#include "device/CScannerIf.h"

namespace rlx::rfid {

/// \brief The identity-card read of IO_ReadRFIDInfo: starts the reader, requests the card,
/// reads its record (or another card's block) and stops the reader, writing Picture.wlt or
/// info.txt into \p directory (the current directory when it is empty).
/// \param written set when a file of the card was written.
/// \return 0, or -1 to -5 for the failing step, as IO_ReadRFIDInfo answers.
std::int32_t readRfidInfo(CScannerIf &device, std::uint8_t *buffer,
                          const std::filesystem::path &directory, bool &written);

}  // namespace rlx::rfid
