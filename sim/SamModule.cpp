// SamModule.cpp: the virtual unit's secure access module.
#include "sim/SamModule.h"

#include "device/CmdHeader.h"

namespace rlx::sim {

// Packs the identity into its 16 bytes: two 16-bit fields at offsets 0 and 2, then three words at
// 4, 8 and 12, leaving no gap. A negative field3 goes out as its two's complement.
std::array<std::uint8_t, kSamIdentityBytes> samIdentityBytes(const SamIdentity &sam) {
    std::array<std::uint8_t, kSamIdentityBytes> bytes{};
    bytes[0] = static_cast<std::uint8_t>(sam.field1);
    bytes[1] = static_cast<std::uint8_t>(sam.field1 >> 8);
    bytes[2] = static_cast<std::uint8_t>(sam.field2);
    bytes[3] = static_cast<std::uint8_t>(sam.field2 >> 8);
    putWord(bytes.data() + 4, static_cast<std::uint32_t>(sam.field3));
    putWord(bytes.data() + 8, sam.field4);
    putWord(bytes.data() + 12, sam.field5);
    return bytes;
}

}  // namespace rlx::sim
