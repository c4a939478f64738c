// history_routes.cpp: the timeline and the breakpoints over HTTP.
#include "serve/breakpoints.h"
#include "serve/http_routes.h"

namespace serve {

void add_history_routes(std::vector<Route>& routes, LiveSession& session) {
    routes.push_back(
        {"GET", "/api/timeline", [&session](const HttpRequest& req, HttpResponse& res) {
             std::optional<std::uint64_t> since;
             if (const std::string* text = req.param("since")) {
                 since = parse_frame_number(*text);
                 if (!since) return res.error(400, "\"since\" must be a frame number");
             }
             res.json(session.timeline_text(since));
         }});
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
