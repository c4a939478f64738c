// history_routes.cpp: the timeline and the breakpoints over HTTP.
#include "serve/breakpoints.h"
#include "serve/http_routes.h"

namespace serve {

void add_history_routes(std::vector<Route>& routes, LiveSession& session) {
    // Made on the session's thread, which holds the history: only the marks after
    // `since`, so a page that has the rest asks for little.
    Route timeline{"GET", "/api/timeline", {}};
    timeline.handle_async = [&session](const HttpRequest& req, Reply reply) {
        std::optional<std::uint64_t> since;
        if (const std::string* text = req.param("since")) {
            since = parse_frame_number(*text);
            if (!since) {
                HttpResponse res;
                res.error(400, "\"since\" must be a frame number");
                return reply(std::move(res));
            }
        }
        session.timeline(since, [reply](ControlAnswer answer) {
            HttpResponse res;
            res.json(std::move(answer.body));
            reply(std::move(res));
        });
    };
    routes.push_back(std::move(timeline));
    routes.push_back({"GET", "/api/breakpoints", [&session](const HttpRequest&, HttpResponse& res) {
                          res.json(session.breakpoints_text());
                      }});
    routes.push_back(
        {"POST", "/api/breakpoints", [&session](const HttpRequest& req, HttpResponse& res) {
             ParsedBreakpoints parsed = parse_breakpoints(req.body);
             if (!parsed.list) return res.error(400, parsed.error);
             session.set_breakpoints(std::move(*parsed.list));
             res.json(session.breakpoints_text());
         }});
}

} // namespace serve
