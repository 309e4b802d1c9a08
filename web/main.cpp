// main.cpp: rlx420d, the local service through which browser kiosk pages scan cards.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "rlx420.h"
#include "web/Config.h"
#include "web/Daemon.h"
#include "web/Server.h"

namespace {
namespace net = boost::asio;
using tcp = net::ip::tcp;

// The caller picks the stream: standard output when help was asked for, standard error after a bad
// argument.
void usage(std::FILE *out) {
    std::fprintf(
        out,
        "usage: rlx420d [--listen ADDR:PORT] [--unit UNIT] [--config FILE]\n"
        "               [--tls-cert FILE --tls-key FILE]\n"
        "  --listen ADDR:PORT  where to listen (default 127.0.0.1:4200; port 0 takes a free\n"
        "                      one: the address is printed on standard output)\n"
        "  --unit UNIT         the unit, as RLX420_UNIT names it (usb, unix:PATH, sim, ...)\n"
        "  --config FILE       settings (default %s)\n"
        "  --tls-cert FILE     serve HTTPS and WSS with this certificate (chain, PEM)...\n"
        "  --tls-key FILE      ...and its private key (PEM)\n",
        rlx::web::defaultConfigPath().c_str());
}

// Settings are gathered first, then the socket is opened, then the server is built and run.
// Returns 2 for bad arguments or settings, 1 when listening or building the server fails, and 0
// after help, the version or a normal stop.
int run(int argc, char **argv) {
    std::string configPath = rlx::web::defaultConfigPath();
    bool configGiven = false;
    std::string listen, unit, tlsCert, tlsKey;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and steps i past it: with "--unit sim", i goes from 1 to 2 and
        // the loop moves on to 3. The value is not examined, so in "--unit --config" the unit
        // becomes "--config".
        auto value = [&](std::string &into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("rlx420d %s\n", IO_GetLibraryVersion());
            return 0;
        }
        std::string *into = arg == "--listen"     ? &listen
                            : arg == "--unit"     ? &unit
                            : arg == "--config"   ? &configPath
                            : arg == "--tls-cert" ? &tlsCert
                            : arg == "--tls-key"  ? &tlsKey
                                                  : nullptr;
        // The null test must come first, since an unknown argument has no string to fill.
        if (into == nullptr || !value(*into)) {
            std::fprintf(stderr, "rlx420d: %s '%s'\n", into ? "no value for" : "unknown argument",
                         arg.c_str());
            usage(stderr);
            return 2;
        }
        // Compares addresses, not text, so naming the default path explicitly still counts as
        // given.
        if (into == &configPath) configGiven = true;
    }
    rlx::web::Config config;
    // Read only after the whole command line, so that options override the file wherever they
    // stand. An empty string means success.
    if (const std::string error = rlx::web::readConfigFile(configPath, config, configGiven);
        !error.empty()) {
        std::fprintf(stderr, "rlx420d: %s\n", error.c_str());
        return 2;
    }
    if (!listen.empty() &&
        !rlx::web::parseListen(listen, config.listenAddress, config.listenPort)) {
        std::fprintf(stderr, "rlx420d: --listen takes ADDR:PORT, e.g. 127.0.0.1:4200\n");
        return 2;
    }
    // Empty means not given: an option passed as "" leaves the file's setting alone.
    if (!unit.empty()) config.unit = unit;
    if (!tlsCert.empty()) config.tlsCertificate = tlsCert;
    if (!tlsKey.empty()) config.tlsKey = tlsKey;
    // Tested on the merged settings, so a certificate from the file may pair with a key from the
    // command line. The comparison is true when exactly one is set.
    if (config.tlsCertificate.empty() != config.tlsKey.empty()) {
        std::fprintf(stderr, "rlx420d: TLS takes both a certificate and its key\n");
        return 2;
    }

    net::io_context io(1);
    tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    // With an adopted socket, the configured address is neither parsed nor bound here.
    if (!rlx::web::adoptListeningSocket(acceptor, ec)) {
        const auto address = net::ip::make_address(config.listenAddress, ec);
        if (ec) {
            std::fprintf(stderr, "rlx420d: '%s' is not an IP address\n",
                         config.listenAddress.c_str());
            return 2;
        }
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(config.listenPort));
        // Each step runs only if the one before succeeded, so ec keeps the first error for the
        // shared check below. Options need an open socket and go before bind.
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) rlx::web::setListenOptions(acceptor, ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        std::fprintf(stderr, "rlx420d: cannot listen on %s:%d: %s\n", config.listenAddress.c_str(),
                     config.listenPort, ec.message().c_str());
        return 1;
    }
    // Past the descriptor limit accept fails and nothing is answered: the limit holds the
    // connections the service takes.
    if (const std::size_t room = rlx::web::roomForConnections(config.maxConnections);
        room < config.maxConnections) {
        std::fprintf(stderr,
                     "rlx420d: max_connections is %zu, but the descriptor limit leaves room for "
                     "%zu: %zu taken\n",
                     config.maxConnections, room, room);
        // Must be lowered before the server is built from config.
        config.maxConnections = room;
    }
    if (!config.token.empty())
        std::fprintf(stderr, "rlx420d: a bearer token is set: every API request must carry it\n");
    // Optional, so that construction can fail inside the try while the server outlives it. The
    // acceptor is moved from and must not be used afterwards.
    std::optional<rlx::web::Server> server;
    try {
        server.emplace(io, std::move(acceptor), config);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "rlx420d: %s\n", error.what());
        return 1;
    }
    {
        server->start();
        // The address comes from the server, not config, because port 0 becomes a real port only
        // once bound.
        std::printf("rlx420d: listening on %s://%s/\n",
                    config.tlsCertificate.empty() ? "http" : "https",
                    server->boundAddress().c_str());
        // Output to a pipe is normally buffered, so without this a parent process waiting for the
        // address might not see it while the service runs.
        std::fflush(stdout);
        // Named so that it lives until runService returns; a temporary would be destroyed at once.
        const rlx::web::StopRequests stop(io);
        rlx::web::runService(io);
        std::fprintf(stderr, "rlx420d: stopping\n");
    }
    return 0;
}
}  // namespace

int main(int argc, char **argv) {
    return rlx::web::runProgram(argc, argv, &run);
}
