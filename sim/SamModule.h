// SamModule.h: the virtual unit's secure access module and the identity it reports.
#pragma once

#include <array>
#include <cstdint>

namespace rlx::sim {

/// The operation word that asks the module for its identity.
inline constexpr std::uint32_t kSamIdentityOperation = 3;
inline constexpr std::size_t kSamIdentityBytes = 16;

/// The module's identity, five fields in the widths the module reports them.
struct SamIdentity {
    std::uint16_t field1 = 5;
    std::uint16_t field2 = 1;
    std::int32_t field3 = 20260417;
    std::uint32_t field4 = 4000000123u;
    std::uint32_t field5 = 7;
};

/// \brief The identity as the module sends it: 16-bit, 16-bit, then three 32-bit fields,
/// little-endian.
std::array<std::uint8_t, kSamIdentityBytes> samIdentityBytes(const SamIdentity &sam);

}  // namespace rlx::sim
