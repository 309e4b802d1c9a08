// Commands.h: the tool's subcommands.
#pragma once

#include <CLI/CLI.hpp>

namespace rlx::cli {

struct Options {
    bool sim = false;
    int exitCode = 0;
};

/// \brief Registers every subcommand; each sets options.exitCode when it runs.
void addCommands(CLI::App &app, Options &options);

}  // namespace rlx::cli
