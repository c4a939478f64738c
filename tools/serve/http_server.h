// http_server.h: the viewer's routes (http_routes.h) and its frame streams, on
// one thread of asynchronous I/O: an open stream holds no thread, so any number
// of tabs stay live.
//
//   ViewerServer server(session[, options]);
//   server.add_route(route)      one more route (answered now or later), before start()
//   server.listen(port, error)   raises the descriptor limit, binds 127.0.0.1 (0: any port)
//   server.start()               serves on its own thread until stop()
//   server.context()             the I/O context: other work on the server's thread
//
// Before a route runs, every request is checked, in this order:
//   Host, Origin and Content-Type appear at most once                       else 400
//   Host is 127.0.0.1, localhost or [::1] with the server's port (any case)  else 403
//   an /api/ request is not from a page of another site: Sec-Fetch-Site is
//   not cross-site or same-site, and Origin, when sent, is this server       else 403
//   the path is known                                                       else 404
//   the method is the path's                                      else 405 with Allow
//   a POST says its length (Content-Length or chunked)                      else 411
//   the body is at most MaxBody bytes (refused before it is read further)   else 413
//   a body is application/json (a charset parameter may follow)             else 415
//   a chunked body is well formed                                           else 400
// Every answer carries X-Frame-Options: DENY, a Content-Security-Policy with
// frame-ancestors 'none' and default-src 'self', and X-Content-Type-Options: nosniff.
//
// GET /api/frames[?calls=1] opens a stream of the frames: a WebSocket when asked
// for one (text messages {"frame": STATE} and {"log": [LINES]}), else server-sent
// events ("frame" and "log"). Each stream starts with the latest frame and every
// log line kept. Beyond the streams' cap, a new one gets 503 with Retry-After.
//
// Connections are capped by the descriptor limit (descriptors.h), which listen()
// first raises to the hard one, less what the session's workers hold at the time of
// each accept. At the cap of plain connections, the one idle the longest (waiting for
// a request's header) is closed; so is it when accepting finds no descriptor left.
#pragma once

#include "serve/descriptors.h"
#include "serve/http_routes.h"
#include "serve/live_session.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace serve {

// Largest request body taken.
inline constexpr std::size_t MaxBody = 4096;

struct ServerOptions {
    // Descriptors the session holds now (its workers' sockets), read at each accept;
    // empty: the session's own count (LiveSession::descriptors_held).
    std::function<std::size_t()> session_descriptors;
    // The descriptor limit the caps are made for; 0: the process's, raised by
    // listen() to the hard one.
    std::uint64_t descriptor_limit = 0;
};

class ViewerServer {
  public:
    explicit ViewerServer(LiveSession& session, ServerOptions options = {});
    ~ViewerServer();
    ViewerServer(const ViewerServer&) = delete;
    ViewerServer& operator=(const ViewerServer&) = delete;

    // Before start(): a route beside the viewer's.
    void add_route(Route route);
    // Raises the descriptor limit and binds 127.0.0.1:port (0: a free one); false
    // with the message when it cannot (a port in use names the next step).
    bool listen(int port, std::string& error);
    int port() const;
    // The connections the descriptor limit leaves room for (known after listen).
    ConnectionCaps caps() const;
    // The server's I/O context: work posted to it runs on the server's thread.
    boost::asio::io_context& context();
    // Serves on a thread of its own.
    void start();
    // Closes every connection and joins the thread. Any thread; idempotent.
    void stop();
    // Streams open now.
    int streams() const;

    struct Impl; // the server's state, on its one thread

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace serve
