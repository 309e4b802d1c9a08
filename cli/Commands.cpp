// Commands.cpp: the tool's subcommands and the jobs that need no more than a few exports.
#include "cli/Commands.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rlx420.h"
#include "sim/UnitServer.h"

namespace rlx::cli {

namespace {
sim::UnitServer *g_server = nullptr;
void stopServer(int) {
    if (g_server != nullptr) g_server->stop();
}

/// Runs \p job on an open connection; 2 when no unit could be opened.
template <typename Job>
void onUnit(Options &options, Job job) {
    options.exitCode = connect(options) ? job() : 2;
}
}  // namespace

bool connect(const Options &options) {
    if (options.sim) setenv("RLX420_UNIT", "sim", 1);
    if (IO_HasScanner(RLX420_DEVICE_TYPE) != RLX420_OPENED) {
        const char *unit = std::getenv("RLX420_UNIT");
        std::fprintf(stderr,
                     "rlx420: no unit could be opened (RLX420_UNIT=%s); run with RLX420_DEBUG=1 "
                     "to see why, or use --sim for the virtual unit\n",
                     unit != nullptr && unit[0] != '\0' ? unit : "usb");
        return false;
    }
    return true;
}

int printStatus() {
    unsigned device = 0, sensor = 0, card = 0, chip = 0;
    char version[RLX420_VERSION_BYTES + 1] = {};
    const int rd = IO_GetDeviceStatus(&device);
    const int rs = IO_GetSensorStatus(&sensor);
    const int rc = IO_GetCardStatus(&card);
    const int rv = IO_GetVersion(version);
    const int ri = IO_GetChipID(&chip);
    std::printf("device status: 0x%08x (result %d)\n", device, rd);
    std::printf("sensor status: 0x%08x (result %d)\n", sensor, rs);
    std::printf("card status:   0x%08x (result %d)\n", card, rc);
    std::printf("version:       %s (result %d)\n", version, rv);
    std::printf("chip id:       0x%08x (result %d)\n", chip, ri);
    return (rd | rs | rc | rv | ri) == 0 ? 0 : 1;
}

int printStripe(bool raw) {
    int failures = 0;
    for (unsigned track = 1; track <= 3; ++track) {
        unsigned length = 0;
        const int rl = raw ? IO_GetMagcardRawDataLength(track, &length)
                           : IO_GetMagcardDataLength(track, &length);
        if (rl != 0) {
            std::printf("track %u: no data (status %d)\n", track, rl);
            ++failures;
            continue;
        }
        std::vector<unsigned char> buffer(RLX420_REPLY_BUFFER_BYTES(length));
        const int rd = raw ? IO_GetMagcardRawData(track, buffer.data(), &length)
                           : IO_GetMagcardData(track, buffer.data(), &length);
        if (rd != 0) {
            std::printf("track %u: read failed (status %d)\n", track, rd);
            ++failures;
            continue;
        }
        std::printf("track %u: ", track);
        for (unsigned i = 0; i < length; ++i) {
            const unsigned char c = buffer[RLX420_REPLY_HEAD_BYTES + i];
            if (raw) std::printf("%02x", c);
            else std::putchar(c >= 0x20 && c < 0x7f ? c : '.');
        }
        std::putchar('\n');
    }
    return failures == 0 ? 0 : 1;
}

int serveVirtualUnit(const std::string &socketPath) {
    sim::UnitServer server(socketPath);
    g_server = &server;
    std::signal(SIGINT, stopServer);
    std::signal(SIGTERM, stopServer);
    std::printf("virtual unit listening on %s (RLX420_UNIT=unix:%s); Ctrl-C ends it\n",
                socketPath.c_str(), socketPath.c_str());
    std::fflush(stdout);
    const bool served = server.run();
    g_server = nullptr;
    if (!served) std::fprintf(stderr, "rlx420: cannot listen on %s\n", socketPath.c_str());
    return served ? 0 : 2;
}

void addCommands(CLI::App &app, Options &options) {
    app.add_subcommand("status", "print device, sensor and card status, version and chip id")
        ->callback([&options] { onUnit(options, printStatus); });

    static bool raw = false;
    auto *stripe = app.add_subcommand("stripe", "draw the card in and print its magnetic stripe");
    stripe->add_flag("--raw", raw, "print the raw stripe codes in hexadecimal");
    stripe->callback([&options] {
        onUnit(options, [] {
            if (const int r = IO_StartSuckCard(); r != 0) std::printf("draw card: status %d\n", r);
            return printStripe(raw);
        });
    });

    static ScanRequest scan;
    auto *scanCmd = app.add_subcommand("scan", "scan both faces of the card to front.png and back.png");
    scanCmd->add_option("-o,--output", scan.outputDir, "directory for the images")->check(CLI::ExistingDirectory);
    scanCmd->add_flag("--gray", scan.gray, "gray instead of colour");
    scanCmd->add_option("--lines", scan.lines, "scan lines to fetch")->check(CLI::Range(1, RLX420_MAX_LINES_PER_CALL));
    scanCmd->add_flag("--keep", scan.keepCard, "leave the card in the unit");
    scanCmd->callback([&options] { onUnit(options, [] { return scanCard(scan); }); });

    static std::string idDir = ".";
    auto *idcard = app.add_subcommand("idcard", "read the SAM identity and the identity card in the field "
                                                "(stores Picture.wlt, or info.txt for other cards)");
    idcard->add_option("-o,--output", idDir, "directory for the card's files")->check(CLI::ExistingDirectory);
    idcard->callback([&options] { onUnit(options, [] { return readIdentityCard(idDir); }); });

    static CalibrateRequest calibration;
    auto *calib = app.add_subcommand("calibrate", "load the unit's calibration, or compute it from the four "
                                                  "reference scans in the calibration directory");
    calib->add_flag("--references", calibration.fromReferences,
                    "compute gains and offsets from offset_up.bmp, gain_up.bmp, offset_down.bmp, gain_down.bmp");
    calib->callback([&options] { onUnit(options, [&options] { return calibrate(calibration, options.sim); }); });

    static std::string storedDir;
    auto *correct = app.add_subcommand("correct", "correct DIR/mytest1.bmp with the current calibration "
                                                  "into DIR/mytest1_calib.bmp");
    correct->add_option("directory", storedDir, "directory of the stored scan")->required();
    correct->callback([&options] { onUnit(options, [] { return correctStoredScan(storedDir); }); });

    static std::string image;
    auto *firmware = app.add_subcommand("firmware", "program the unit with a firmware image");
    firmware->add_option("image", image, "firmware image file")->required();
    firmware->callback([&options] { onUnit(options, [] { return programFirmware(image); }); });

    app.add_subcommand("demo", "status, the card's stripe, and a scan of both faces into this directory")
        ->callback([&options] {
            onUnit(options, [] {
                int failures = printStatus();
                ScanRequest request;
                request.keepCard = true;  // the stripe is read while the card is inside
                failures += scanCard(request);
                failures += printStripe(false);
                std::printf("eject card: status %d\n", IO_EjectCard());
                return failures == 0 ? 0 : 1;
            });
        });

    static std::string socketPath;
    auto *serve = app.add_subcommand("serve", "serve a virtual unit on a Unix socket (unit link protocol)");
    serve->add_option("socket", socketPath, "socket path")->required();
    serve->callback([&options] { options.exitCode = serveVirtualUnit(socketPath); });
}

}  // namespace rlx::cli
