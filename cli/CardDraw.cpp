// CardDraw.cpp: a card drawn in through the card session, with a word to the person at the slot.
#include <cstdio>

#include "cli/Commands.h"
#include "cli/Progress.h"

namespace rlx::cli {

namespace {
/// Whether someone has to act at the slot before the draw can end: the session waits on its
/// own, but only the tool can ask them.
bool needsPerson(bool lastCardEjected) {
    RLX420UnitState state{};
    if (IO_GetUnitState(&state) != RLX420_OK) return false;  // the draw itself will say why
    if (state.place == RLX420_PLACE_INSIDE) return false;
    return state.place != RLX420_PLACE_AT_SLOT || lastCardEjected;
}

std::string insertHint() {
    if (freshVirtualUnit())
        return "the virtual unit's pile is empty: RLX420_SIM_CARDS=N gives it N cards";
    return "insert one and try again";
}
}  // namespace

int drawCard(const std::string &prompt, const Wait &wait, bool lastCardEjected, bool quietNoCard) {
    if (wait.seconds > 0 && needsPerson(lastCardEjected)) {
        releaseProgressLine();
        std::fprintf(stderr, "rlx420: %s (Ctrl-C stops)\n", prompt.c_str());
    }
    const int r = IO_CardDraw(wait.seconds * 1000);
    if (r == RLX420_OK) return kExitDone;
    const std::string seconds = std::to_string(wait.seconds) + " s";
    switch (r) {
        case RLX420_E_NO_CARD:
            if (quietNoCard) return kExitNoCard;
            if (wait.seconds == 0)
                return fail(kExitNoCard, "there is no card at the slot", insertHint());
            return fail(kExitNoCard, "no card was drawn in within " + seconds,
                        freshVirtualUnit() ? insertHint()
                                           : "insert a card, or allow longer with --wait SECONDS");
        case RLX420_E_NOT_TAKEN:
            if (quietNoCard) return kExitNoCard;
            return fail(kExitNoCard, "the last card is still at the slot after " + seconds,
                        "take it out so the next card can go in, or allow longer with --wait");
        case RLX420_E_CANCELLED:
            return fail(kExitInterrupted,
                        "stopped while waiting at the slot; no card was drawn in");
        case RLX420_E_UNIT:
            return fail(kExitFailed, "the unit did not draw the card in (" + sessionText(r) + ")",
                        later("try rlx420 reset, then again"));
        default:
            return fail(exitFor(r), "the card could not be drawn in (" + sessionText(r) + ")");
    }
}

}  // namespace rlx::cli
