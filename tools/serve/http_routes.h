// http_routes.h: the viewer's HTTP interface.
//
//   GET  /  /viewer.js  /viewer.css   the page
//   GET  /api/info                    {"vehicle_models": [...]}, for the page's choices
//   GET  /api/state[?calls=1]         the latest frame (JSON), with "control" and, when
//                                     asked, the frame's native calls ("calls")
//   GET  /api/log                     the log lines kept (JSON array)
//   GET  /api/frames[?calls=1]        server-sent events: "log" (array of new lines)
//                                     and "frame" (as /api/state), as they come
//   GET  /api/scenario                the session so far as a scenario file
//   POST /api/key                     {"code": 0..254, "down": bool, "repeat"?: bool}
//   POST /api/event                   {"event": "kill" | "revive" | "arrest" (ms) |
//                                     "wanted" (level?) | "turn" (degrees) |
//                                     "move" (ahead) | "enter-vehicle" (model) |
//                                     "leave-vehicle"}
//   POST /api/control                 {"action": "pause" | "resume" | "step" (frames
//                                     1..600, while paused) | "speed" (factor 1, 4, 0)}
//
// A malformed request gets a 4xx with {"error": why} and changes nothing. Only
// requests addressed to the loopback host are served (a page elsewhere cannot
// reach the world through a name that resolves to this machine), and input must
// come as application/json (a plain cross-site form cannot send it).
#pragma once

#include "serve/live_session.h"

#include <httplib.h>

namespace serve {

// Most event streams open at once (each holds one server thread).
inline constexpr int MaxStreams = 16;

// Limits, threads and routes on a server that is not yet listening.
void setup_viewer_server(httplib::Server& server, LiveSession& session);

} // namespace serve
