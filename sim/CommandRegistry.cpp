// CommandRegistry.cpp: reply builders and the registry of the unit's parts.
#include "sim/CommandRegistry.h"

namespace rlx::sim {

Reply statusReply(std::uint32_t status) {
    Reply reply(4);
    putWord(reply.data(), status);
    return reply;
}

Reply statusValueReply(std::uint32_t status, std::uint32_t value) {
    Reply reply(8);
    putWord(reply.data(), status);
    putWord(reply.data() + 4, value);
    return reply;
}

CommandRegistry::CommandRegistry() {
    registerHousekeeping(*this);
    registerFirmware(*this);
    registerStripe(*this);
    registerScanEngine(*this);
    registerRfidReader(*this);
}

}  // namespace rlx::sim
