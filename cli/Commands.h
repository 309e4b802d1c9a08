// Commands.h: the tool's subcommands.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/CardFeed.h"
#include "cli/ImageFiles.h"
#include "cli/Report.h"
#include "rlx420.h"

namespace rlx::cli {

struct Options {
    bool sim = false;
    std::string unit;  ///< --unit: the RLX420_UNIT value to use instead of the environment's
    int exitCode = kExitDone;
};

/// \brief Registers every subcommand; each sets options.exitCode when it runs.
void addCommands(CLI::App &app, Options &options);
// Each group of subcommands registers itself.
void addCardCommands(CLI::App &app, Options &options);
void addInfoCommands(CLI::App &app, Options &options);
void addScanCommand(CLI::App &app, Options &options);
void addFirmwareCommand(CLI::App &app, Options &options);
void addIdCardCommand(CLI::App &app, Options &options);

/// \brief Opens the connection (--sim, else --unit, else RLX420_UNIT); says why not when it fails.
bool connect(const Options &options);

/// \brief Runs \p job on an open connection; no unit is a usage failure (the wrong --unit, or
/// none attached).
template <typename Job>
void onUnit(Options &options, Job job) {
    options.exitCode = connect(options) ? job() : kExitUsage;
}

/// \brief True when the unit still answers a query whose transfer failure cannot read as success.
/// Several commands answer 0 both for success and for a command the unit never received.
bool unitAnswers();

// The jobs, each answering the tool's exit status.
int printStatus(bool json);
int printStripe(bool raw, bool json);
/// \brief Prints the USB devices an open would consider; 0 when one would be taken, 2 when none.
int listUnits();
struct ScanRequest {
    std::string outputDir = ".";
    bool gray = false;
    int lines = RLX420_CARD_LINES;
    bool keepCard = false;
    ImageFormat format = ImageFormat::Png;
    int dpi = 600;
    int count = 1;
    bool json = false;
    Wait wait;
};
int scanCards(const ScanRequest &request);
int programFirmware(const std::string &imagePath);
int readIdentityCard(const std::string &outputDir, bool json);
struct CalibrateRequest {
    bool fromReferences = false;
};
int calibrate(const CalibrateRequest &request, bool sim);
int correctStoredScan(const std::string &directory);
/// \brief Runs rlx420-virtual-unit (beside the tool) with \p args: in place of the tool, or as a
/// child whose exit code is answered.
int runVirtualUnitProgram(std::vector<std::string> args, bool replaceTool);

}  // namespace rlx::cli
