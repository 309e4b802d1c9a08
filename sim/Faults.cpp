// Faults.cpp: the one fault a virtual unit can be armed with from its environment.
#include "sim/Faults.h"

#include <cstdlib>
#include <string_view>

#include "core/Numbers.h"
#include "platform/Log.h"

namespace rlx::sim {

namespace {
struct NamedKind {
    std::string_view name;
    FaultKind kind;
};
// Only the kinds that need no further numbers; the others stay for in-process tests.
constexpr NamedKind kNamedKinds[] = {
    {"fail-out", FaultKind::FailOut},
    {"fail-in", FaultKind::FailIn},
    {"disconnect", FaultKind::Disconnect},
    {"mute", FaultKind::Mute},
};

std::optional<TransferFault> parseFault(std::string_view text) {
    const auto first = text.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view kindName = text.substr(0, first);
    std::string_view rest = text.substr(first + 1);
    const auto second = rest.find(':');
    const std::string_view code = rest.substr(0, second);
    const std::string_view skip = second == std::string_view::npos ? "0" : rest.substr(second + 1);

    TransferFault fault{};
    bool named = false;
    for (const auto &[name, kind] : kNamedKinds) {
        if (name == kindName) {
            fault.kind = kind;
            named = true;
        }
    }
    // The command code in hexadecimal, "0x" allowed; the count in decimal.
    const auto commandCode = parseNumber<std::uint32_t>(code, {.base = 16, .hexPrefix = true});
    const auto skipped = parseNumber<int>(skip);
    if (!named || !commandCode || !skipped || *skipped < 0) return std::nullopt;
    fault.commandCode = *commandCode;
    fault.skip = *skipped;
    return fault;
}
}  // namespace

Faults faultsFromEnvironment() {
    Faults faults;
    const char *text = std::getenv("RLX420_SIM_FAULT");
    if (text == nullptr || text[0] == '\0') return faults;
    if (const auto fault = parseFault(text)) {
        faults.pending.push_back(*fault);
        log::debug(log::Category::Sim, "RLX420_SIM_FAULT='%s' armed", text);
    } else {
        log::debug(
            log::Category::Sim,
            "RLX420_SIM_FAULT='%s' is not KIND:CODE[:SKIP] (fail-out, fail-in, disconnect, mute); "
            "no fault armed",
            text);
    }
    return faults;
}

}  // namespace rlx::sim
