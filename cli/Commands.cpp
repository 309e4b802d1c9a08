// Commands.cpp: the tool's subcommands and the jobs that need no more than a few exports.
#include "cli/Commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rlx420.h"

namespace rlx::cli {

bool connect(const Options &options) {
    if (options.sim)
        setenv("RLX420_UNIT", "sim", 1);
    else if (!options.unit.empty())
        setenv("RLX420_UNIT", options.unit.c_str(), 1);
    if (IO_HasScanner(RLX420_DEVICE_TYPE) != RLX420_OPENED) {
        const char *variable = std::getenv("RLX420_UNIT");
        const std::string unit = variable != nullptr && variable[0] != '\0' ? variable : "usb";
        // A served unit is reached through its socket, not USB: what stands in the way there
        // is a server that is not running or a socket whose mode and group keep this user out.
        const char *hint = unit.starts_with("unix:")
                               ? "is rlx420 serve running on that path, and do the socket's "
                                 "permissions let you in (serve --mode 0660 --group GROUP)? "
                                 "RLX420_DEBUG=1 says why; --sim tries the virtual unit"
                               : "is it plugged in, and does the udev rule give you access? "
                                 "RLX420_DEBUG=1 says why; --sim tries the virtual unit";
        fail(kExitUsage, "no unit could be opened (RLX420_UNIT=" + unit + ")", hint);
        return false;
    }
    return true;
}

bool unitAnswers() {
    unsigned card = 0;
    return IO_GetCardStatus(&card) == RLX420_OK;
}

void addCommands(CLI::App &app, Options &options) {
    addInfoCommands(app, options);
    app.add_subcommand("list", "list the USB devices that could be the unit: the one an open "
                               "takes, and why others are passed over")
        ->callback([&options] {
            // --unit names the device to judge as RLX420_UNIT would.
            if (!options.unit.empty()) setenv("RLX420_UNIT", options.unit.c_str(), 1);
            options.exitCode = listUnits();
        });
    addScanCommand(app, options);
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
    calib->callback([&options] {
        onUnit(options, [&options] { return calibrate(calibration, options.sim); });
    });

    static std::string storedDir;
    auto *correct = app.add_subcommand("correct",
                                       "correct DIR/mytest1.bmp with the current calibration "
                                       "into DIR/mytest1_calib.bmp");
    correct->add_option("directory", storedDir, "directory of the stored scan")->required();
    correct->callback([&options] { onUnit(options, [] { return correctStoredScan(storedDir); }); });

    app.add_subcommand("demo",
                       "status, the card's stripe, and a scan of both faces into this directory")
        ->callback([&options] {
            onUnit(options, [] {
                int failures = printStatus(false);
                ScanRequest request;
                request.keepCard = true;  // the stripe is read while the card is inside
                failures += scanCards(request);
                failures += printStripe(false, false);
                if (const int r = IO_EjectCard(); r != RLX420_OK)
                    failures +=
                        fail(kExitFailed, "the card could not be ejected (" + statusText(r) + ")",
                             "try rlx420 eject");
                return failures == 0 ? kExitDone : kExitFailed;
            });
        });

    static std::string socketPath, socketMode, socketGroup;
    auto *serve =
        app.add_subcommand("serve", "serve a virtual unit on a Unix socket (unit link protocol)");
    serve->add_option("socket", socketPath, "socket path (its directory is made when missing)")
        ->required();
    serve->add_option("--mode", socketMode, "the socket's permissions in octal, e.g. 0660");
    serve->add_option("--group", socketGroup, "the socket's group, e.g. scanner");
    serve->callback([&options] {
        // The served unit's own program checks the values and says what is wrong with them.
        std::vector<std::string> arguments{"serve"};
        if (!socketMode.empty()) arguments.insert(arguments.end(), {"--mode", socketMode});
        if (!socketGroup.empty()) arguments.insert(arguments.end(), {"--group", socketGroup});
        arguments.push_back(socketPath);
        options.exitCode = runVirtualUnitProgram(std::move(arguments), true);
    });
}

}  // namespace rlx::cli
