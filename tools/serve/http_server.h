// http_server.h: the viewer's routes (http_routes.h) and its event stream carried
// over HTTP. Only requests addressed to the loopback host are served (a page
// elsewhere cannot reach the world through a name that resolves to this machine),
// and input must come as application/json (a plain cross-site form cannot send it).
#pragma once

#include "serve/http_routes.h"
#include "serve/live_session.h"

#include <httplib.h>

namespace serve {

// Most event streams open at once (each holds one server thread).
inline constexpr int MaxStreams = 16;

// Limits, threads and routes on a server that is not yet listening.
void setup_viewer_server(httplib::Server& server, LiveSession& session);

} // namespace serve
