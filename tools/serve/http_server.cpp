// http_server.cpp: the route table and the event streams on the HTTP server.
#include "serve/http_server.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>

namespace serve {

namespace {

//-----------------------------------------------------------------------------
// Checks before routing
//-----------------------------------------------------------------------------

void answer_error(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(nlohmann::json{{"error", why}}.dump(), "application/json");
}

// The Host header's name without its port.
std::string host_name(const std::string& host) {
    if (!host.empty() && host.front() == '[') return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

bool loopback_host(const std::string& host) {
    const std::string name = host_name(host);
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

httplib::Server::HandlerResponse check_request(const httplib::Request& req,
                                               httplib::Response& res) {
    if (!loopback_host(req.get_header_value("Host"))) {
        answer_error(res, 403, "this server answers to 127.0.0.1 and localhost only");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST" &&
        req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
        answer_error(res, 415, "send the body as application/json");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

//-----------------------------------------------------------------------------
// Event stream
//-----------------------------------------------------------------------------

// One open stream: what it has sent so far.
struct StreamState {
    std::uint64_t frame = 0;
    std::uint64_t log_next = 0;
    bool calls = false; // the tab shows the calls panel
};

// A stream waits this long for a frame before sending a keep-alive comment, which
// also finds out whether the tab is gone.
constexpr auto StreamIdle = std::chrono::milliseconds(1000);

bool send_stream(LiveSession& session, StreamState& state, httplib::DataSink& sink) {
    if (session.stopping()) {
        sink.done();
        return true;
    }
    const std::uint64_t latest = session.wait_frame(state.frame, StreamIdle);
    if (session.stopping()) {
        sink.done();
        return true;
    }
    // The frame first: the page reads the start tick from it to time the log.
    std::string out;
    if (latest > state.frame) {
        state.frame = latest;
        out += "event: frame\ndata: " + session.state_text(state.calls) + "\n\n";
    }
    std::vector<std::string> lines;
    session.log_since(state.log_next, lines);
    if (!lines.empty()) {
        out += "event: log\ndata: [";
        for (std::size_t i = 0; i < lines.size(); ++i) (out += i ? "," : "") += lines[i];
        out += "]\n\n";
    }
    if (out.empty()) out = ": idle\n\n";
    return sink.write(out.data(), out.size());
}

void open_stream(LiveSession& session, const std::shared_ptr<std::atomic<int>>& streams, bool calls,
                 httplib::Response& res) {
    if (streams->fetch_add(1) >= MaxStreams) {
        streams->fetch_sub(1);
        return answer_error(res, 503, "too many open views");
    }
    auto state = std::make_shared<StreamState>();
    state->calls = calls;
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [&session, state](std::size_t, httplib::DataSink& sink) {
            return send_stream(session, *state, sink);
        },
        [streams](bool) { streams->fetch_sub(1); });
}

HttpRequest to_request(const httplib::Request& req) {
    HttpRequest out;
    out.method = req.method;
    out.path = req.path;
    for (const auto& [name, value] : req.params) out.query.emplace(name, value);
    out.body = req.body;
    return out;
}

void from_response(const HttpResponse& in, httplib::Response& res) {
    res.status = in.status;
    for (const auto& [name, value] : in.headers) res.set_header(name, value);
    if (!in.content_type.empty()) res.set_content(in.body, in.content_type.c_str());
}

} // namespace

//-----------------------------------------------------------------------------
// Set-up
//-----------------------------------------------------------------------------

void setup_viewer_server(httplib::Server& server, LiveSession& session) {
    server.new_task_queue = [] { return new httplib::ThreadPool(MaxStreams + 8); };
    // Address reuse for a quick restart, but not port sharing: a second viewer on a
    // busy port must fail, not take half of the first one's connections.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_payload_max_length(4096);
    server.set_keep_alive_timeout(2);
    server.set_pre_routing_handler(check_request);
    server.set_error_handler(
        httplib::Server::Handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty())
                answer_error(res, res.status, res.status == 404 ? "no such page" : "bad request");
        }));

    for (Route& route : viewer_routes(session)) {
        auto handle = [handler = std::move(route.handle)](const httplib::Request& req,
                                                          httplib::Response& res) {
            HttpResponse out;
            handler(to_request(req), out);
            from_response(out, res);
        };
        if (route.method == "GET")
            server.Get(route.path, handle);
        else
            server.Post(route.path, handle);
    }
    auto streams = std::make_shared<std::atomic<int>>(0);
    server.Get("/api/frames",
               [&session, streams](const httplib::Request& req, httplib::Response& res) {
                   HttpResponse out;
                   bool calls = false;
                   if (!wants_calls(to_request(req), out, calls)) return from_response(out, res);
                   open_stream(session, streams, calls, res);
               });
}

} // namespace serve
