// main.cpp: rlx420-virtual-unit, the virtual unit as a program of its own: the device side of
// the unit link, kept out of the tool so that the tool carries only the library's copy of the core.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/ReferenceScans.h"
#include "sim/UnitServer.h"

namespace {
rlx::sim::UnitServer *g_server = nullptr;
void stopServer(int) {
    if (g_server != nullptr) g_server->stop();
}

int serve(const std::string &socketPath) {
    // One unit for every connection: a host that connects anew finds the state it left.
    rlx::sim::UnitServer server(socketPath);
    g_server = &server;
    std::signal(SIGINT, stopServer);
    std::signal(SIGTERM, stopServer);
    std::printf("virtual unit listening on %s (RLX420_UNIT=unix:%s); Ctrl-C ends it\n",
                socketPath.c_str(), socketPath.c_str());
    std::fflush(stdout);
    const bool served = server.run();
    g_server = nullptr;
    if (!served)
        std::fprintf(stderr, "rlx420-virtual-unit: cannot listen on %s\n", socketPath.c_str());
    return served ? 0 : 2;
}

int usage() {
    std::fprintf(stderr,
                 "usage: rlx420-virtual-unit serve SOCKET   serve a virtual unit on a Unix socket\n"
                 "       rlx420-virtual-unit references     save its four reference scans in the\n"
                 "                                          calibration directory\n");
    return 2;
}
}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "serve") == 0) return serve(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "references") == 0) {
        // The virtual unit has no operator to feed it dark and white targets: it saves its own.
        if (rlx::sim::writeReferenceScans()) return 0;
        std::fprintf(stderr, "rlx420-virtual-unit: cannot write the reference scans\n");
        return 1;
    }
    return usage();
}
