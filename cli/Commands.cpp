// Commands.cpp: status, stripe and the virtual unit server.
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
/// Opens the connection; prints why not when it fails.
bool connect(const Options &options) {
    if (options.sim) setenv("RLX420_UNIT", "sim", 1);
    if (IO_HasScanner("RLX-420TW") != 1) {
        std::fprintf(stderr,
                     "rlx420: no unit could be opened (RLX420_UNIT=%s); run with RLX420_DEBUG=1 "
                     "to see why\n",
                     std::getenv("RLX420_UNIT") != nullptr ? std::getenv("RLX420_UNIT") : "usb");
        return false;
    }
    return true;
}

int printStatus() {
    unsigned device = 0, sensor = 0, card = 0, chip = 0;
    char version[257] = {};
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
    const char *names[] = {"track 1", "track 2", "track 3"};
    int failures = 0;
    for (unsigned track = 1; track <= 3; ++track) {
        unsigned length = 0;
        const int rl = raw ? IO_GetMagcardRawDataLength(track, &length)
                           : IO_GetMagcardDataLength(track, &length);
        if (rl != 0) {
            std::printf("%s: no data (status %d)\n", names[track - 1], rl);
            ++failures;
            continue;
        }
        std::vector<unsigned char> buffer(length + 8);
        const int rd = raw ? IO_GetMagcardRawData(track, buffer.data(), &length)
                           : IO_GetMagcardData(track, buffer.data(), &length);
        if (rd != 0) {
            std::printf("%s: read failed (status %d)\n", names[track - 1], rd);
            ++failures;
            continue;
        }
        std::printf("%s: ", names[track - 1]);
        for (unsigned i = 0; i < length; ++i) {
            const unsigned char c = buffer[8 + i];
            if (raw) std::printf("%02x", c);
            else std::putchar(c >= 0x20 && c < 0x7f ? c : '.');
        }
        std::putchar('\n');
    }
    return failures == 0 ? 0 : 1;
}

sim::UnitServer *g_server = nullptr;
void stopServer(int) {
    if (g_server != nullptr) g_server->stop();
}
}  // namespace

void addCommands(CLI::App &app, Options &options) {
    auto *status = app.add_subcommand("status", "print device, sensor and card status, version and chip id");
    status->callback([&options] {
        options.exitCode = connect(options) ? printStatus() : 2;
    });

    static bool raw = false;
    auto *stripe = app.add_subcommand("stripe", "draw the card in and print its magnetic stripe");
    stripe->add_flag("--raw", raw, "print the raw stripe codes in hexadecimal");
    stripe->callback([&options] {
        if (!connect(options)) {
            options.exitCode = 2;
            return;
        }
        const int drawn = IO_StartSuckCard();
        if (drawn != 0) std::printf("draw card: status %d\n", drawn);
        options.exitCode = printStripe(raw);
    });

    auto *demo = app.add_subcommand("demo", "status, version, chip id and the stripe of the card");
    demo->callback([&options] {
        if (!connect(options)) {
            options.exitCode = 2;
            return;
        }
        int failures = printStatus();
        std::printf("draw card:     status %d\n", IO_StartSuckCard());
        failures += printStripe(false);
        std::printf("eject card:    status %d\n", IO_EjectCard());
        options.exitCode = failures == 0 ? 0 : 1;
    });

    static std::string socketPath;
    auto *serve = app.add_subcommand("serve", "serve a virtual unit on a Unix socket (unit link protocol)");
    serve->add_option("socket", socketPath, "socket path")->required();
    serve->callback([&options] {
        sim::UnitServer server(socketPath);
        g_server = &server;
        std::signal(SIGINT, stopServer);
        std::signal(SIGTERM, stopServer);
        std::printf("virtual unit listening on %s (RLX420_UNIT=unix:%s)\n", socketPath.c_str(),
                    socketPath.c_str());
        std::fflush(stdout);
        options.exitCode = server.run() ? 0 : 2;
        g_server = nullptr;
    });
}

}  // namespace rlx::cli
