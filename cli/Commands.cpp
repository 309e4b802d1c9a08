// Commands.cpp: the tool's subcommands and the jobs that need no more than a few exports.
#include "cli/Commands.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rlx420.h"

namespace rlx::cli {

int makeOutputDirectory(const std::string &directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    // An existing directory is no error for create_directories. When that call fails, the second
    // test is skipped and ec keeps its reason; when ec is clear but the path is no directory, the
    // message blames a file in the way.
    if (ec || !std::filesystem::is_directory(directory, ec))
        return fail(kExitFailed,
                    "cannot make the directory " + directory +
                        (ec ? ": " + ec.message() : ": a file of that name is in the way"),
                    "name a directory you can write to");
    return kExitDone;
}

bool unitAnswers() {
    RLX420UnitState state{};
    return IO_GetUnitState(&state) == RLX420_OK;
}

void addCommands(CLI::App &app, Options &options) {
    addInfoCommands(app, options);
    app.add_subcommand("list",
                       "list the USB devices that could be the unit: the one an open "
                       "takes, and why others are passed over")
        ->callback([&options] { options.exitCode = listUnits(options); });
    addScanCommand(app, options);
    addReadCommand(app, options);
    addCardCommands(app, options);
    addIdCardCommand(app, options);
    addFirmwareCommand(app, options);

    static CalibrateRequest calibration;
    auto *calib = app.add_subcommand("calibrate",
                                     "load the unit's calibration, or compute it from the four "
                                     "reference scans in the calibration directory");
    calib->add_flag("--references", calibration.fromReferences,
                    "compute gains and offsets from offset_up.bmp, gain_up.bmp, offset_down.bmp, "
                    "gain_down.bmp");
    calib->callback([&options] { onUnit(options, [] { return calibrate(calibration); }); });

    static std::string storedDir;
    auto *correct = app.add_subcommand("correct",
                                       "correct DIR/mytest1.bmp with the current calibration "
                                       "into DIR/mytest1_calib.bmp");
    correct->add_option("directory", storedDir, "directory of the stored scan")
        ->required()
        ->option_text("DIR");
    correct->callback([&options] { onUnit(options, [] { return correctStoredScan(storedDir); }); });

    app.add_subcommand("demo",
                       "status, the card's stripe, and a scan of both faces into this directory")
        ->callback([&options] {
            onUnit(options, [] {
                // Every step runs; the first failure is the one the exit status tells.
                int status = printStatus(false);
                const auto then = [&status](int step) {
                    if (status == kExitDone) status = step;
                };
                ScanJob job;
                job.card = RLX420_CARD_UPRIGHT;  // as a scan of a whole card writes it
                job.keepCard = true;             // the stripe is read while the card is inside
                then(scanCards(job));
                then(printStripe(false, false));
                if (const int r = IO_CardEject(); r != RLX420_OK)
                    then(fail(exitFor(r), "the card could not be ejected (" + sessionText(r) + ")",
                              later("try rlx420 eject")));
                return status;
            });
        });

    static std::string socketPath, socketMode, socketGroup, tcpPort;
    auto *serve =
        app.add_subcommand("serve", "serve a virtual unit on a Unix socket (unit link protocol)");
    auto *socketOption =
        serve->add_option("socket", socketPath, "socket path (its directory is made when missing)");
    auto *tcpOption = serve->add_option(
        "--tcp", tcpPort,
        "serve on 127.0.0.1:PORT instead (0: a free port), for Windows hosts under Wine");
    socketOption->excludes(tcpOption);
    serve->add_option("--mode", socketMode, "the socket's permissions in octal, e.g. 0660");
    serve->add_option("--group", socketGroup, "the socket's group, e.g. scanner");
    serve->callback([&options] {
        if (socketPath.empty() && tcpPort.empty()) {
            std::fprintf(stderr, "rlx420 serve: give a socket path or --tcp PORT\n");
            options.exitCode = 2;
            return;
        }
        // The served unit's own program checks the values and says what is wrong with them.
        std::vector<std::string> arguments{"serve"};
        if (!socketMode.empty()) arguments.insert(arguments.end(), {"--mode", socketMode});
        if (!socketGroup.empty()) arguments.insert(arguments.end(), {"--group", socketGroup});
        if (!tcpPort.empty())
            arguments.insert(arguments.end(), {"--tcp", tcpPort});
        else
            arguments.push_back(socketPath);
        options.exitCode = runVirtualUnitProgram(std::move(arguments), true);
    });
}

}  // namespace rlx::cli
