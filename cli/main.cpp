// main.cpp: the rlx420 command-line tool.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "cli/Commands.h"

int main(int argc, char **argv) {
    CLI::App app{"rlx420: drive an RLX-420TW card scanner (RLX420_UNIT chooses the unit: usb, "
                 "usb:VVVV:PPPP, libusb:BBB:DDD, sim, unix:PATH)"};
    app.require_subcommand(1);
    rlx::cli::Options options;
    app.add_flag("--sim", options.sim, "use the built-in virtual unit (same as RLX420_UNIT=sim)");
    rlx::cli::addCommands(app, options);
    CLI11_PARSE(app, argc, argv);
    return options.exitCode;
}
