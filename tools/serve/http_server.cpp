// http_server.cpp: checks, routes and frame streams on Boost.Beast, one thread.
#include "serve/http_server.h"

#include "world/ascii.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

namespace {

// A request's header may take this long to arrive, and an idle connection is
// closed after it.
constexpr auto RequestTime = std::chrono::seconds(30);
constexpr std::uint32_t HeaderLimit = 8192;
// Messages waiting for a slow stream at most (two seconds of frames and their
// log); beyond, the stream is closed and the page opens a new one.
constexpr std::size_t MaxQueued = 256;
// After refusing a body it did not read, the server discards at most this much
// of what still comes, for at most a second, so that the client reads the answer
// before the connection closes.
constexpr std::size_t MaxDrain = 1 << 20;
constexpr auto DrainTime = std::chrono::seconds(1);
constexpr const char* RetryAfter = "1";
constexpr auto AcceptRetry = std::chrono::milliseconds(50);

constexpr const char* Csp =
    "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'self'";

template <class Fields>
void secure(Fields& fields) {
    fields.set("X-Frame-Options", "DENY");
    fields.set("Content-Security-Policy", Csp);
    fields.set("X-Content-Type-Options", "nosniff");
}

std::string_view view(beast::string_view v) {
    return {v.data(), v.size()};
}

using sim::lower;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A header that may appear once came more than once.
template <class Fields>
bool repeated(const Fields& fields, http::field name) {
    return fields.count(name) > 1;
}

// application/json, and no parameter but a charset.
bool json_media_type(std::string_view value) {
    const std::string text = lower(value);
    std::string_view rest = text;
    std::size_t semi = rest.find(';');
    if (trim(rest.substr(0, semi)) != "application/json") return false;
    while (semi != std::string_view::npos) {
        rest = rest.substr(semi + 1);
        semi = rest.find(';');
        const std::string_view param = trim(rest.substr(0, semi));
        if (param.rfind("charset=", 0) != 0 || param.size() == 8) return false;
    }
    return true;
}

//-----------------------------------------------------------------------------
// Open connections and streams, closed together at the stop
//-----------------------------------------------------------------------------

struct Closable {
    virtual ~Closable() = default;
    virtual void close() = 0;
};

// A stream of frames: the server hands it messages made once for every stream.
class Stream : public Closable {
  public:
    Stream(bool with_calls, bool socket, std::atomic<int>& count,
           std::atomic<int>& with_calls_count)
        : calls(with_calls), websocket(socket), count_(count), calls_count_(with_calls_count) {
        ++count_;
        if (calls) ++calls_count_;
    }
    ~Stream() override {
        --count_;
        if (calls) --calls_count_;
    }
    virtual void send(std::shared_ptr<const std::string> message) = 0;
    virtual bool closed() const = 0;

    const bool calls;      // the tab shows the calls panel
    const bool websocket;  // else server-sent events
    std::uint64_t shown{}; // io thread: the version of the last state sent

  private:
    std::atomic<int>& count_;
    std::atomic<int>& calls_count_;
};

// Where a later answer goes back to the server's thread; closed at the stop, after
// which answers are dropped.
struct ReplyGate {
    std::mutex mutex;
    asio::io_context* ioc = nullptr;
};

// One request answered later: the first answer is delivered on the server's thread,
// any later one dropped. A request whose reply is dropped unanswered gets 500.
class PendingReply {
  public:
    using Deliver = std::function<void(HttpResponse)>;
    PendingReply(std::shared_ptr<ReplyGate> gate, Deliver deliver)
        : gate_(std::move(gate)), deliver_(std::move(deliver)) {}
    ~PendingReply() {
        if (sent_.load()) return;
        HttpResponse out;
        out.error(500, "the request was dropped unanswered");
        send(std::move(out));
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void send(HttpResponse out) {
        if (sent_.exchange(true)) return;
        std::lock_guard lock(gate_->mutex);
        if (!gate_->ioc) return;
        asio::post(*gate_->ioc, [deliver = deliver_, out = std::move(out)]() mutable {
            deliver(std::move(out));
        });
    }

  private:
    std::shared_ptr<ReplyGate> gate_;
    Deliver deliver_;
    std::atomic<bool> sent_{false};
};

class Connection;

} // namespace

//-----------------------------------------------------------------------------
// The server
//-----------------------------------------------------------------------------

struct ViewerServer::Impl {
    Impl(LiveSession& s, ServerOptions o) : session(s), options(std::move(o)) {
        for (Route& route : viewer_routes(session)) routes.push_back(std::move(route));
        if (!options.session_descriptors)
            options.session_descriptors = [&s] { return s.descriptors_held(); };
    }

    // Who the session tells of a new state; cleared at the stop, since the session
    // outlives the server.
    struct Notifier {
        std::mutex mutex;
        Impl* impl = nullptr;
    };

    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    asio::steady_timer accept_pause{ioc};
    LiveSession& session;
    ServerOptions options;
    std::vector<Route> routes;
    std::thread thread;
    int port = 0;
    std::uint64_t limit = 1024;                  // set by listen()
    ConnectionCaps caps = connection_caps(1024); // set by listen()
    bool stopping = false;                       // io thread
    std::atomic<int> open_streams{0};
    std::atomic<int> calls_streams{0};                // of which show the calls
    std::list<std::weak_ptr<Closable>> open;          // io thread
    std::list<std::weak_ptr<Stream>> streams;         // io thread
    std::list<std::weak_ptr<Connection>> connections; // io thread: not streams
    std::uint64_t idle_order = 0;                     // io thread: stamps connections going idle
    std::shared_ptr<Notifier> notifier = std::make_shared<Notifier>();
    std::shared_ptr<ReplyGate> gate = std::make_shared<ReplyGate>();
    std::uint64_t log_next = 0; // io thread: the next log line to send

    std::string allowed_host(std::string_view host) const;
    template <class Fields>
    bool foreign(const Fields& fields) const;
    void accept();
    void make_room();
    void retry_accept();
    void out_of_descriptors();
    int plain_count();
    bool close_oldest_idle();
    void keep(const std::shared_ptr<Closable>& c) {
        open.remove_if([](const std::weak_ptr<Closable>& w) { return w.expired(); });
        open.push_back(c);
    }
    // Every state goes out as it was made, in order, so every tab gets every frame.
    // States are made on the threads that change them (the frame loop, a control
    // request), so two may reach the io thread out of order: each carries its
    // version, and a stream never takes one older than it has shown.
    using Text = std::shared_ptr<const std::string>;
    void new_state() {
        if (open_streams.load() == 0) return;
        std::uint64_t version = 0, calls_version = 0;
        Text plain = std::make_shared<const std::string>(session.state_text(false, &version));
        Text calls =
            calls_streams.load() > 0
                ? std::make_shared<const std::string>(session.state_text(true, &calls_version))
                : nullptr;
        // A change between the two: the calls' text is the newer, the plain one goes too.
        if (calls && calls_version != version) version = std::min(version, calls_version);
        asio::post(ioc, [this, plain, calls, version] { pump(plain, calls, version); });
    }
    void pump(const Text& plain, const Text& calls, std::uint64_t version);
    void join(const std::shared_ptr<Stream>& stream);
    void shut();
};

// The Host header is one of the loopback names with this server's port (the
// browser leaves the port out only for 80).
std::string ViewerServer::Impl::allowed_host(std::string_view value) const {
    const std::string host = lower(trim(value));
    const std::string suffix = ":" + std::to_string(port);
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (host == name + suffix || (port == 80 && host == name)) return host;
    }
    return "";
}

// A request made by a page of another site (a browser says so): refused for the
// API, so that no page elsewhere can read the session or make the server work.
// Requests without these headers (curl, scripts) come from no page.
template <class Fields>
bool ViewerServer::Impl::foreign(const Fields& fields) const {
    const std::string site = lower(trim(view(fields["Sec-Fetch-Site"])));
    if (site == "cross-site" || site == "same-site") return true;
    if (fields.find(http::field::origin) == fields.end()) return false;
    const std::string origin = lower(trim(view(fields[http::field::origin])));
    return origin.rfind("http://", 0) != 0 || allowed_host(origin.substr(7)).empty();
}

namespace {

//-----------------------------------------------------------------------------
// Messages
//-----------------------------------------------------------------------------

std::string joined(const std::vector<std::string>& lines) {
    std::string out = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) (out += i ? "," : "") += lines[i];
    return out + "]";
}

std::shared_ptr<const std::string> frame_message(const std::string& state, bool websocket) {
    return std::make_shared<const std::string>(websocket ? "{\"frame\":" + state + "}"
                                                         : "event: frame\ndata: " + state + "\n\n");
}

// Fresh: the lines replace those sent before (the session went to another branch).
std::shared_ptr<const std::string> log_message(const std::string& lines, bool websocket,
                                               bool fresh = false) {
    if (websocket)
        return std::make_shared<const std::string>("{\"log\":" + lines +
                                                   (fresh ? ",\"fresh\":true}" : "}"));
    return std::make_shared<const std::string>(
        std::string(fresh ? "event: log-fresh" : "event: log") + "\ndata: " + lines + "\n\n");
}

//-----------------------------------------------------------------------------
// Streams
//-----------------------------------------------------------------------------

// Server-sent events on a plain response, delimited by the connection's close.
class EventStream : public Stream, public std::enable_shared_from_this<EventStream> {
  public:
    EventStream(beast::tcp_stream&& stream, bool with_calls, std::atomic<int>& count,
                std::atomic<int>& calls_count)
        : Stream(with_calls, false, count, calls_count), stream_(std::move(stream)) {}

    void start(ViewerServer::Impl& server) {
        stream_.expires_never();
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                           "Cache-Control: no-store\r\nConnection: close\r\n"
                           "X-Frame-Options: DENY\r\nX-Content-Type-Options: nosniff\r\n"
                           "Content-Security-Policy: ";
        head += Csp;
        head += "\r\n\r\n";
        send(std::make_shared<const std::string>(std::move(head)));
        server.join(shared_from_this());
        watch();
    }
    void send(std::shared_ptr<const std::string> message) override {
        if (closed_) return;
        if (queue_.size() >= MaxQueued) return close();
        queue_.push_back(std::move(message));
        if (queue_.size() == 1) write();
    }
    void close() override {
        if (closed_) return;
        closed_ = true;
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }
    bool closed() const override { return closed_; }

  private:
    void write() {
        asio::async_write(stream_, asio::buffer(*queue_.front()),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->queue_.pop_front();
                              if (!self->queue_.empty()) self->write();
                          });
    }
    // Nothing is expected from the tab: a read ends when it goes.
    void watch() {
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](error_code ec, std::size_t) {
                                    if (ec) return self->close();
                                    self->watch();
                                });
    }

    beast::tcp_stream stream_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    char scratch_[256];
    bool closed_ = false;
};

class SocketStream : public Stream, public std::enable_shared_from_this<SocketStream> {
  public:
    SocketStream(beast::tcp_stream&& stream, bool with_calls, std::atomic<int>& count,
                 std::atomic<int>& calls_count)
        : Stream(with_calls, true, count, calls_count), ws_(std::move(stream)) {}

    void start(ViewerServer::Impl& server, http::request<http::string_body>&& request) {
        request_ = std::move(request);
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.set_option(
            websocket::stream_base::decorator([](websocket::response_type& res) { secure(res); }));
        ws_.read_message_max(MaxBody);
        ws_.text(true);
        ws_.async_accept(request_, [self = shared_from_this(), &server](error_code ec) {
            if (ec) return self->close();
            self->open_ = true;
            server.join(self);
            self->watch();
        });
    }
    void send(std::shared_ptr<const std::string> message) override {
        if (closed_) return;
        if (queue_.size() >= MaxQueued) return close();
        queue_.push_back(std::move(message));
        if (queue_.size() == 1 && open_) write();
    }
    void close() override {
        if (closed_) return;
        closed_ = true;
        error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }
    bool closed() const override { return closed_; }

  private:
    void write() {
        ws_.async_write(asio::buffer(*queue_.front()),
                        [self = shared_from_this()](error_code ec, std::size_t) {
                            if (ec) return self->close();
                            self->queue_.pop_front();
                            if (!self->queue_.empty()) self->write();
                        });
    }
    // Messages from the tab are not expected; reading answers pings and sees the close.
    void watch() {
        ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->close();
            self->buffer_.consume(self->buffer_.size());
            self->watch();
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    http::request<http::string_body> request_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool open_ = false;
    bool closed_ = false;
};

//-----------------------------------------------------------------------------
// One connection: requests in turn, until it becomes a stream or closes
//-----------------------------------------------------------------------------

class Connection : public Closable, public std::enable_shared_from_this<Connection> {
  public:
    Connection(ViewerServer::Impl& server, tcp::socket&& socket)
        : server_(server), stream_(std::move(socket)) {}

    void read_header() {
        idle_ = true;
        idle_since_ = ++server_.idle_order;
        parser_.emplace();
        parser_->header_limit(HeaderLimit);
        // The length is judged after the header's checks; the body's limit is set then.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        stream_.expires_after(RequestTime);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](error_code ec, std::size_t) { self->on_header(ec); });
    }
    void close() override {
        hold_.reset();
        if (moved_ || closed_) return;
        closed_ = true;
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }
    // Holds a descriptor as a plain connection (not yet closed, not a stream).
    bool plain() const { return !moved_ && !closed_; }
    // Waiting for a request's header: closed first when connections run short.
    bool idle() const { return idle_ && plain(); }
    std::uint64_t idle_since() const { return idle_since_; }

  private:
    struct Refusal {
        int status;
        std::string why;
        std::vector<std::pair<std::string, std::string>> headers = {};
    };

    void on_header(error_code ec) {
        idle_ = false;
        if (closed_) return;
        if (ec == http::error::header_limit)
            return refuse({431, "the request's header is too large"}, false);
        if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted ||
            ec == beast::error::timeout || ec == asio::error::connection_reset)
            return close();
        if (ec) return refuse({400, "bad request"}, false);
        auto& req = parser_->get();
        const bool body_pending = !parser_->is_done();

        for (const http::field name :
             {http::field::host, http::field::origin, http::field::content_type})
            if (repeated(req, name))
                return refuse({400, "the " + std::string(http::to_string(name)) +
                                        " header is given more than once"},
                              body_pending);
        if (server_.allowed_host(view(req[http::field::host])).empty())
            return refuse({403, "this server answers to 127.0.0.1, localhost and [::1] on its "
                                "own port only"},
                          body_pending);
        // Each request afresh: nothing of the one before on this connection.
        request_ = HttpRequest{};
        split_target(std::string(req.target()), request_.path, request_.query);
        request_.method = std::string(req.method_string());
        if (request_.path.rfind("/api/", 0) == 0 && server_.foreign(req))
            return refuse({403, "a page of another site cannot use this server"}, body_pending);

        std::string allow;
        const Route* route = nullptr;
        const bool frames = request_.path == "/api/frames";
        if (frames) allow = "GET";
        for (const Route& r : server_.routes) {
            if (r.path != request_.path) continue;
            allow += (allow.empty() ? "" : ", ") + r.method;
            if (r.method == request_.method) route = &r;
        }
        if (allow.empty()) return refuse({404, "no such page"}, body_pending);
        if (!route && !(frames && req.method() == http::verb::get))
            return refuse({405, request_.method + " is not taken here", {{"Allow", allow}}},
                          body_pending);

        if (req.method() == http::verb::post) {
            if (!req.chunked() && !req.has_content_length())
                return refuse({411, "say the body's length (Content-Length)"}, true);
            const auto length = parser_->content_length();
            if (length && *length > MaxBody)
                return refuse({413, "the body is over " + std::to_string(MaxBody) + " bytes"},
                              true);
            if (!json_media_type(view(req[http::field::content_type])))
                return refuse({415, "send the body as application/json"}, body_pending);
        }
        if (frames) return open_stream();
        if (!body_pending) return run(*route);
        parser_->body_limit(MaxBody);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this(), route](error_code read, std::size_t) {
                if (read == http::error::body_limit)
                    return self->refuse(
                        {413, "the body is over " + std::to_string(MaxBody) + " bytes"}, true);
                if (malformed(read))
                    return self->refuse({400, "the body's chunks are malformed"}, true);
                if (read) return self->close();
                self->run(*route);
            });
    }

    // A body the client sent wrong, as against a connection lost on the way.
    static bool malformed(error_code ec) {
        return ec && ec.category() == http::make_error_code(http::error::bad_chunk).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message;
    }

    void run(const Route& route) {
        auto& req = parser_->get();
        request_.body = std::move(req.body());
        if (route.handle_async) return run_async(route);
        HttpResponse out;
        try {
            route.handle(request_, out);
        } catch (const std::exception& e) {
            out = HttpResponse{};
            out.error(500, e.what());
        }
        answer(out, req.keep_alive(), false);
    }

    // The connection waits, reading nothing, until the route answers; it holds
    // itself alive meanwhile, until the answer or the stop.
    void run_async(const Route& route) {
        hold_ = shared_from_this();
        auto pending = std::make_shared<PendingReply>(server_.gate,
                                                      [weak = weak_from_this()](HttpResponse out) {
                                                          if (const auto self = weak.lock())
                                                              self->on_reply(std::move(out));
                                                      });
        try {
            route.handle_async(request_,
                               [pending](HttpResponse out) { pending->send(std::move(out)); });
        } catch (const std::exception& e) {
            HttpResponse out;
            out.error(500, e.what());
            pending->send(std::move(out));
        }
    }

    void on_reply(HttpResponse out) {
        const auto self = std::move(hold_);
        if (closed_ || !self) return;
        answer(out, parser_->get().keep_alive(), false);
    }

    void open_stream() {
        HttpResponse out;
        bool calls = false;
        if (!wants_calls(request_, out, calls)) return answer(out, false, false);
        auto& req = parser_->get();
        const int cap = server_.caps.streams;
        if (server_.open_streams.load() >= cap)
            return refuse({503,
                           "too many open views (at most " + std::to_string(cap) + ")",
                           {{"Retry-After", RetryAfter}}},
                          false);
        moved_ = true;
        stream_.expires_never();
        if (websocket::is_upgrade(req)) {
            auto s = std::make_shared<SocketStream>(std::move(stream_), calls, server_.open_streams,
                                                    server_.calls_streams);
            server_.keep(s);
            s->start(server_, parser_->release());
        } else {
            auto s = std::make_shared<EventStream>(std::move(stream_), calls, server_.open_streams,
                                                   server_.calls_streams);
            server_.keep(s);
            s->start(server_);
        }
    }

    // An answer before the route: the connection closes when a body was left unread.
    void refuse(Refusal r, bool body_unread) {
        HttpResponse out;
        out.error(r.status, r.why);
        out.headers = std::move(r.headers);
        const bool keep = !body_unread && parser_ && parser_->is_header_done() &&
                          parser_->get().keep_alive() && r.status != 400 && r.status != 431 &&
                          r.status != 411;
        answer(out, keep, body_unread);
    }

    void answer(const HttpResponse& out, bool keep_alive, bool drain) {
        auto res = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(out.status), 11);
        secure(*res);
        if (!out.content_type.empty()) res->set(http::field::content_type, out.content_type);
        for (const auto& [name, value] : out.headers) res->set(name, value);
        res->body() = out.body;
        res->keep_alive(keep_alive);
        res->prepare_payload();
        stream_.expires_after(RequestTime);
        http::async_write(
            stream_, *res,
            [self = shared_from_this(), res, keep_alive, drain](error_code ec, std::size_t) {
                if (ec) return self->close();
                if (keep_alive) return self->read_header();
                error_code ignored;
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                if (drain) return self->drain(0);
                self->close();
            });
    }

    void drain(std::size_t so_far) {
        if (so_far == 0) stream_.expires_after(DrainTime);
        if (so_far >= MaxDrain) return close();
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this(), so_far](error_code ec, std::size_t n) {
                                    if (ec) return self->close();
                                    self->drain(so_far + n);
                                });
    }

    ViewerServer::Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{HeaderLimit + MaxBody + 4096};
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpRequest request_;
    char scratch_[4096];
    std::shared_ptr<Connection> hold_; // itself, while a route answers later
    std::uint64_t idle_since_ = 0;
    bool idle_ = false;   // waiting for a request's header
    bool moved_ = false;  // the socket now belongs to a stream
    bool closed_ = false; // the socket is closed
};

} // namespace

//-----------------------------------------------------------------------------
// Accepting, sending frames, stopping
//-----------------------------------------------------------------------------

namespace {

// Accepting failed for want of a descriptor (or of kernel memory).
bool no_room(const error_code& ec) {
    if (ec.category() != boost::system::system_category()) return false;
    const int e = ec.value();
    return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

} // namespace

void ViewerServer::Impl::accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (stopping || !acceptor.is_open()) return;
        if (no_room(ec)) return out_of_descriptors();
        // Another failure (the client gave up first): try again a little later, never
        // in a spin.
        if (ec) return retry_accept();
        auto c = std::make_shared<Connection>(*this, std::move(socket));
        keep(c);
        connections.push_back(c);
        c->read_header();
        make_room();
    });
}

// Accepts the next connection once the plain ones are within their cap now (the
// one just accepted may pass it by one, well within the descriptors' reserve): the
// ones idle the longest close to make room, and when none is idle, accepting
// waits for one to finish. The cap is made afresh each time, since the session's
// workers come and go (a checkpoint, a past frame's reader, a reload's build).
void ViewerServer::Impl::make_room() {
    const int cap = plain_cap(limit, caps, options.session_descriptors(), open_streams.load());
    while (plain_count() > cap)
        if (!close_oldest_idle()) return retry_accept();
    accept();
}

// The process ran out of descriptors before the cap was reached: something not
// counted took them (the session's workers since the last accept). The connection
// idle the longest makes room and accepting goes on at once; with none idle,
// accepting waits a little, not in a spin, since the listening socket stays ready.
void ViewerServer::Impl::out_of_descriptors() {
    if (!close_oldest_idle()) return retry_accept();
    accept();
}

void ViewerServer::Impl::retry_accept() {
    accept_pause.expires_after(AcceptRetry);
    accept_pause.async_wait([this](error_code) {
        if (!stopping) make_room();
    });
}

int ViewerServer::Impl::plain_count() {
    int n = 0;
    connections.remove_if([&n](const std::weak_ptr<Connection>& w) {
        const auto c = w.lock();
        if (!c || !c->plain()) return true;
        ++n;
        return false;
    });
    return n;
}

bool ViewerServer::Impl::close_oldest_idle() {
    std::shared_ptr<Connection> oldest;
    for (const auto& w : connections) {
        const auto c = w.lock();
        if (c && c->idle() && (!oldest || c->idle_since() < oldest->idle_since())) oldest = c;
    }
    if (!oldest) return false;
    oldest->close();
    return true;
}

// Sends a new state (if any) and the new log lines to every stream: each message
// is made once for every stream of its kind.
void ViewerServer::Impl::pump(const Text& plain, const Text& calls, std::uint64_t version) {
    if (stopping) return;
    streams.remove_if([](const std::weak_ptr<Stream>& w) {
        const auto s = w.lock();
        return !s || s->closed();
    });
    std::vector<std::string> lines;
    bool fresh = false;
    session.log_since(log_next, lines, &fresh);
    std::shared_ptr<const std::string> frames[2][2]; // [websocket][calls]
    std::shared_ptr<const std::string> logs[2];      // [websocket]
    const std::string log_text = lines.empty() ? std::string("[]") : joined(lines);
    for (const auto& weak : streams) {
        const auto s = weak.lock();
        if (!s) continue;
        const int ws = s->websocket ? 1 : 0, with_calls = s->calls && calls ? 1 : 0;
        const Text& state = with_calls ? calls : plain;
        if (state && version > s->shown) {
            s->shown = version;
            auto& message = frames[ws][with_calls];
            if (!message) message = frame_message(*state, ws != 0);
            s->send(message);
        }
        if (!lines.empty() || fresh) {
            if (!logs[ws]) logs[ws] = log_message(log_text, ws != 0, fresh);
            s->send(logs[ws]);
        }
    }
}

// A new stream: the latest frame, then every log line kept up to what the other
// streams have been sent; later lines come with theirs.
void ViewerServer::Impl::join(const std::shared_ptr<Stream>& stream) {
    if (stopping) return stream->close();
    pump(nullptr, nullptr, 0);
    streams.push_back(stream);
    std::uint64_t version = 0;
    stream->send(frame_message(session.state_text(stream->calls, &version), stream->websocket));
    stream->shown = version;
    std::uint64_t next = 0;
    std::vector<std::string> lines;
    session.log_since(next, lines);
    if (next > log_next)
        lines.resize(lines.size() - std::min<std::size_t>(lines.size(), next - log_next));
    if (!lines.empty()) stream->send(log_message(joined(lines), stream->websocket));
}

void ViewerServer::Impl::shut() {
    stopping = true;
    error_code ignored;
    acceptor.close(ignored);
    accept_pause.cancel();
    for (const auto& weak : open)
        if (const auto c = weak.lock()) c->close();
    open.clear();
    streams.clear();
    connections.clear();
}

ViewerServer::ViewerServer(LiveSession& session, ServerOptions options)
    : impl_(std::make_unique<Impl>(session, std::move(options))) {}

void ViewerServer::add_route(Route route) {
    impl_->routes.push_back(std::move(route));
}

ViewerServer::~ViewerServer() {
    stop();
}

bool ViewerServer::listen(int port, std::string& error) {
    error_code ec;
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    Impl& s = *impl_;
    const std::uint64_t raised = raise_descriptor_limit();
    s.limit = s.options.descriptor_limit ? s.options.descriptor_limit : raised;
    s.caps = connection_caps(s.limit);
    s.acceptor.open(at.protocol(), ec);
    // Address reuse for a quick restart, but not port sharing: a second viewer on a
    // busy port must fail, not take half of the first one's connections.
    if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(at, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error =
            ec == asio::error::address_in_use
                ? "port " + std::to_string(port) +
                      " is in use: pick another with --port N, or --port 0 for a free one"
                : "cannot listen on 127.0.0.1:" + std::to_string(port) + " (" + ec.message() + ")";
        s.acceptor.close(ec);
        return false;
    }
    s.port = s.acceptor.local_endpoint().port();
    return true;
}

int ViewerServer::port() const {
    return impl_->port;
}

ConnectionCaps ViewerServer::caps() const {
    return impl_->caps;
}

asio::io_context& ViewerServer::context() {
    return impl_->ioc;
}

int ViewerServer::streams() const {
    return impl_->open_streams.load();
}

void ViewerServer::start() {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.notifier->mutex);
        s.notifier->impl = &s;
    }
    {
        std::lock_guard lock(s.gate->mutex);
        s.gate->ioc = &s.ioc;
    }
    s.session.set_publish_listener([notifier = s.notifier] {
        std::lock_guard lock(notifier->mutex);
        if (notifier->impl) notifier->impl->new_state();
    });
    s.accept();
    s.thread = std::thread([&s] { s.ioc.run(); });
}

void ViewerServer::stop() {
    Impl& s = *impl_;
    {
        // Answers that come later are dropped.
        std::lock_guard lock(s.gate->mutex);
        s.gate->ioc = nullptr;
    }
    if (!s.thread.joinable()) return;
    {
        std::lock_guard lock(s.notifier->mutex);
        s.notifier->impl = nullptr;
    }
    // Every socket closed: the pending operations end, and with them the thread.
    asio::post(s.ioc, [&s] { s.shut(); });
    s.thread.join();
}

} // namespace serve
