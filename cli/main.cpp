// main.cpp: the rlx420 command-line tool.
#include <CLI/CLI.hpp>
#include <exception>
#include <string>

#include "cli/Commands.h"
#include "cli/Report.h"

int main(int argc, char **argv) {
    CLI::App app{
        "rlx420: drive an RLX-420TW card scanner (RLX420_UNIT chooses the unit: usb, "
        "usb:VVVV:PPPP, libusb:BBB:DDD, sim, unix:PATH)"};
    app.require_subcommand(1);
    // --sim and --unit may also follow the subcommand's name.
    app.fallthrough();
    rlx::cli::Options options;
    auto *sim = app.add_flag("--sim", options.sim,
                             "use the built-in virtual unit (same as RLX420_UNIT=sim)");
    app.add_option("--unit", options.unit, "the unit to use instead of RLX420_UNIT (same values)")
        ->excludes(sim);
    // One line for a usage error, like every other failure.
    app.failure_message([](const CLI::App *, const CLI::Error &e) {
        return "rlx420: " + std::string(e.what()) + "; see rlx420 --help\n";
    });
    rlx::cli::addCommands(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int code = app.exit(e);
        return code == 0 ? rlx::cli::kExitDone : rlx::cli::kExitUsage;
    } catch (const std::exception &e) {
        return rlx::cli::fail(rlx::cli::kExitFailed, std::string("unexpected failure: ") + e.what(),
                              "please report it");
    }
    return options.exitCode;
}
