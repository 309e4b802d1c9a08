// Server.cpp: one thread runs every connection (Boost.Beast over Asio), the unit has a thread
// of its own (UnitHost) and faces are encoded on a small pool, so that neither a scan nor an
// encoder holds up a status request or an event.
#include "web/Server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#if RLX420_WEB_TLS
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#endif
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <type_traits>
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
// Serves the web page, the JSON API and the event stream over HTTP or HTTPS. Each accepted socket
// becomes an HttpSession, which reads a request, checks and routes it, sends the answer and reads
// again until the connection closes or an upgrade hands its stream to an EventSession. Sessions
// share Server::State and live through the shared_ptr held by their pending handlers, so a session
// that starts no further operation ends by itself. Work done by the unit or the encoders is posted
// back to the io_context before it touches a stream. Server::start() creates the unit before the
// first accept, because request handling uses it unchecked.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

/// Compares without returning early, so that the time taken says nothing of the token.
bool sameSecret(std::string_view a, std::string_view b) {
    // A difference in length is recorded at the start and the loop still runs over a: "ab" against
    // "abc" starts at 1 and stays there. The given value goes in a, so the number of steps follows
    // what the client sent and not the token's length.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ (i < b.size() ? b[i] : 0);
    return diff == 0;
}

std::string dumped(const Json &json) {
    // Track data from a card need not be UTF-8: replaced, never refused.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

/// An events subscriber, over plain TCP or TLS.
class Subscriber {
public:
    // Called on the io thread. The text is shared, so one serialized event serves the queues of
    // all subscribers.
    virtual void deliver(const std::shared_ptr<const std::string> &message) = 0;

protected:
    // Protected and not virtual: sessions are owned by shared_ptr to their own type, and nobody
    // deletes one through this interface.
    ~Subscriber() = default;
};

/// A connection that waits for its next request and may be closed to make room.
class Sheddable {
public:
    // Closes the socket only; the pending read then fails, and the session goes when its handler
    // is released.
    virtual void shed() = 0;

protected:
    ~Sheddable() = default;
};
}  // namespace

// Held by shared_ptr from the Server, the sessions and the pending accept, so it can outlive the
// Server. It refers to the io_context without owning it: that must live longer still.
struct Server::State : std::enable_shared_from_this<Server::State> {
    State(net::io_context &context, tcp::acceptor a, Config c)
        : io(context), acceptor(std::move(a)), config(std::move(c)) {}

    net::io_context &io;
    tcp::acceptor acceptor;
    Config config;
    // Compared whole, port included, with the lowered Host field of a request.
    std::set<std::string> hosts;       // exact Host values, lower case
    std::set<std::string> ownOrigins;  // the service's own origins
    std::set<std::string> crossOrigins;
    // Null until Server::start() and again once ~Server() has begun to tear down.
    std::unique_ptr<UnitHost> unit;
    net::thread_pool encoders{2};
    std::atomic<std::size_t> connections{0};
    // Weak, so that a subscription does not keep a closed connection alive; dead entries are
    // removed at the next broadcast.
    std::vector<std::weak_ptr<Subscriber>> subscribers;  // io thread only
#if RLX420_WEB_TLS
    std::unique_ptr<net::ssl::context> tls;  // set: every connection is TLS
#endif
    // Connections waiting for a request, oldest first (io thread only).
    std::map<std::uint64_t, std::weak_ptr<Sheddable>> idle;
    // Raised before use, so the first key is 1 and 0 can mean "not listed". Keys grow with time,
    // which makes the map's first entry the oldest.
    std::uint64_t nextIdle = 0;
    net::steady_timer acceptRetry{io};
    // Zero while accepting works; any other value means a shortage is going on.
    std::chrono::milliseconds acceptBackoff{0};

    void accept();
    void accepted(beast::error_code ec, tcp::socket socket);
    /// Closes the connection that has waited longest for a request. \return false if none.
    bool shedOldestIdle();
    void broadcast(const std::shared_ptr<const std::string> &message);
};

namespace {
/// One connection counted against max_connections for as long as it lives.
class Slot {
public:
    explicit Slot(std::shared_ptr<Server::State> state) : state_(std::move(state)) {
        // fetch_add returns the count before this one: with a limit of 100, the 100th connection
        // sees 99 and is served, the 101st sees 100 and is over. It still counts until it is
        // destroyed, which balances the fetch_sub.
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

// Leaves keep-alive to the caller and the length to send(), which calls prepare_payload().
Response jsonResponse(unsigned version, const Outcome &outcome) {
    Response res{static_cast<http::status>(outcome.status), version};
    res.set(http::field::content_type, "application/json");
    res.body() = dumped(outcome.body);
    return res;
}

template <class Stream>
constexpr bool kIsTls = !std::is_same_v<Stream, beast::tcp_stream>;

// A connection that has become an event stream. Reads and writes overlap, but at most one of each
// is pending, as a Beast WebSocket stream requires: read() restarts itself, and write() is started
// by deliver() on an empty queue and otherwise by its own completion.
template <class Stream>
class EventSession : public std::enable_shared_from_this<EventSession<Stream>>, public Subscriber {
public:
    EventSession(std::shared_ptr<Server::State> state, Stream stream, std::unique_ptr<Slot> slot)
        : state_(std::move(state)), ws_(std::move(stream)), slot_(std::move(slot)) {}
    using std::enable_shared_from_this<EventSession>::shared_from_this;
    using std::enable_shared_from_this<EventSession>::weak_from_this;

    void accept(Request request, std::string protocol) {
        // The WebSocket stream brings its own timeouts, set below; the deadline left over from the
        // HTTP request would otherwise still close the connection.
        beast::get_lowest_layer(ws_).expires_never();
        // A page that only listens still answers pings, so it is never taken for a dead peer.
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        ws_.read_message_max(state_->config.maxWebSocketMessageBytes);
        // Adds to the 101 answer. A browser that offered subprotocols gives the connection up
        // unless the answer chooses one of them.
        ws_.set_option(websocket::stream_base::decorator([protocol](websocket::response_type &res) {
            res.set(http::field::server, "rlx420d");
            if (!protocol.empty()) res.set(http::field::sec_websocket_protocol, protocol);
        }));
        // The upgrade request was already read by HttpSession, so it is passed in rather than
        // awaited from the socket.
        ws_.async_accept(request,
                         beast::bind_front_handler(&EventSession::accepted, shared_from_this()));
    }

    void deliver(const std::shared_ptr<const std::string> &message) override {
        if (closed_) return;
        // The message being written counts too: with a limit of 8, a ninth one arriving while
        // eight are held drops the connection.
        if (queue_.size() >= state_->config.maxQueuedEvents) {
            // Too far behind: dropped, so that it holds no memory and no other subscriber waits.
            closed_ = true;
            queue_.clear();
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().close(ignored);
            return;
        }
        queue_.push_back(message);
        // A size of one means no write was under way. Otherwise the pending write's handler goes
        // on to this message, and starting another here would overlap it.
        if (queue_.size() == 1) write();
    }

private:
    void accepted(beast::error_code ec) {
        if (ec) return;
        // Subscribed before the greeting is queued, yet "hello" is still first: broadcasts run on
        // this same thread and cannot come in between. Later events then miss nothing after the
        // state sent here.
        state_->subscribers.push_back(weak_from_this());
        const Outcome unit = state_->unit->unit();
        deliver(std::make_shared<const std::string>(
            dumped({{"event", "hello"},
                    {"api", 1},
                    {"unit", unit.status == 200 ? unit.body : Json(nullptr)},
                    {"clear_after", state_->config.clearAfterSeconds}})));
        // Started even though clients have nothing to say: pings, pongs and the close frame are
        // handled while a read is pending.
        read();
    }

    void read() {
        ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                // Makes later deliveries do nothing while a write's handler may still hold the
                // session.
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
        // The buffer points into the front message, which therefore stays in the queue until the
        // write completes.
        ws_.async_write(net::buffer(*queue_.front()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            // deliver() may have emptied the queue while this write was pending;
                            // closed_ is tested first because pop_front() on an empty queue is
                            // undefined.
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
    websocket::stream<Stream> ws_;
    std::unique_ptr<Slot> slot_;
    beast::flat_buffer in_;
    // The front is the message being written, the rest wait in order.
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool closed_ = false;
};

/// One connection's requests, over plain TCP (beast::tcp_stream) or TLS (beast::ssl_stream).
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>>, public Sheddable {
public:
    using std::enable_shared_from_this<HttpSession>::shared_from_this;
    using std::enable_shared_from_this<HttpSession>::weak_from_this;

    // tls is empty for a plain stream and the ssl context for a TLS one; it is passed on to the
    // stream's constructor.
    template <class... Tls>
    HttpSession(std::shared_ptr<Server::State> state, tcp::socket socket, Tls &...tls)
        : state_(std::move(state)),
          stream_(std::move(socket), tls...),
          slot_(std::make_unique<Slot>(state_)),
          // Every line the parser must see whole (the header, a chunk's size and extensions,
          // the trailer) falls under the header's limit; a body passes through in pieces.
          buffer_(state_->config.maxHeaderBytes + 1) {}
    // The idle map may still list this session, for example when the io_context drops its handler
    // without running it.
    ~HttpSession() { notIdle(); }
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    // A pending read or write then ends with an error that failed() takes for a closed connection.
    // Closing twice does no harm, since errors are ignored.
    void shed() override {
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().close(ignored);
    }

    void start() {
#if RLX420_WEB_TLS
        if constexpr (kIsTls<Stream>) {
            // A peer that connects and never finishes the handshake is held to the same limit as
            // one that sends no request.
            beast::get_lowest_layer(stream_).expires_after(
                std::chrono::seconds(state_->config.idleTimeoutSeconds));
            stream_.async_handshake(net::ssl::stream_base::server,
                                    [self = shared_from_this()](beast::error_code ec) {
                                        // Without a finished handshake there is no channel to
                                        // answer on, so the socket is just closed.
                                        if (ec) return self->shed();
                                        self->begin();
                                    });
            return;
        }
#endif
        begin();
    }

private:
    void begin() {
        // Refused here and not at accept, so that a TLS client can read the 503 as well. No
        // request has been read yet, hence the fixed HTTP version 11 (1.1).
        if (slot_->over()) {
            send(jsonResponse(11, errorOutcome(503, "too_many_connections",
                                               "the service has as many connections as it takes; "
                                               "try again shortly")),
                 true);
            return;
        }
        read();
    }

    void read() {
        // A Beast parser serves a single message, so each request gets a new one. buffer_ is kept,
        // as it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(state_->config.maxHeaderBytes));
        parser_->body_limit(state_->config.maxBodyBytes);
        // send() reads head_ and origin_; left from the previous request, they could strip a body
        // or allow an origin wrongly, also in answers that failed() sends before handle() runs.
        head_ = false;
        origin_.clear();
        beast::get_lowest_layer(stream_).expires_after(
            std::chrono::seconds(state_->config.idleTimeoutSeconds));
        // Listed from here until the header has arrived, so that making room does not cut off a
        // request being answered.
        idleKey_ = ++state_->nextIdle;
        state_->idle.emplace(idleKey_, weak_from_this());
        http::async_read_header(
            stream_, buffer_, *parser_,
            beast::bind_front_handler(&HttpSession::onHeader, shared_from_this()));
    }

    void notIdle() {
        // The key is cleared below, so calling this from both onHeader() and the destructor is
        // harmless; so is a key shedOldestIdle() has already erased.
        if (idleKey_ != 0) state_->idle.erase(idleKey_);
        idleKey_ = 0;
    }

    /// \return whether \p ec ended the request (answered or closed).
    bool failed(beast::error_code ec) {
        // Sorts an error into a silent close or an answer that ends the connection. After a parse
        // error the start of the next request is unknown, so the connection is not used again. A
        // full buffer means 431 while the header is incomplete and 413 once it is done.
        if (!ec) return false;
        // The peer left, fell silent past its deadline, or shed() closed the socket: there is
        // nobody to answer.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == net::error::connection_reset || ec == net::error::operation_aborted ||
            ec == net::error::bad_descriptor)
            close();
        else if (ec == http::error::body_limit ||
                 (ec == http::error::buffer_overflow && parser_->is_header_done()))
            // A chunk's size line and the trailer are held whole, under the header's limit.
            send(jsonResponse(11, errorOutcome(413, "too_large",
                                               "the request's body, a chunk's line or its "
                                               "trailer is larger than the service takes")),
                 true);
        else if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            send(jsonResponse(
                     11, errorOutcome(431, "headers_too_large",
                                      "the request's header is larger than the service takes")),
                 true);
        else
            send(jsonResponse(11, errorOutcome(400, "bad_request",
                                               "the request is not HTTP/1.1 the service can read")),
                 true);
        return true;
    }

    void onHeader(beast::error_code ec, std::size_t) {
        // Comes before the error check, so that a failed connection leaves the list too.
        notIdle();
        if (failed(ec)) return;
        const auto &header = parser_->get();
        // Only chunked is a coding the service reads; a body in any other would be misread.
        if (const auto coding = header.find(http::field::transfer_encoding);
            coding != header.end() && lowered(coding->value()) != "chunked")
            return send(jsonResponse(header.version(),
                                     errorOutcome(501, "not_implemented",
                                                  "the service takes no transfer coding but "
                                                  "chunked")),
                        true);
        // A client that sends Expect: 100-continue may hold its body back until the interim answer
        // arrives; without it, both sides would wait.
        if (const auto expect = header.find(http::field::expect); expect != header.end()) {
            if (lowered(expect->value()) != "100-continue")
                return send(jsonResponse(header.version(),
                                         errorOutcome(417, "expectation_failed",
                                                      "the service meets no expectation but "
                                                      "100-continue")),
                            true);
            // With no body to come, the final answer alone is enough.
            if (!parser_->is_done()) {
                // async_write keeps a reference to the message, so the handler holds it until the
                // write is over.
                auto interim = std::make_shared<http::response<http::empty_body>>(
                    http::status::continue_, header.version());
                return http::async_write(
                    stream_, *interim,
                    [self = shared_from_this(), interim](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        self->readBody();
                    });
            }
        }
        readBody();
    }

    void readBody() {
        // The deadline set in read() still runs: header, interim answer and body together have to
        // fit in idleTimeoutSeconds. A request without a body passes through here as well and
        // completes without waiting for more data.
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t) {
        if (failed(ec)) return;
        // Moves the message out; the parser is not used again until read() replaces it.
        Request request = parser_->release();
        // handle() looks up a single Host value, so a second one would go unchecked.
        if (request.count(http::field::host) > 1)
            return send(jsonResponse(request.version(),
                                     errorOutcome(400, "bad_request",
                                                  "the request names more than one host")),
                        true);
        const auto fields = static_cast<std::size_t>(std::distance(request.begin(), request.end()));
        // Repeated fields count one by one: with a limit of 50, fifty lines pass and the next
        // gives 431.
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
        // Both branches leave no read pending, so the session is destroyed, and its slot freed,
        // when the last handler returns.
        if constexpr (kIsTls<Stream>) {
            // TLS says it is closing before TCP does; a peer that never answers is timed out.
            beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
            stream_.async_shutdown(
                [self = shared_from_this()](beast::error_code) { self->shed(); });
        } else {
            // Ends the sending side; the socket itself closes with the session, as nothing else is
            // started.
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
    }

    // The one way out for final answers, so the headers common to them are set here. Callers set
    // what differs, such as keep-alive, before the call. The order below matters:
    // prepare_payload() computes the length from the body, so it has to run before a HEAD answer's
    // body is cleared.
    void send(Response response, bool closeAfter = false) {
        response.set(http::field::server, "rlx420d");
        // Card images and data are never to reach a browser's disk cache.
        if (response.find(http::field::cache_control) == response.end())
            response.set(http::field::cache_control, "no-store");
        response.set("X-Content-Type-Options", "nosniff");
        // No other site's page may embed what the service answers (a card's face above all).
        response.set("Cross-Origin-Resource-Policy", "same-origin");
        // Cross origins only: a browser needs no such permission for the service's own pages. Vary
        // keeps a cache from giving one origin's answer to another.
        if (!origin_.empty() && state_->crossOrigins.count(origin_) != 0) {
            response.set(http::field::access_control_allow_origin, origin_);
            response.set(http::field::vary, "Origin");
        }
        if (closeAfter) response.keep_alive(false);
        response.prepare_payload();
        // HEAD: the answer a GET would have, its length included, without its body.
        if (head_) response.body().clear();
        // The write refers to the message until it completes, so the handler shares its ownership.
        auto message = std::make_shared<Response>(std::move(response));
        beast::get_lowest_layer(stream_).expires_after(
            std::chrono::seconds(state_->config.idleTimeoutSeconds));
        http::async_write(stream_, *message,
                          [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                              // A failed write starts nothing more, which ends the session.
                              if (ec) return;
                              if (!message->keep_alive()) return self->close();
                              // The next request is read after this answer has gone out, so
                              // answers keep the order of the requests even when a client sends
                              // several at once.
                              self->read();
                          });
    }

    void reply(const Request &request, const Outcome &outcome) {
        Response response = jsonResponse(request.version(), outcome);
        response.keep_alive(request.keep_alive());
        // HTTP requires a 401 to name the scheme that would be accepted.
        if (outcome.status == 401) response.set(http::field::www_authenticate, "Bearer");
        send(std::move(response));
    }

    /// Replies later, from another thread, on this connection's own thread.
    std::function<void(Outcome)> later(const Request &request) {
        // Holds the session, so the connection outlives the unit's work, and just the two facts
        // about the request that the answer needs. The stream is not to be touched from the
        // calling thread, hence the post to the io_context.
        return [self = shared_from_this(), version = request.version(),
                keepAlive = request.keep_alive()](Outcome outcome) {
            net::post(self->state_->io, [self, version, keepAlive, outcome = std::move(outcome)] {
                Response response = jsonResponse(version, outcome);
                response.keep_alive(keepAlive);
                self->send(std::move(response));
            });
        };
    }

    // Accepts the token from the Authorization field or from the offered subprotocols. chosen is
    // set in the second case only and names the subprotocol to confirm.
    bool tokenGiven(const Request &request, const std::string &protocols, std::string &chosen) {
        const std::string &token = state_->config.token;
        const std::string_view authorization = request[http::field::authorization];
        // "bearer " has seven characters and is compared without regard to case; a field of just
        // those seven carries no token and does not match.
        if (authorization.size() > 7 && lowered(authorization.substr(0, 7)) == "bearer " &&
            sameSecret(authorization.substr(7), token))
            return true;
        // Browsers cannot set a header on a WebSocket: the token may come as a subprotocol.
        bool given = false, versioned = false;
        std::size_t start = 0;
        // Splits at commas and trims spaces: "rlx420.v1, bearer.abc" gives "rlx420.v1" and
        // "bearer.abc", whose part after the seven characters "bearer." is compared. The last word
        // ends at size(), so start becomes size() + 1 and the loop stops.
        while (start <= protocols.size()) {
            std::size_t end = protocols.find(',', start);
            if (end == std::string::npos) end = protocols.size();
            std::string word(protocols.substr(start, end - start));
            // For a word of spaces alone, npos erases the whole of it, and the next line then
            // erases from 0 of an empty string.
            word.erase(0, word.find_first_not_of(' '));
            word.erase(word.find_last_not_of(' ') + 1);
            if (word.rfind("bearer.", 0) == 0 &&
                sameSecret(std::string_view(word).substr(7), token))
                given = true;
            if (word == "rlx420.v1") versioned = true;
            start = end + 1;
        }
        // The token has to come with "rlx420.v1", because the answer must choose one of the
        // offered words and this one can be repeated without sending the token back.
        if (given && versioned) chosen = "rlx420.v1";
        return given && versioned;
    }

    // The checks run from the general to the particular: host, origin, page or API, preflight,
    // token, then the resource and its method. Each refusal replies and returns, so a request gets
    // exactly one answer.
    void handle(Request request) {
        head_ = request.method() == http::verb::head;
        const std::string host = lowered(request[http::field::host]);
        // A page under some other name that resolves to this address carries that name in Host and
        // is refused, even though its browser sees a single origin.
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
            // Set only once the origin has been accepted, so a refusal above goes out without
            // permission to read it.
            origin_ = origin;
        }
        std::string_view target = request.target();
        // Cuts off the query; without a '?', find() gives npos and the whole target is the path.
        const std::string path(target.substr(0, target.find('?')));
        // HEAD is answered as GET is, without the body.
        const auto method = head_ ? http::verb::get : request.method();
        // Pages are served ahead of the token check, so a browser can load them without a token.
        if (path.rfind("/api/", 0) != 0) return serveAsset(request, path);

        // Ahead of the token check, because browsers send no Authorization field with a preflight.
        if (method == http::verb::options) return preflight(request);
        std::string protocol;
        const std::string protocols(request[http::field::sec_websocket_protocol]);
        if (!state_->config.token.empty() && !tokenGiven(request, protocols, protocol))
            return reply(
                request,
                errorOutcome(401, "token_required",
                             "this service wants its bearer token (Authorization: Bearer ...)"));
        // With no token configured there is nothing to check, but a browser that offered the
        // subprotocol still expects to see it confirmed.
        if (state_->config.token.empty() && !protocols.empty()) {
            if (protocols.find("rlx420.v1") != std::string::npos) protocol = "rlx420.v1";
        }

        if (path == "/api/v1/events") {
            if (!websocket::is_upgrade(request))
                return reply(request,
                             errorOutcome(426, "upgrade_required", "the events are a WebSocket"));
            // The stream and the slot move to the new session: the connection stays counted
            // without a gap, and this session must not touch its stream afterwards. It ends when
            // this handler returns.
            auto events = std::make_shared<EventSession<Stream>>(state_, std::move(stream_),
                                                                 std::move(slot_));
            events->accept(std::move(request), protocol);
            return;
        }
        if (path == "/api/v1/unit") {
            if (method != http::verb::get) return notAllowed(request, "GET");
            return reply(request, state_->unit->unit());
        }
        if (path.rfind("/api/v1/cards/", 0) == 0) {
            if (method != http::verb::get) return notAllowed(request, "GET");
            // "/api/v1/cards/" has 14 characters; the rest is an ID, perhaps with a file name.
            return serveCard(request, path.substr(14), hasOrigin);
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
        // "Application/JSON ; charset=utf-8" is lowered, cut at the semicolon to "application/json
        // " and trimmed, and so matches.
        type = type.substr(0, type.find(';'));
        type.erase(type.find_last_not_of(" \t") + 1);
        if (type != "application/json")
            return reply(
                request,
                errorOutcome(415, "not_json",
                             "the request's body must be JSON (Content-Type: application/json)"));
        // An empty body counts as an empty object, so actions without options need none.
        Json body = Json::object();
        if (!request.body().empty()) {
            // The false turns exceptions off: bad text yields a discarded value, tested next.
            body = Json::parse(request.body(), nullptr, false);
            if (body.is_discarded() || !body.is_object())
                return reply(request, errorOutcome(400, "bad_json",
                                                   "the request's body is not a JSON object"));
        }
        action(request, path, body);
    }

    // body is an object by now. The unit's longer actions take a callback from later() and return
    // a refusal at once, if any: either the refusal is sent here or the callback sends the
    // outcome, so each branch returns without a second reply.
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
        if (path == "/api/v1/cancel" || path == "/api/v1/idcard") {
            if (!body.empty())
                return reply(request,
                             errorOutcome(400, IO_ResultName(RLX420_E_INVALID),
                                          "this request takes an empty object", RLX420_E_INVALID));
            if (path == "/api/v1/cancel") return reply(request, unit.cancel());
            if (auto refused = unit.idcard(later(request))) return reply(request, *refused);
            return;
        }
        // /api/v1/auto: {"enabled": true|false, "scan": {...}}
        std::optional<ScanOptions> options;
        // Unknown members are refused by name, so a misspelt option is reported rather than
        // ignored.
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
        // The chip is read only as part of reading: with autoRead off, autoChip on its own gives
        // false.
        start.chip = state_->config.autoChip && state_->config.autoRead;
        // parseScanOptions() runs only when "scan" is present, starting from the configured
        // values. Without it, options stays empty and is passed on that way.
        if (body.contains("scan") && !(options = parseScanOptions(body["scan"], error, start)))
            return reply(request, errorOutcome(400, IO_ResultName(RLX420_E_INVALID), error,
                                               RLX420_E_INVALID));
        reply(request, unit.setAuto(body["enabled"].get<bool>(), options));
    }

    void preflight(const Request &request) {
        // The service's own origins are refused too: a browser sends no preflight for a request
        // within one origin.
        if (origin_.empty() || state_->crossOrigins.count(origin_) == 0)
            return reply(request, errorOutcome(403, "origin_not_allowed",
                                               "pages of this origin may not use the service"));
        Response response{http::status::no_content, request.version()};
        response.keep_alive(request.keep_alive());
        // Access-Control-Allow-Origin is missing here because send() adds it from origin_.
        response.set(http::field::access_control_allow_methods, "GET, POST");
        response.set(http::field::access_control_allow_headers, "Authorization, Content-Type");
        // In seconds: a browser may reuse the answer for ten minutes before asking again.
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
        // HTTP requires a 405 to list the methods the resource does take.
        response.set(http::field::allow, allow);
        response.keep_alive(request.keep_alive());
        send(std::move(response));
    }

    void serveAsset(const Request &request, const std::string &path) {
        const Asset *asset = findAsset(path == "/" ? "/index.html" : path);
        // Looked up before the method is checked, so an unknown page gives 404 whatever the
        // method.
        if (asset == nullptr)
            return reply(request, errorOutcome(404, "not_found", "there is no such page"));
        if (request.method() != http::verb::get && !head_) return notAllowed(request, "GET");
        Response response{http::status::ok, request.version()};
        response.set(http::field::content_type, asset->contentType);
        // Lets a browser keep the page but makes it check back before each use. Set here, it also
        // stops send() from putting in its no-store.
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

    void serveCard(const Request &request, const std::string &rest, bool hasOrigin) {
        // A request with no Origin may come from an <img> or a script tag of any page: a
        // browser names where it came from in Sec-Fetch-Site. Only the service's own pages
        // (and the person at the address bar) see a card that way; a page of an allowed origin
        // fetches it with its Origin, and a token, when one is set, was checked already.
        const std::string site = lowered(request["Sec-Fetch-Site"]);
        // An empty Sec-Fetch-Site passes, as clients that are not browsers normally send none.
        // With a token configured, handle() has already asked for it.
        if (!hasOrigin && state_->config.token.empty() && !site.empty() && site != "same-origin" &&
            site != "none")
            return reply(request, errorOutcome(403, "origin_required",
                                               "a card is shown only to the service's own pages"));
        // ID, or ID/front.png, ID/back.jpg, ...
        const auto slash = rest.find('/');
        const std::string id = rest.substr(0, slash);
        // Set by card() to tell an ID that was once given out from one that never was; the two get
        // different 404 answers.
        bool issued = false;
        auto held = state_->unit->card(id, issued);
        if (!held && !issued)
            return reply(request, errorOutcome(404, "not_found", "there is no such card"));
        if (!held)
            return reply(request,
                         errorOutcome(404, "card_gone",
                                      "the service no longer holds that card (it keeps the last "
                                      "few, for a few minutes)"));
        if (slash == std::string::npos) return reply(request, {200, held->json});
        const std::string file = rest.substr(slash + 1);
        if (file == "chip.bmp") {
            // Handled before the test for faces, because a card read by its chip alone can have a
            // photo and no faces.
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
        // Each name maps to a face (0 front, 1 back) and whether it is wanted as PNG; a name
        // outside the table is refused before any encoding starts.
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
        // held keeps the card alive during encoding even if the unit lets go of it meanwhile. face
        // and png are copied by name because structured bindings cannot be captured directly in
        // C++17.
        net::post(state_->encoders, [self = shared_from_this(), held, face = face, png = png,
                                     version = request.version(),
                                     keepAlive = request.keep_alive()]() mutable {
            auto bytes = held->encoded(face, png);
            // The connection is handed back whole: it ends on its own thread, never here.
            auto &io = self->state_->io;
            net::post(io, [self = std::move(self), bytes, png, version, keepAlive] {
                // Null bytes mean that encoding failed.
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
    Stream stream_;
    // Empty once an EventSession has taken over.
    std::unique_ptr<Slot> slot_;
    beast::flat_buffer buffer_;
    // Optional so that read() can build a new parser in place for each request.
    std::optional<http::request_parser<http::string_body>> parser_;
    // The accepted Origin of the current request, lower case; empty when it had none.
    std::string origin_;
    bool head_ = false;
    std::uint64_t idleKey_ = 0;
};
}  // namespace

void Server::State::accept() {
    // One accept is pending at a time; accepted() starts the next. The handler holds the State.
    acceptor.async_accept(beast::bind_front_handler(&State::accepted, shared_from_this()));
}

void Server::State::accepted(beast::error_code ec, tcp::socket socket) {
    // The acceptor was closed by ~Server(): accepting again would only fail again, so the chain
    // ends here.
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
        acceptBackoff = std::chrono::milliseconds(0);
#if RLX420_WEB_TLS
        if (tls) {
            // Nothing here keeps the session: the handler of the operation that start() begins
            // does.
            std::make_shared<HttpSession<beast::ssl_stream<beast::tcp_stream>>>(
                shared_from_this(), std::move(socket), *tls)
                ->start();
            return accept();
        }
#endif
        std::make_shared<HttpSession<beast::tcp_stream>>(shared_from_this(), std::move(socket))
            ->start();
        return accept();
    }
    // ENFILE, the whole system's file table being full, has no name in Asio and is compared by
    // number.
    if (ec != net::error::no_descriptors && ec != net::error::no_buffer_space &&
        ec != net::error::no_memory && ec.value() != ENFILE)
        return accept();  // that one connection failed, not the acceptor
    // Out of descriptors or memory: retried at once, accept fails again and again, and nothing
    // is answered. Make room by closing the connection idle longest, and wait a little.
    const bool first = acceptBackoff.count() == 0;
    const bool shed = shedOldestIdle();
    if (first)
        std::fprintf(stderr, "rlx420d: cannot accept a connection (%s)%s\n", ec.message().c_str(),
                     shed ? "; closing the connections idle longest" : "");
    // Doubles from 5 ms. When a connection was closed it goes 5, 10, 20, 40, 50 and stays there,
    // since a descriptor is probably free; when there was none to close it goes on to 640 and then
    // 1000.
    acceptBackoff = std::min(std::max(acceptBackoff * 2, std::chrono::milliseconds(5)),
                             std::chrono::milliseconds(shed ? 50 : 1000));
    acceptRetry.expires_after(acceptBackoff);
    acceptRetry.async_wait([self = shared_from_this()](beast::error_code waited) {
        // A cancelled wait means the Server is going away, so accepting is not resumed.
        if (!waited) self->accept();
    });
}

bool Server::State::shedOldestIdle() {
    while (!idle.empty()) {
        // An entry can outlast its session, so expired ones are skipped until a live one is found.
        // The entry is erased before shed(), so the same connection is not picked twice.
        auto oldest = idle.begin()->second.lock();
        idle.erase(idle.begin());
        if (oldest) {
            oldest->shed();
            return true;
        }
    }
    return false;
}

void Server::State::broadcast(const std::shared_ptr<const std::string> &message) {
    auto &list = subscribers;
    // The predicate also delivers: remove_if calls it once for each entry, so one pass sends the
    // message and drops the ended sessions. deliver() never changes the list, which makes this
    // possible.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::weak_ptr<Subscriber> &weak) {
                                  auto session = weak.lock();
                                  if (!session) return true;
                                  session->deliver(message);
                                  return false;
                              }),
               list.end());
}

Server::Server(net::io_context &io, tcp::acceptor acceptor, Config config)
    : state_(std::make_shared<State>(io, std::move(acceptor), std::move(config))) {
    // The acceptor has to be bound already. Its endpoint gives the port really in use, also when
    // the system chose it.
    const auto endpoint = state_->acceptor.local_endpoint();
    const std::string port = std::to_string(endpoint.port());
    std::vector<std::string> hosts = {"127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port};
    const auto address = endpoint.address();
    // An unspecified address stands for every interface and is no name a client would use; the
    // loopback names and allowedHosts are then what is accepted. An IPv6 address goes in brackets,
    // as in a Host field.
    if (!address.is_unspecified())
        hosts.push_back((address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) +
                        ":" + port);
    for (const std::string &host : state_->config.allowedHosts) hosts.push_back(host);
    const Config &settings = state_->config;
    if (!settings.tlsCertificate.empty()) {
#if RLX420_WEB_TLS
        auto tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
        // With SSL 2 and 3 and TLS 1.0 and 1.1 switched off, TLS 1.2 is the lowest version left.
        tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                         net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                         net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
        beast::error_code ec;
        tls->use_certificate_chain_file(settings.tlsCertificate, ec);
        if (ec)
            throw std::runtime_error("cannot use the certificate " + settings.tlsCertificate +
                                     ": " + ec.message());
        tls->use_private_key_file(settings.tlsKey, net::ssl::context::pem, ec);
        if (ec)
            throw std::runtime_error("cannot use the key " + settings.tlsKey + ": " + ec.message());
        // Stored once both files have loaded. From then on accepted() makes each new connection a
        // TLS one.
        state_->tls = std::move(tls);
#else
        // A configured certificate stops the start here rather than being passed over and the
        // service run in plain HTTP.
        throw std::runtime_error("this build of rlx420d has no TLS");
#endif
    }
    const std::string scheme = settings.tlsCertificate.empty() ? "http://" : "https://";
    for (const std::string &host : hosts) {
        state_->hosts.insert(lowered(host));
        state_->ownOrigins.insert(scheme + lowered(host));
    }
    for (const std::string &origin : state_->config.allowedOrigins)
        state_->crossOrigins.insert(lowered(origin));
}

Server::~Server() {
    // The order matters. No new connection may begin; then the unit goes, since its card callback
    // posts work to the encoders; then the pool is joined, which waits for the work it has.
    // Request handlers use the unit unchecked, so the io_context must not run any after this.
    beast::error_code ignored;
    state_->acceptor.close(ignored);
    state_->acceptRetry.cancel();
    state_->unit.reset();
    state_->encoders.join();
}

void Server::start() {
    // The State owns the unit and the unit owns these callbacks: a shared_ptr in them would be a
    // cycle that keeps both alive.
    std::weak_ptr<State> weak = state_;
    state_->unit = std::make_unique<UnitHost>(
        state_->config,
        [weak](Json event) {
            // May run on a thread other than the io thread. The event is serialized here and only
            // the delivery is posted, as the subscriber list belongs to the io thread.
            auto state = weak.lock();
            if (!state) return;
            auto message = std::make_shared<const std::string>(dumped(event));
            net::post(state->io, [state, message] { state->broadcast(message); });
        },
        [weak](std::shared_ptr<Card> card) {
            // Each task holds the card until its face is encoded. serveCard() makes the same
            // encoded() call for front.jpg and back.jpg.
            auto state = weak.lock();
            if (!state) return;
            // The JPEGs a page shows; PNGs are made when asked for.
            for (int face = 0; face < 2; ++face)
                net::post(state->encoders, [card, face] { card->encoded(face, false); });
        });
    // Last, so that the unit exists before a request can reach it.
    state_->accept();
}

void runService(net::io_context &io) {
    // After an exception leaves run(), it may be called again without restart(), and the remaining
    // handlers go on. A normal return, because the io_context was stopped or has no work left,
    // ends the loop.
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception &error) {
            // Thrown from one connection's handler, whose connection ends with it (its handler,
            // which held it, is gone); the others go on.
            std::fprintf(stderr, "rlx420d: a connection was closed on an error: %s\n",
                         error.what());
        }
    }
}

std::string Server::boundAddress() const {
    // Asks the socket and not the settings, so the port is the real one. It throws if the acceptor
    // is not open.
    const auto endpoint = state_->acceptor.local_endpoint();
    const auto address = endpoint.address();
    return (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" +
           std::to_string(endpoint.port());
}

}  // namespace rlx::web
