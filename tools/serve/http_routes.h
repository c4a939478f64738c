// http_routes.h: the viewer's HTTP interface, as a table of routes that know
// nothing of the server carrying them.
//
//   GET  /  /viewer.js  /viewer.css   the page
//   GET  /api/info                    {"vehicle_models": [...]}, for the page's choices
//   GET  /api/state[?calls=1]         the latest frame (JSON), with "control" and, when
//                                     asked, the frame's native calls ("calls")
//   GET  /api/state?frame=N           frame N (0 to the newest) as first seen, without
//                                     moving (with calls=1 too)
//   GET  /api/timeline                {"frame", "newest", "marks": [{"frame", "kind",
//                                     "text"}]}: keys, world events, status texts, breaks
//   GET  /api/breakpoints             the breakpoints (a JSON list)
//   POST /api/breakpoints             a JSON list replaces them ([] clears them); see
//                                     breakpoints.h
//   GET  /api/log                     the log lines kept (JSON array)
//   GET  /api/frames[?calls=1]        the frames as they come: "log" (array of new lines)
//                                     and "frame" (as /api/state); served by the server
//                                     itself (see http_server.h), not by this table
//   GET  /api/scenario[?branch=N]     the current branch (or branch N) as a scenario file
//   GET  /api/branches                [{"id", "from_frame", "to_frame", "inputs",
//                                     "current", "build"}]: the branches kept
//   POST /api/key                     {"code": 0..254, "down": bool, "repeat"?: bool}:
//                                     204, or in playback 200 with the new branch
//   POST /api/event                   {"event": "kill" | "revive" | "arrest" (ms) |
//                                     "wanted" (level?) | "turn" (degrees) |
//                                     "move" (ahead) | "enter-vehicle" (model) |
//                                     "leave-vehicle"}
//   POST /api/control                 {"action": "pause" | "resume" | "step" (frames
//                                     1..600, while paused) | "speed" (factor 1, 4, 0) |
//                                     "back" (frames 1..600, while paused) | "seek"
//                                     (frame 0..newest, while paused) | "branch" (id,
//                                     while paused)}: 409 while running, 400 for a
//                                     frame or a branch not in the session; answers
//                                     {"frame", ...} where the worker took it (a step:
//                                     where it started), counting frames run
//
// A malformed request gets a 4xx with {"error": why} and changes nothing. The
// checks every request passes before its route (host, method, length, media
// type) belong to the server.
#pragma once

#include "serve/live_session.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace serve {

// A request as a route sees it: the server has checked it and read its body.
struct HttpRequest {
    std::string method; // "GET" or "POST"
    std::string path;   // without the query
    std::map<std::string, std::string> query;
    std::string body;

    // The query parameter's value, or null when absent.
    const std::string* param(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // beyond Content-Type

    // 200 with a JSON body, not to be cached.
    void json(std::string text);
    // status with {"error": why}.
    void error(int status, const std::string& why);
    void header(std::string name, std::string value);
};

using RouteHandler = std::function<void(const HttpRequest&, HttpResponse&)>;
// Answers a request later: call it once, from any thread. The server writes the
// answer on its own thread, or drops it when the connection or the server is gone;
// a reply dropped unanswered answers 500.
using Reply = std::function<void(HttpResponse)>;
using AsyncRouteHandler = std::function<void(const HttpRequest&, Reply)>;

struct Route {
    std::string method; // "GET" or "POST"
    std::string path;   // exact match
    RouteHandler handle;
    // When set, used instead of handle: called on the server's thread, and the
    // connection reads no further request until it is answered. The request lives
    // only for the call: work done later copies what it needs.
    AsyncRouteHandler handle_async = {};
};

// The routes of the viewer, over one session.
std::vector<Route> viewer_routes(LiveSession& session);
// The timeline's and the breakpoints' (history_routes.cpp).
void add_history_routes(std::vector<Route>& routes, LiveSession& session);

// "?calls=1" asks for the frame's native calls; false (with the 400 answered)
// for anything but 0 or 1.
bool wants_calls(const HttpRequest& req, HttpResponse& res, bool& calls);

// Splits "/path?a=1&b=2" into the path and its query (percent-decoded).
void split_target(const std::string& target, std::string& path,
                  std::map<std::string, std::string>& query);

} // namespace serve
