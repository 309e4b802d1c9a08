// RfidCommands.cpp: the contactless reader's commands.
#include "device/CDuplexScanner.h"

namespace rlx {

std::int32_t CDuplexScanner::StartRFID() { return plain(Command::StartRFID); }
std::int32_t CDuplexScanner::StopRFID() { return plain(Command::StopRFID); }

std::int32_t CDuplexScanner::HaltCard(const std::uint8_t *cardParam) {
    const CommandSpec &spec = commandSpec(Command::HaltCard);
    if (cardParam == nullptr) return spec.writeFails;
    return plain(Command::HaltCard, {cardParam, spec.paramBytes});
}

// Built with the contactless work.
std::int32_t CDuplexScanner::RequestCard(std::uint32_t *) { return 0; }
std::int32_t CDuplexScanner::ReadCard(const std::uint8_t *, std::uint8_t *, std::uint32_t *) {
    return 0;
}
std::int32_t CDuplexScanner::ReadSNR(const std::uint8_t *, std::uint8_t *, const std::uint32_t *) {
    return 0;
}

}  // namespace rlx
