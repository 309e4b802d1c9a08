// Server.cpp: one thread runs every connection (Boost.Beast over Asio), the unit has a thread
// of its own (UnitHost) and faces are encoded on a small pool, so that neither a scan nor an
// encoder holds up a status request or an event.
#include "web/Server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <deque>
#include <set>
#include <vector>

#include "web/Assets.h"
#include "web/UnitHost.h"

namespace rlx::web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

/// Compares without returning early, so that the time taken says nothing of the token.
bool sameSecret(std::string_view a, std::string_view b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ (i < b.size() ? b[i] : 0);
    return diff == 0;
}

std::string dumped(const Json &json) {
    // Track data from a card need not be UTF-8: replaced, never refused.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

class EventSession;
}  // namespace

struct Server::State : std::enable_shared_from_this<Server::State> {
    State(net::io_context &context, tcp::acceptor a, Config c)
        : io(context), acceptor(std::move(a)), config(std::move(c)) {}

    net::io_context &io;
    tcp::acceptor acceptor;
    Config config;
    std::set<std::string> hosts;       // exact Host values, lower case
    std::set<std::string> ownOrigins;  // the service's own origins
    std::set<std::string> crossOrigins;
    std::unique_ptr<UnitHost> unit;
    net::thread_pool encoders{2};
    std::atomic<std::size_t> connections{0};
    std::vector<std::weak_ptr<EventSession>> subscribers;  // io thread only

    void accept();
    void broadcast(const std::shared_ptr<const std::string> &message);
};

namespace {
/// One connection counted against max_connections for as long as it lives.
class Slot {
public:
    explicit Slot(std::shared_ptr<Server::State> state) : state_(std::move(state)) {
        over_ = state_->connections.fetch_add(1) >= state_->config.maxConnections;
    }
    ~Slot() { state_->connections.fetch_sub(1); }
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;
    bool over() const { return over_; }

private:
    std::shared_ptr<Server::State> state_;
    bool over_ = false;
};

Response jsonResponse(unsigned version, const Outcome &outcome) {
    Response res{static_cast<http::status>(outcome.status), version};
    res.set(http::field::content_type, "application/json");
    res.body() = dumped(outcome.body);
    return res;
}

class EventSession : public std::enable_shared_from_this<EventSession> {
public:
    EventSession(std::shared_ptr<Server::State> state, tcp::socket socket,
                 std::unique_ptr<Slot> slot)
        : state_(std::move(state)), ws_(std::move(socket)), slot_(std::move(slot)) {}

    void accept(Request request, std::string protocol) {
        beast::get_lowest_layer(ws_).expires_never();
        // A page that only listens still answers pings, so it is never taken for a dead peer.
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        ws_.read_message_max(state_->config.maxWebSocketMessageBytes);
        ws_.set_option(websocket::stream_base::decorator([protocol](websocket::response_type &res) {
            res.set(http::field::server, "rlx420d");
            if (!protocol.empty()) res.set(http::field::sec_websocket_protocol, protocol);
        }));
        ws_.async_accept(request,
                         beast::bind_front_handler(&EventSession::accepted, shared_from_this()));
    }

    void deliver(const std::shared_ptr<const std::string> &message) {
        if (closed_) return;
        if (queue_.size() >= state_->config.maxQueuedEvents) {
            // Too far behind: dropped, so that it holds no memory and no other subscriber waits.
            closed_ = true;
            queue_.clear();
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().close(ignored);
            return;
        }
        queue_.push_back(message);
        if (queue_.size() == 1) write();
    }

private:
    void accepted(beast::error_code ec) {
        if (ec) return;
        state_->subscribers.push_back(weak_from_this());
        const Outcome unit = state_->unit->unit();
        deliver(std::make_shared<const std::string>(
            dumped({{"event", "hello"},
                    {"api", 1},
                    {"unit", unit.status == 200 ? unit.body : Json(nullptr)}})));
        read();
    }

    void read() {
        ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->closed_ = true;
                return;
            }
            // Nothing a client says on this socket changes anything; it is read and dropped.
            self->in_.consume(self->in_.size());
            self->read();
        });
    }

    void write() {
        ws_.text(true);
        ws_.async_write(net::buffer(*queue_.front()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec || self->closed_) {
                                self->closed_ = true;
                                self->queue_.clear();
                                return;
                            }
                            self->queue_.pop_front();
                            if (!self->queue_.empty()) self->write();
                        });
    }

    std::shared_ptr<Server::State> state_;
    websocket::stream<beast::tcp_stream> ws_;
    std::unique_ptr<Slot> slot_;
    beast::flat_buffer in_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool closed_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(std::shared_ptr<Server::State> state, tcp::socket socket)
        : state_(std::move(state)),
          stream_(std::move(socket)),
          slot_(std::make_unique<Slot>(state_)) {}

    void start() {
        if (slot_->over()) {
            send(jsonResponse(11, errorOutcome(503, "too_many_connections",
                                               "the service has as many connections as it takes; "
                                               "try again shortly")),
                 true);
            return;
        }
        read();
    }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(state_->config.maxHeaderBytes));
        parser_->body_limit(state_->config.maxBodyBytes);
        stream_.expires_after(std::chrono::seconds(state_->config.idleTimeoutSeconds));
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == net::error::connection_reset || ec == net::error::operation_aborted)
            return close();
        if (ec == http::error::body_limit)
            return send(
                jsonResponse(11,
                             errorOutcome(413, "too_large",
                                          "the request's body is larger than the service takes")),
                true);
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return send(
                jsonResponse(11,
                             errorOutcome(431, "headers_too_large",
                                          "the request's header is larger than the service takes")),
                true);
        if (ec)
            return send(
                jsonResponse(11, errorOutcome(400, "bad_request",
                                              "the request is not HTTP/1.1 the service can read")),
                true);
        Request request = parser_->release();
        const auto fields = static_cast<std::size_t>(std::distance(request.begin(), request.end()));
        if (fields > state_->config.maxHeaders)
            return send(
                jsonResponse(
                    request.version(),
                    errorOutcome(431, "too_many_headers",
                                 "the request has more header fields than the service takes")),
                true);
        handle(std::move(request));
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    void send(Response response, bool closeAfter = false) {
        response.set(http::field::server, "rlx420d");
        // Card images and data are never to reach a browser's disk cache.
        if (response.find(http::field::cache_control) == response.end())
            response.set(http::field::cache_control, "no-store");
        response.set("X-Content-Type-Options", "nosniff");
        if (!origin_.empty() && state_->crossOrigins.count(origin_) != 0) {
            response.set(http::field::access_control_allow_origin, origin_);
            response.set(http::field::vary, "Origin");
        }
        if (closeAfter) response.keep_alive(false);
        response.prepare_payload();
        auto message = std::make_shared<Response>(std::move(response));
        stream_.expires_after(std::chrono::seconds(state_->config.idleTimeoutSeconds));
        http::async_write(stream_, *message,
                          [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                              if (ec) return;
                              if (!message->keep_alive()) return self->close();
                              self->read();
                          });
    }

    void reply(const Request &request, const Outcome &outcome) {
        Response response = jsonResponse(request.version(), outcome);
        response.keep_alive(request.keep_alive());
        if (outcome.status == 401) response.set(http::field::www_authenticate, "Bearer");
        send(std::move(response));
    }

    /// Replies later, from another thread, on this connection's own thread.
    std::function<void(Outcome)> later(const Request &request) {
        return [self = shared_from_this(), version = request.version(),
                keepAlive = request.keep_alive()](Outcome outcome) {
            net::post(self->state_->io, [self, version, keepAlive, outcome = std::move(outcome)] {
                Response response = jsonResponse(version, outcome);
                response.keep_alive(keepAlive);
                self->send(std::move(response));
            });
        };
    }

    bool tokenGiven(const Request &request, const std::string &protocols, std::string &chosen) {
        const std::string &token = state_->config.token;
        const std::string_view authorization = request[http::field::authorization];
        if (authorization.size() > 7 && lowered(authorization.substr(0, 7)) == "bearer " &&
            sameSecret(authorization.substr(7), token))
            return true;
        // Browsers cannot set a header on a WebSocket: the token may come as a subprotocol.
        bool given = false, versioned = false;
        std::size_t start = 0;
        while (start <= protocols.size()) {
            std::size_t end = protocols.find(',', start);
            if (end == std::string::npos) end = protocols.size();
            std::string word(protocols.substr(start, end - start));
            word.erase(0, word.find_first_not_of(' '));
            word.erase(word.find_last_not_of(' ') + 1);
            if (word.rfind("bearer.", 0) == 0 &&
                sameSecret(std::string_view(word).substr(7), token))
                given = true;
            if (word == "rlx420.v1") versioned = true;
            start = end + 1;
        }
        if (given && versioned) chosen = "rlx420.v1";
        return given && versioned;
    }

    void handle(Request request) {
        const std::string host = lowered(request[http::field::host]);
        if (state_->hosts.count(host) == 0)
            return reply(request,
                         errorOutcome(403, "host_not_allowed",
                                      "the request names a host this service does not answer for"));
        const auto originField = request.find(http::field::origin);
        const bool hasOrigin = originField != request.end();
        if (hasOrigin) {
            const std::string origin = lowered(originField->value());
            if (state_->ownOrigins.count(origin) == 0 && state_->crossOrigins.count(origin) == 0)
                return reply(request, errorOutcome(403, "origin_not_allowed",
                                                   "pages of this origin may not use the service"));
            origin_ = origin;
        }
        std::string_view target = request.target();
        const std::string path(target.substr(0, target.find('?')));
        const auto method = request.method();
        if (path.rfind("/api/", 0) != 0) return serveAsset(request, path);

        if (method == http::verb::options) return preflight(request);
        std::string protocol;
        const std::string protocols(request[http::field::sec_websocket_protocol]);
        if (!state_->config.token.empty() && !tokenGiven(request, protocols, protocol))
            return reply(
                request,
                errorOutcome(401, "token_required",
                             "this service wants its bearer token (Authorization: Bearer ...)"));
        if (state_->config.token.empty() && !protocols.empty()) {
            if (protocols.find("rlx420.v1") != std::string::npos) protocol = "rlx420.v1";
        }

        if (path == "/api/v1/events") {
            if (!websocket::is_upgrade(request))
                return reply(request,
                             errorOutcome(426, "upgrade_required", "the events are a WebSocket"));
            auto events =
                std::make_shared<EventSession>(state_, stream_.release_socket(), std::move(slot_));
            events->accept(std::move(request), protocol);
            return;
        }
        if (path == "/api/v1/unit") {
            if (method != http::verb::get) return notAllowed(request, "GET");
            return reply(request, state_->unit->unit());
        }
        if (path.rfind("/api/v1/cards/", 0) == 0) {
            if (method != http::verb::get) return notAllowed(request, "GET");
            return serveCard(request, path.substr(14));
        }
        static const std::set<std::string> kActions = {"/api/v1/scan", "/api/v1/eject",
                                                       "/api/v1/keep", "/api/v1/cancel",
                                                       "/api/v1/auto", "/api/v1/idcard"};
        if (kActions.count(path) == 0)
            return reply(request, errorOutcome(404, "not_found", "there is no such API resource"));
        if (method != http::verb::post) return notAllowed(request, "POST");
        // Anything that changes the unit comes from a page the service knows, as JSON, which a
        // browser sends across origins only after asking (a preflight).
        if (!hasOrigin)
            return reply(request,
                         errorOutcome(403, "origin_required",
                                      "a request that changes anything must carry an Origin"));
        std::string type = lowered(request[http::field::content_type]);
        type = type.substr(0, type.find(';'));
        type.erase(type.find_last_not_of(" \t") + 1);
        if (type != "application/json")
            return reply(
                request,
                errorOutcome(415, "not_json",
                             "the request's body must be JSON (Content-Type: application/json)"));
        Json body = Json::object();
        if (!request.body().empty()) {
            body = Json::parse(request.body(), nullptr, false);
            if (body.is_discarded() || !body.is_object())
                return reply(request, errorOutcome(400, "bad_json",
                                                   "the request's body is not a JSON object"));
        }
        action(request, path, body);
    }

    void action(const Request &request, const std::string &path, const Json &body) {
        UnitHost &unit = *state_->unit;
        std::string error;
        if (path == "/api/v1/scan") {
            const auto options = parseScanOptions(body, error);
            if (!options)
                return reply(request, errorOutcome(400, IO_ResultName(RLX420_E_INVALID), error,
                                                   RLX420_E_INVALID));
            if (auto refused = unit.scan(*options, later(request))) return reply(request, *refused);
            return;
        }
        if (path == "/api/v1/eject" || path == "/api/v1/keep") {
            if (!body.empty())
                return reply(request,
                             errorOutcome(400, IO_ResultName(RLX420_E_INVALID),
                                          "this request takes an empty object", RLX420_E_INVALID));
            if (auto refused = unit.move(
                    path == "/api/v1/keep" ? RLX420_THEN_KEEP : RLX420_THEN_EJECT, later(request)))
                return reply(request, *refused);
            return;
        }
        if (path == "/api/v1/cancel") return reply(request, unit.cancel());
        if (path == "/api/v1/idcard") {
            if (!body.empty())
                return reply(request,
                             errorOutcome(400, IO_ResultName(RLX420_E_INVALID),
                                          "this request takes an empty object", RLX420_E_INVALID));
            if (auto refused = unit.idcard(later(request))) return reply(request, *refused);
            return;
        }
        // /api/v1/auto: {"enabled": true|false, "scan": {...}}
        std::optional<ScanOptions> options;
        for (const auto &[key, value] : body.items())
            if (key != "enabled" && key != "scan")
                return reply(request, errorOutcome(400, IO_ResultName(RLX420_E_INVALID),
                                                   "unknown member \"" + key + "\" (enabled, scan)",
                                                   RLX420_E_INVALID));
        if (!body.contains("enabled") || !body["enabled"].is_boolean())
            return reply(request, errorOutcome(400, IO_ResultName(RLX420_E_INVALID),
                                               "enabled is true or false", RLX420_E_INVALID));
        // The automatic mode reads as its setting says unless the scan object says otherwise.
        ScanOptions start;
        start.read = state_->config.autoRead;
        start.chip = state_->config.autoChip && state_->config.autoRead;
        if (body.contains("scan") && !(options = parseScanOptions(body["scan"], error, start)))
            return reply(request, errorOutcome(400, IO_ResultName(RLX420_E_INVALID), error,
                                               RLX420_E_INVALID));
        reply(request, unit.setAuto(body["enabled"].get<bool>(), options));
    }

    void preflight(const Request &request) {
        if (origin_.empty() || state_->crossOrigins.count(origin_) == 0)
            return reply(request, errorOutcome(403, "origin_not_allowed",
                                               "pages of this origin may not use the service"));
        Response response{http::status::no_content, request.version()};
        response.keep_alive(request.keep_alive());
        response.set(http::field::access_control_allow_methods, "GET, POST");
        response.set(http::field::access_control_allow_headers, "Authorization, Content-Type");
        response.set(http::field::access_control_max_age, "600");
        // Chromium asks before a public page reaches a loopback service; an allowed page may.
        if (request["Access-Control-Request-Private-Network"] == "true")
            response.set("Access-Control-Allow-Private-Network", "true");
        send(std::move(response));
    }

    void notAllowed(const Request &request, const char *allow) {
        Response response = jsonResponse(
            request.version(),
            errorOutcome(405, "method_not_allowed", std::string("this resource takes ") + allow));
        response.set(http::field::allow, allow);
        response.keep_alive(request.keep_alive());
        send(std::move(response));
    }

    void serveAsset(const Request &request, const std::string &path) {
        const Asset *asset = findAsset(path == "/" ? "/index.html" : path);
        if (asset == nullptr)
            return reply(request, errorOutcome(404, "not_found", "there is no such page"));
        if (request.method() != http::verb::get) return notAllowed(request, "GET");
        Response response{http::status::ok, request.version()};
        response.set(http::field::content_type, asset->contentType);
        response.set(http::field::cache_control, "no-cache");
        // The page runs nothing but its own scripts, and no other site may frame it.
        response.set("Content-Security-Policy",
                     "default-src 'self'; img-src 'self' blob:; connect-src 'self' ws: wss:; "
                     "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
        response.set("X-Frame-Options", "DENY");
        response.set("Referrer-Policy", "no-referrer");
        response.body() = std::string(asset->body);
        response.keep_alive(request.keep_alive());
        send(std::move(response));
    }

    void serveCard(const Request &request, const std::string &rest) {
        // N, or N/front.png, N/back.jpg, ...
        const auto slash = rest.find('/');
        const std::string number = rest.substr(0, slash);
        int card = 0;
        if (number.empty() || number.size() > 9 ||
            !std::all_of(number.begin(), number.end(),
                         [](unsigned char c) { return std::isdigit(c); }))
            return reply(request, errorOutcome(404, "not_found", "there is no such card"));
        card = std::stoi(number);
        auto held = state_->unit->card(card);
        if (!held)
            return reply(
                request,
                errorOutcome(404, "card_gone",
                             "the service no longer holds that card (it keeps the last few only)"));
        if (slash == std::string::npos) return reply(request, {200, held->json});
        const std::string file = rest.substr(slash + 1);
        if (file == "chip.bmp") {
            if (!held->chipPhoto)
                return reply(request, errorOutcome(404, "no_photo",
                                                   "no decoded photo of the chip (no chip read, or "
                                                   "the issuer's decoder is not installed)"));
            Response response{http::status::ok, request.version()};
            response.set(http::field::content_type, "image/bmp");
            response.set(http::field::cache_control, "no-store");
            response.body() = *held->chipPhoto;
            response.keep_alive(request.keep_alive());
            return send(std::move(response));
        }
        if (held->front.empty())
            return reply(request, errorOutcome(404, "no_faces",
                                               "an identity card's chip read has no faces"));
        static const std::map<std::string, std::pair<int, bool>> kFiles = {
            {"front.png", {0, true}},
            {"front.jpg", {0, false}},
            {"back.png", {1, true}},
            {"back.jpg", {1, false}}};
        const auto found = kFiles.find(file);
        if (found == kFiles.end())
            return reply(request,
                         errorOutcome(404, "not_found",
                                      "a card has front.png, front.jpg, back.png, back.jpg and, "
                                      "with its chip's photo, chip.bmp"));
        const auto [face, png] = found->second;
        net::post(
            state_->encoders, [self = shared_from_this(), held, face = face, png = png,
                               version = request.version(), keepAlive = request.keep_alive()] {
                auto bytes = held->encoded(face, png);
                net::post(self->state_->io, [self, bytes, png, version, keepAlive] {
                    if (!bytes) {
                        Response response = jsonResponse(
                            version,
                            errorOutcome(500, "encoder_failed", "the face could not be encoded"));
                        return self->send(std::move(response));
                    }
                    Response response{http::status::ok, version};
                    response.set(http::field::content_type, png ? "image/png" : "image/jpeg");
                    response.body() = *bytes;
                    response.keep_alive(keepAlive);
                    self->send(std::move(response));
                });
            });
    }

    std::shared_ptr<Server::State> state_;
    beast::tcp_stream stream_;
    std::unique_ptr<Slot> slot_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string origin_;
};
}  // namespace

void Server::State::accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (!ec) std::make_shared<HttpSession>(self, std::move(socket))->start();
        self->accept();
    });
}

void Server::State::broadcast(const std::shared_ptr<const std::string> &message) {
    auto &list = subscribers;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::weak_ptr<EventSession> &weak) {
                                  auto session = weak.lock();
                                  if (!session) return true;
                                  session->deliver(message);
                                  return false;
                              }),
               list.end());
}

Server::Server(net::io_context &io, tcp::acceptor acceptor, Config config)
    : state_(std::make_shared<State>(io, std::move(acceptor), std::move(config))) {
    const auto endpoint = state_->acceptor.local_endpoint();
    const std::string port = std::to_string(endpoint.port());
    std::vector<std::string> hosts = {"127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port};
    const auto address = endpoint.address();
    if (!address.is_unspecified())
        hosts.push_back((address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) +
                        ":" + port);
    for (const std::string &host : state_->config.allowedHosts) hosts.push_back(host);
    for (const std::string &host : hosts) {
        state_->hosts.insert(lowered(host));
        state_->ownOrigins.insert("http://" + lowered(host));
    }
    for (const std::string &origin : state_->config.allowedOrigins)
        state_->crossOrigins.insert(lowered(origin));
}

Server::~Server() {
    beast::error_code ignored;
    state_->acceptor.close(ignored);
    state_->unit.reset();
    state_->encoders.join();
}

void Server::start() {
    std::weak_ptr<State> weak = state_;
    state_->unit = std::make_unique<UnitHost>(state_->config, [weak](Json event) {
        auto state = weak.lock();
        if (!state) return;
        auto message = std::make_shared<const std::string>(dumped(event));
        net::post(state->io, [state, message] { state->broadcast(message); });
    });
    state_->accept();
}

std::string Server::boundAddress() const {
    const auto endpoint = state_->acceptor.local_endpoint();
    const auto address = endpoint.address();
    return (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" +
           std::to_string(endpoint.port());
}

}  // namespace rlx::web
