// main.cpp: rlx420-virtual-unit, the virtual unit as a program of its own: the device side of
// the unit link, kept out of the tool so that the tool carries only the library's copy of the core.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/ServedSocket.h"
#include "sim/ReferenceScans.h"
#include "sim/UnitServer.h"

namespace {
rlx::sim::UnitServer *g_server = nullptr;
void stopServer(int) {
    if (g_server != nullptr) g_server->stop();
}

struct ServeRequest {
    std::string socketPath;
    rlx::platform::SocketAccess access;
};

int usage() {
    std::fprintf(stderr,
                 "usage: rlx420-virtual-unit serve [--mode MODE] [--group GROUP] SOCKET\n"
                 "                                    serve a virtual unit on a Unix socket\n"
                 "       rlx420-virtual-unit serve --tcp PORT\n"
                 "                                    serve it on 127.0.0.1:PORT (0: a free\n"
                 "                                    port), for Windows hosts under Wine\n"
                 "       rlx420-virtual-unit references     save its four reference scans in the\n"
                 "                                          calibration directory\n");
    return 2;
}

/// The arguments after "serve"; nullopt (the reason said) when they are not a request.
std::optional<ServeRequest> parseServe(int argc, char **argv) {
    ServeRequest request;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--mode" && hasValue) {
            request.access.mode = rlx::platform::parseSocketMode(argv[++i]);
            if (!request.access.mode) {
                std::fprintf(stderr,
                             "rlx420-virtual-unit: --mode takes octal permission bits such as "
                             "0660, not '%s'\n",
                             argv[i]);
                return std::nullopt;
            }
        } else if (argument == "--group" && hasValue) {
            request.access.groupId = rlx::platform::findGroup(argv[++i]);
            if (!request.access.groupId) {
                std::fprintf(stderr, "rlx420-virtual-unit: there is no group '%s'\n", argv[i]);
                return std::nullopt;
            }
        } else if (argument == "--tcp" && hasValue && request.socketPath.empty()) {
            const std::string port = argv[++i];
            if (port.empty() || port.size() > 5 ||
                port.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(port) > 65535) {
                std::fprintf(stderr,
                             "rlx420-virtual-unit: --tcp takes a port 0 to 65535, not '%s'\n",
                             port.c_str());
                return std::nullopt;
            }
            request.socketPath = "tcp:" + port;
        } else if (argument.starts_with("-") || !request.socketPath.empty()) {
            usage();
            return std::nullopt;
        } else {
            request.socketPath = argument;
        }
    }
    if (request.socketPath.empty()) {
        usage();
        return std::nullopt;
    }
    return request;
}

int serve(const ServeRequest &request) {
    // One unit for every connection: a host that connects anew finds the state it left.
    rlx::sim::UnitServer server(request.socketPath, request.access);
    g_server = &server;
    // Every way a terminal or a service manager ends the program leaves no socket behind.
    std::signal(SIGINT, stopServer);
    std::signal(SIGTERM, stopServer);
    std::signal(SIGHUP, stopServer);
    const char *path = request.socketPath.c_str();
    const bool served = server.run([&server] {
        const std::string unit = server.unitName();
        const std::string where = unit.substr(unit.find(':') + 1);
        std::printf("virtual unit listening on %s (RLX420_UNIT=%s); Ctrl-C ends it\n",
                    where.c_str(), unit.c_str());
        std::fflush(stdout);
    });
    g_server = nullptr;
    if (!served)
        std::fprintf(stderr, "rlx420-virtual-unit: cannot listen on %s: %s\n", path,
                     server.failure().c_str());
    return served ? 0 : 2;
}
}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
        const auto request = parseServe(argc - 2, argv + 2);
        return request ? serve(*request) : 2;
    }
    if (argc == 2 && std::strcmp(argv[1], "references") == 0) {
        // The virtual unit has no operator to feed it dark and white targets: it saves its own.
        if (rlx::sim::writeReferenceScans()) return 0;
        std::fprintf(stderr, "rlx420-virtual-unit: cannot write the reference scans\n");
        return 1;
    }
    return usage();
}
