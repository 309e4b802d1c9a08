// Commands.h: the tool's subcommands.
#pragma once

#include <CLI/CLI.hpp>

#include "rlx420.h"

namespace rlx::cli {

struct Options {
    bool sim = false;
    int exitCode = 0;
};

/// \brief Registers every subcommand; each sets options.exitCode when it runs.
void addCommands(CLI::App &app, Options &options);

/// \brief Opens the connection (the virtual unit with --sim); prints why not when it fails.
bool connect(const Options &options);

// The jobs, each answering the tool's exit code (0 done, 1 the unit refused, 2 no unit).
int printStatus();
int printStripe(bool raw);
struct ScanRequest {
    std::string outputDir = ".";
    bool gray = false;
    int lines = RLX420_CARD_LINES;
    bool keepCard = false;
};
int scanCard(const ScanRequest &request);
int programFirmware(const std::string &imagePath);
int readIdentityCard(const std::string &outputDir);
struct CalibrateRequest {
    bool fromReferences = false;
};
int calibrate(const CalibrateRequest &request, bool sim);
int correctStoredScan(const std::string &directory);
int serveVirtualUnit(const std::string &socketPath);

}  // namespace rlx::cli
