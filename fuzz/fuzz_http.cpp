// fuzz_http.cpp: rlx420d's HTTP and WebSocket handling as a local client reaches it: each input
// is what one connection sends (request lines, headers, chunked bodies with their extensions
// and trailers, pipelined requests, an upgrade and its frames), written to the service on a
// loopback socket, the answer read to the end. The service runs in this process, with no unit
// (every request that would reach one is refused as such), for the whole run.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "web/Config.h"
#include "web/Server.h"

namespace {
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct Service {
    net::io_context io{1};
    std::unique_ptr<rlx::web::Server> server;
    unsigned short port = 0;
    std::thread thread;

    Service() {
        rlx::web::Config config;
        config.unit = "unix:/nonexistent/rlx420-fuzz-unit.sock";
        config.allowedOrigins = {"https://kiosk.example"};
        config.idleTimeoutSeconds = 2;
        tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        port = acceptor.local_endpoint().port();
        server = std::make_unique<rlx::web::Server>(io, std::move(acceptor), config);
        server->start();
        thread = std::thread([this] { rlx::web::runService(io); });
    }
};

Service &service() {
    // Lives until the process ends: the fuzzer never returns from its loop.
    static Service *running = new Service;
    return *running;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Service &s = service();
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(s.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{5, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        std::size_t sent = 0;
        while (sent < size) {
            const ssize_t n = send(sock, data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        shutdown(sock, SHUT_WR);
        char answer[4096];
        while (recv(sock, answer, sizeof answer, 0) > 0) {
        }
    }
    close(sock);
    return 0;
}
