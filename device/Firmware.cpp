// Firmware.cpp: firmware data and the version text.
#include <array>
#include <cstring>

#include "device/CDuplexScanner.h"

namespace rlx {

namespace {
constexpr std::size_t kVersionBytes = 256;
constexpr char kVersionEnd[] = "/r/n";  // printable characters, as the unit sends them
}  // namespace

std::int32_t CDuplexScanner::ProgData(const std::uint8_t *data, std::uint32_t count) {
    const CommandRow &row = commandRow(Command::ProgData);
    if (data == nullptr && count > 0) return row.writeFails;
    std::array<std::uint8_t, 4> reply{};
    // The header announces no reply, yet the unit answers with its status all the same.
    const Outcome outcome = exchange(row, {data, count}, reply, 0);
    if (outcome.stage == Stage::Unsent) return outcome.result;
    trace(row, outcome.result);
    return outcome.result;
}

std::int32_t CDuplexScanner::GetVersion(char *text) {
    const CommandRow &row = commandRow(Command::GetVersion);
    if (text == nullptr) return row.writeFails;
    std::array<std::uint8_t, 4 + kVersionBytes> reply{};
    const Outcome outcome = exchange(row, {}, reply, row.replyBytes);
    if (outcome.stage == Stage::Unsent) return outcome.result;
    if (outcome.replied()) {
        std::memcpy(text, reply.data() + 4, kVersionBytes);
        for (std::size_t i = 0; i + 4 <= kVersionBytes - 1; ++i) {
            if (std::memcmp(text + i, kVersionEnd, 4) == 0) {
                std::memset(text + i, 0, kVersionBytes - i);
                break;
            }
        }
    }
    trace(row, outcome.result);
    return outcome.result;
}

}  // namespace rlx
