// CardFeed.cpp: polling the card's place while a person feeds or takes a card.
#include "cli/CardFeed.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/Interrupt.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "cli/UnitStatus.h"
#include "rlx420.h"

namespace rlx::cli {

namespace {
// Quick enough that a card is taken in the moment it arrives, slow enough to leave the unit be.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
// A card already at the slot needs no person, only the motor; it gets this long even with --wait 0.
constexpr int kDrawSeconds = 10;

enum class Outcome { Reached, TimedOut, QueryFailed, Interrupted };

/// Polls the card's place for up to \p seconds until \p reached says yes; prints \p prompt once
/// when \p needsPerson says the wait is for someone at the slot.
template <typename Reached, typename NeedsPerson>
Outcome pollCard(const std::string &prompt, int seconds, Reached reached, NeedsPerson needsPerson) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool prompted = false;
    for (;;) {
        CardPlace place{};
        if (!queryCardPlace(place)) return Outcome::QueryFailed;
        if (reached(place)) return Outcome::Reached;
        if (interrupted()) return Outcome::Interrupted;
        if (std::chrono::steady_clock::now() >= deadline) return Outcome::TimedOut;
        if (!prompted && needsPerson(place)) {
            releaseProgressLine();
            std::fprintf(stderr, "rlx420: %s (Ctrl-C stops)\n", prompt.c_str());
            prompted = true;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

int queryFailed() {
    return fail(
        kExitFailed,
        "the unit did not report where the card is (" + statusText(IO_GetDeviceError()) + ")",
        "check the cable and try rlx420 reset");
}

int interruptedWhileWaiting() {
    return fail(kExitInterrupted, "stopped while waiting at the slot; no card was drawn in");
}
}  // namespace

int drawCard(const std::string &prompt, const Wait &wait) {
    CardPlace place{};
    if (!queryCardPlace(place)) return queryFailed();
    if (place == CardPlace::Inside) return kExitDone;
    if (place != CardPlace::AtSlot && wait.seconds == 0)
        return fail(kExitFailed, "there is no card at the slot", "insert one and try again");
    if (const int r = IO_StartSuckCard(); r != RLX420_OK)
        return fail(kExitFailed,
                    "the unit did not start drawing the card in (" + statusText(r) + ")",
                    "try rlx420 reset, then again");
    const int seconds =
        place == CardPlace::AtSlot ? std::max(wait.seconds, kDrawSeconds) : wait.seconds;
    const Outcome outcome = pollCard(
        prompt, seconds, [](CardPlace p) { return p == CardPlace::Inside; },
        [](CardPlace p) { return p != CardPlace::AtSlot; });
    if (outcome == Outcome::Reached) return kExitDone;
    // A draw left waiting would take the next card anyone lays at the slot.
    IO_CancelSuckCard();
    switch (outcome) {
        case Outcome::QueryFailed:
            return queryFailed();
        case Outcome::Interrupted:
            return interruptedWhileWaiting();
        default:
            return fail(kExitFailed,
                        "no card was drawn in within " + std::to_string(seconds) + " s",
                        "insert a card, or allow longer with --wait SECONDS");
    }
}

int waitUntilTaken(const std::string &prompt, const Wait &wait) {
    const Outcome outcome = pollCard(
        prompt, wait.seconds, [](CardPlace p) { return p != CardPlace::AtSlot; },
        [](CardPlace) { return true; });
    switch (outcome) {
        case Outcome::Reached:
            return kExitDone;
        case Outcome::QueryFailed:
            return queryFailed();
        case Outcome::Interrupted:
            return interruptedWhileWaiting();
        default:
            return fail(
                kExitFailed,
                "the last card is still at the slot after " + std::to_string(wait.seconds) + " s",
                "take it out so the next card can go in, or allow longer with --wait");
    }
}

}  // namespace rlx::cli
