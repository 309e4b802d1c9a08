// CardCommands.cpp: eject, keep, clean, motor, beep and reset: the unit's housekeeping jobs.
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "frontend/UnitWords.h"

namespace rlx::cli {

namespace {
// A cleaning cycle takes the unit well under a minute; twice that means it is stuck.
constexpr auto kCleaningLimit = std::chrono::seconds(120);
// Pause between two state queries; it also sets roughly how long an interrupt can go unnoticed.
constexpr auto kCleaningPoll = std::chrono::milliseconds(100);

std::string stillAnswers() {
    return later("check the cable and try rlx420 reset");
}

/// Why a card command failed: no card where the command needs it, or the unit.
int cardCommandFailed(const std::string &job, int result) {
    RLX420UnitState state{};
    if (IO_GetUnitState(&state) == RLX420_OK && state.place != RLX420_PLACE_INSIDE)
        return fail(kExitNoCard,
                    "there is no card inside to " + job +
                        " (card: " + frontend::placeName(state.place) + ")",
                    later("draw one in with rlx420 scan --keep or rlx420 stripe"));
    if (result == RLX420_E_JAMMED)
        return fail(kExitFailed, "the card would not leave the unit",
                    later("try rlx420 reset, then eject it again; else open the unit's cover"));
    return fail(exitFor(result),
                "the unit could not " + job + " the card (" + sessionText(result) + ")",
                later("try rlx420 reset, then again"));
}

int eject() {
    if (const int r = IO_CardEject(); r != RLX420_OK) return cardCommandFailed("eject", r);
    std::printf("card ejected to the slot\n");
    return kExitDone;
}

int keep() {
    if (const int r = IO_CardKeep(); r != RLX420_OK) return cardCommandFailed("keep", r);
    std::printf("card kept in the unit's bin\n");
    return kExitDone;
}

int cancelCleaning() {
    if (const int r = IO_CancelClean(); r != RLX420_OK)
        return fail(kExitFailed, "the unit did not cancel cleaning (" + statusText(r) + ")",
                    stillAnswers());
    std::printf("cleaning cancelled\n");
    return kExitDone;
}

// Starts the cycle, then polls the unit until its cleaning bit clears, the user interrupts, the
// time limit passes or a query fails.
int clean() {
    // Taken before the start command and held until return, so it spans the whole cycle.
    InterruptGuard guard;
    if (const int r = IO_StartClean(); r != RLX420_OK) {
        // A refused start is explained by a second query: a card inside gets its own advice,
        // anything else the general one.
        RLX420UnitState state{};
        if (IO_GetUnitState(&state) == RLX420_OK && state.place == RLX420_PLACE_INSIDE)
            return fail(kExitFailed,
                        "the unit does not clean with a card inside (" + statusText(r) + ")",
                        later("take it out first with rlx420 eject"));
        return fail(kExitFailed, "the unit did not start cleaning (" + statusText(r) + ")",
                    stillAnswers());
    }
    std::printf("cleaning...\n");
    // Buffered output might otherwise appear only after the wait.
    std::fflush(stdout);
    // The steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + kCleaningLimit;
    for (;;) {
        RLX420UnitState state{};
        if (IO_GetUnitState(&state) != RLX420_OK)
            return fail(kExitFailed, "the unit stopped answering while cleaning", stillAnswers());
        // Tested before the interrupt and the deadline, so a cycle found finished counts as done
        // even if either has just occurred.
        if ((state.busy & RLX420_BUSY_CLEANING) == 0) break;
        if (interrupted()) {
            // Returning without this would leave the cycle running, since its busy bit was still
            // set.
            IO_CancelClean();
            return fail(kExitInterrupted, "cleaning interrupted and cancelled");
        }
        // Checked only between queries, so the wait can exceed the limit by one pause and one
        // query.
        if (std::chrono::steady_clock::now() >= deadline) {
            IO_CancelClean();
            return fail(kExitFailed,
                        "the cleaning cycle did not end within two minutes; it was cancelled",
                        later("try rlx420 reset, then clean again"));
        }
        std::this_thread::sleep_for(kCleaningPoll);
    }
    std::printf("cleaning done\n");
    return kExitDone;
}

// The parameter goes out only with a start; stopping ignores it.
int motor(bool on, unsigned param) {
    const int r = on ? IO_StartMotor(param) : IO_StopMotor();
    if (r != RLX420_OK)
        return fail(kExitFailed,
                    std::string("the unit did not ") + (on ? "start" : "stop") + " its motor (" +
                        statusText(r) + ")",
                    stillAnswers());
    std::printf("%s\n", on ? "motor running" : "motor stopped");
    return kExitDone;
}

int beep(unsigned param) {
    if (const int r = IO_Beep(param); r != RLX420_OK)
        return fail(kExitFailed, "the unit did not beep (" + statusText(r) + ")", stillAnswers());
    std::printf("beeped\n");
    return kExitDone;
}

int reset() {
    const char *const tryThis = "check the cable, then try rlx420 reset again";
    if (const int r = IO_ResetDevice(); r != RLX420_OK)
        return fail(kExitFailed, "the unit did not reset (" + statusText(r) + ")", tryThis);
    // A reset answers 0 also when its command or its reply was lost: the unit must still answer.
    if (!unitAnswers())
        return fail(kExitFailed, "the unit stopped answering after the reset", tryThis);
    std::printf("unit reset\n");
    return kExitDone;
}
}  // namespace

void addCardCommands(CLI::App &app, Options &options) {
    app.add_subcommand("eject", "eject the card to the slot")->callback([&options] {
        onUnit(options, eject);
    });
    app.add_subcommand("keep", "keep (confiscate) the card in the unit's bin")
        ->callback([&options] { onUnit(options, keep); });

    static bool cancel = false;
    auto *cleanCmd =
        app.add_subcommand("clean", "run the unit's cleaning cycle and wait for it to end");
    cleanCmd->add_flag("--cancel", cancel, "cancel a cleaning cycle instead");
    cleanCmd->callback(
        [&options] { onUnit(options, [] { return cancel ? cancelCleaning() : clean(); }); });

    static std::string state;
    static unsigned motorParam = 0;
    auto *motorCmd = app.add_subcommand("motor", "run or stop the card motor");
    motorCmd->add_option("state", state, "on or off")
        ->required()
        ->option_text("on|off")
        ->check(CLI::IsMember({"on", "off"}));
    motorCmd
        ->add_option("--param", motorParam,
                     "the unit's motor parameter, sent unchanged (on only; default 0)")
        ->option_text("P");
    motorCmd->callback(
        [&options] { onUnit(options, [] { return motor(state == "on", motorParam); }); });

    static unsigned beepParam = 1;
    auto *beepCmd = app.add_subcommand("beep", "sound the unit's beeper");
    beepCmd
        ->add_option("--param", beepParam, "the unit's beep parameter, sent unchanged (default 1)")
        ->option_text("P");
    beepCmd->callback([&options] { onUnit(options, [] { return beep(beepParam); }); });

    app.add_subcommand("reset", "reset the unit and check that it answers")->callback([&options] {
        onUnit(options, reset);
    });
}

}  // namespace rlx::cli
