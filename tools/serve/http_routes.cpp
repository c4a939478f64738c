// http_routes.cpp: the viewer's routes, checks and event streams.
#include "serve/http_routes.h"

#include "serve/page_assets.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>

namespace serve {

namespace {

//-----------------------------------------------------------------------------
// Answers
//-----------------------------------------------------------------------------

void answer_error(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(nlohmann::json{{"error", why}}.dump(), "application/json");
}

void answer_json(httplib::Response& res, std::string body) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(body), "application/json");
}

//-----------------------------------------------------------------------------
// Checks before routing
//-----------------------------------------------------------------------------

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
// Input
//-----------------------------------------------------------------------------

void take_input(const ParsedRequest& parsed, LiveSession& session, httplib::Response& res) {
    if (!parsed.input) return answer_error(res, 400, parsed.error);
    if (session.over()) return answer_error(res, 409, "the run is over");
    session.submit(*parsed.input);
    res.status = 204;
}

// "?calls=1" asks for the frame's native calls; anything but 0 or 1 is refused.
bool wants_calls(const httplib::Request& req, httplib::Response& res, bool& calls) {
    calls = false;
    if (!req.has_param("calls")) return true;
    const std::string value = req.get_param_value("calls");
    if (value != "0" && value != "1") {
        answer_error(res, 400, "\"calls\" must be 0 or 1");
        return false;
    }
    calls = value == "1";
    return true;
}

std::string control_json(const ControlState& c) {
    nlohmann::json out = {{"paused", c.paused}, {"speed", c.speed}, {"stepping", c.steps_left}};
    if (!c.break_hit.empty()) out["break"] = nlohmann::json::parse(c.break_hit);
    return out.dump();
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

    for (const PageAsset& asset : page_assets()) {
        server.Get(asset.path, [asset](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-cache");
            res.set_content(asset.text().data(), asset.size, asset.content_type);
        });
    }
    server.Get("/index.html",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/"); });

    server.Get("/api/state", [&session](const httplib::Request& req, httplib::Response& res) {
        bool calls = false;
        if (!wants_calls(req, res, calls)) return;
        if (!req.has_param("frame")) return answer_json(res, session.state_text(calls));
        const std::optional<std::uint64_t> frame = parse_frame_number(req.get_param_value("frame"));
        if (!frame) return answer_error(res, 400, "\"frame\" must be a frame number");
        std::string text;
        const int status = session.state_text_at(*frame, calls, text);
        if (status != 200) return answer_error(res, status, text);
        answer_json(res, text);
    });
    server.Get("/api/timeline", [&session](const httplib::Request&, httplib::Response& res) {
        answer_json(res, session.timeline_text());
    });
    server.Get("/api/breakpoints", [&session](const httplib::Request&, httplib::Response& res) {
        answer_json(res, session.breakpoints_text());
    });
    server.Post("/api/breakpoints",
                [&session](const httplib::Request& req, httplib::Response& res) {
                    ParsedBreakpoints parsed = parse_breakpoints(req.body);
                    if (!parsed.list) return answer_error(res, 400, parsed.error);
                    session.set_breakpoints(std::move(*parsed.list));
                    answer_json(res, session.breakpoints_text());
                });
    server.Get("/api/scenario", [&session](const httplib::Request&, httplib::Response& res) {
        std::string text;
        if (!session.scenario_text(text)) return answer_error(res, 409, text);
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Disposition",
                       "attachment; filename=\"cinderlock-session.scenario\"");
        res.set_content(text, "text/plain; charset=utf-8");
    });
    server.Get("/api/info", [&session](const httplib::Request&, httplib::Response& res) {
        answer_json(res, nlohmann::json{{"vehicle_models", session.vehicle_models()}}.dump());
    });
    server.Get("/api/log", [&session](const httplib::Request&, httplib::Response& res) {
        std::uint64_t next = 0;
        std::vector<std::string> lines;
        session.log_since(next, lines);
        std::string body = "[";
        for (std::size_t i = 0; i < lines.size(); ++i) (body += i ? "," : "") += lines[i];
        answer_json(res, body + "]");
    });
    auto streams = std::make_shared<std::atomic<int>>(0);
    server.Get("/api/frames",
               [&session, streams](const httplib::Request& req, httplib::Response& res) {
                   bool calls = false;
                   if (wants_calls(req, res, calls)) open_stream(session, streams, calls, res);
               });

    server.Post("/api/key", [&session](const httplib::Request& req, httplib::Response& res) {
        take_input(parse_key_request(req.body), session, res);
    });
    server.Post("/api/event", [&session](const httplib::Request& req, httplib::Response& res) {
        take_input(parse_event_request(req.body, session.vehicle_models()), session, res);
    });
    server.Post("/api/control", [&session](const httplib::Request& req, httplib::Response& res) {
        const ParsedControl parsed = parse_control_request(req.body);
        if (!parsed.request) return answer_error(res, 400, parsed.error);
        if (const ControlAnswer answer = session.control(*parsed.request); answer.status != 200)
            return answer_error(res, answer.status, answer.error);
        answer_json(res, control_json(session.control_state()));
    });
}

} // namespace serve
