// Commands.h: the tool's subcommands.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/ImageFiles.h"
#include "cli/Report.h"
#include "cli/Unit.h"
#include "rlx420.h"

namespace rlx::cli {

struct Options {
    bool sim = false;
    std::string unit;  ///< --unit: the unit to use instead of RLX420_UNIT's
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
void addReadCommand(CLI::App &app, Options &options);

/// \brief Runs \p job on the opened unit; when none could be opened, the exit status says why.
template <typename Job>
void onUnit(Options &options, Job job) {
    options.exitCode = openUnit(options);
    if (options.exitCode == kExitDone) options.exitCode = job();
}

/// \brief Creates \p directory (and its parents) for a job's files. \return kExitDone, or a
/// failure reported on standard error.
int makeOutputDirectory(const std::string &directory);

/// \brief True when the unit still answers a query whose transfer failure cannot read as success.
/// A reset answers 0 both for success and for a command the unit never received.
bool unitAnswers();

/// \brief How long the tool waits for a person at the slot.
struct Wait {
    int seconds = 60;  ///< 0: do not wait; a card must already be at the slot or inside
};

/// \brief Has a card inside through IO_CardDraw(), asking the person at the slot with \p prompt
/// when the draw waits for them: for a card, or (\p lastCardEjected) for the last card to be
/// taken first. \return an exit status; a failure is reported on standard error unless
/// \p quietNoCard and no card came (kExitNoCard then ends a batch as it should).
int drawCard(const std::string &prompt, const Wait &wait, bool lastCardEjected = false,
             bool quietNoCard = false);

// The jobs, each answering the tool's exit status.
int printStatus(bool json);
/// \brief Prints the stripe of the card inside, card numbers masked unless \p unmasked.
int printStripe(bool raw, bool json, bool unmasked = false);
/// \brief Prints the USB devices an open would consider; kExitNoUnit when none would be taken.
int listUnits(const Options &options);

/// \brief What `scan` is asked to do.
struct ScanJob {
    std::string outputDir = ".";
    std::string name;  ///< the naming template; empty for the default
    bool force = false;
    bool gray = false;
    int lines = 0;  ///< 0: the whole card
    int card = RLX420_CARD_FRAME;
    bool keepCard = false;
    ImageFormat format = ImageFormat::Png;
    int dpi = 600;
    int count = 1;  ///< 0: until no further card comes
    bool json = false;
    bool read = false;      ///< read the card's data too (zone, bar codes, stripe fields)
    bool unmasked = false;  ///< card numbers in full in what is printed and written
    bool chip = false;      ///< read the identity card's chip too (its files in CardFiles::chip)
    Wait wait;
};
/// \brief Checks what no card needs to move for: the line count against the resolution and the
/// card mode, the naming template. \return kExitDone or kExitUsage (reported).
int checkScanJob(const ScanJob &job);
int scanCards(const ScanJob &job);

int programFirmware(const std::string &imagePath);
int readIdentityCard(const std::string &outputDir, bool json);
struct CalibrateRequest {
    bool fromReferences = false;
};
int calibrate(const CalibrateRequest &request);
int correctStoredScan(const std::string &directory);
/// \brief Runs rlx420-virtual-unit (beside the tool) with \p args: in place of the tool, or as a
/// child whose exit code is answered.
int runVirtualUnitProgram(std::vector<std::string> args, bool replaceTool);

}  // namespace rlx::cli
