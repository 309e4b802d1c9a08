// PrintedCodesWin.cpp: the Windows build has no zxing-cpp (Debian has none for MinGW), so its
// virtual unit cannot encode bar codes: its cards are printed without them, as when the writer
// refuses a payload. Hosts scan a unit served by the Linux tool for cards that carry them.
#include "platform/Log.h"
#include "sim/PrintedCodes.h"

namespace rlx::sim {

std::array<int, 2> codeSize(CodeFormat, std::string_view, const CodeLook &) {
    return {0, 0};
}

std::array<int, 2> printCode(Canvas &, CodeFormat format, std::string_view, int, int,
                             const CodeLook &) {
    log::debug(log::Category::Sim, "no %.*s writer in this build: the card's code is left out",
               static_cast<int>(codeFormatName(format).size()), codeFormatName(format).data());
    return {0, 0};
}

}  // namespace rlx::sim
