// CommandRegistry.h: how the virtual unit finds the handler of each command it receives.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "device/CmdHeader.h"
#include "sim/UnitState.h"

namespace rlx::sim {

struct Request {
    CmdHeader header;
    std::span<const std::uint8_t> params;

    /// Parameter word \p index, or 0 when the host sent fewer parameter bytes.
    std::uint32_t word(std::size_t index) const {
        return params.size() >= 4 * (index + 1) ? getWord(params.data() + 4 * index) : 0;
    }
};

using Reply = std::vector<std::uint8_t>;
using Handler = Reply (*)(UnitState &state, const Request &request);

Reply statusReply(std::uint32_t status);
Reply statusValueReply(std::uint32_t status, std::uint32_t value);

class CommandRegistry {
public:
    CommandRegistry();
    void add(std::uint16_t number, Handler handler) { handlers_[number] = handler; }
    Handler find(std::uint16_t number) const {
        const auto it = handlers_.find(number);
        return it == handlers_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::uint16_t, Handler> handlers_;
};

// Each part of the unit registers the commands it answers.
void registerHousekeeping(CommandRegistry &registry);
void registerFirmware(CommandRegistry &registry);
void registerStripe(CommandRegistry &registry);
void registerScanEngine(CommandRegistry &registry);
void registerRfidReader(CommandRegistry &registry);

}  // namespace rlx::sim
