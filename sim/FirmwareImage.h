// FirmwareImage.h: the firmware image format the virtual unit accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rlx::sim {

/// \brief What a firmware image declares. The image is "RLXF", the chip identity (32-bit
/// little-endian), the version text and a 0 byte, then the code; the last four bytes are the
/// 32-bit sum of all bytes before them.
struct FirmwareInfo {
    std::uint32_t chipId;
    std::string versionText;
};

std::optional<FirmwareInfo> parseFirmwareImage(std::span<const std::uint8_t> image);
std::vector<std::uint8_t> buildFirmwareImage(const FirmwareInfo &info,
                                             std::span<const std::uint8_t> code);

}  // namespace rlx::sim
