// history_routes.cpp: the timeline and the breakpoints over HTTP.
#include "serve/breakpoints.h"
#include "serve/http_routes.h"

namespace serve {

void add_history_routes(std::vector<Route>& routes, LiveSession& session) {
    // Made on the session's thread, which holds the history: only the marks after
    // `since`, so a page that has the rest asks for little, and at most one of each
    // kind per bucket (the page's pixels), so a long session's answer stays small.
    Route timeline{"GET", "/api/timeline", {}};
    timeline.handle_async = [&session](const HttpRequest& req, Reply reply) {
        TimelineQuery query;
        const auto refuse = [&reply](const std::string& why) {
            HttpResponse res;
            res.error(400, why);
            reply(std::move(res));
        };
        if (const std::string* text = req.param("since")) {
            query.since = parse_frame_number(*text);
            if (!query.since) return refuse("\"since\" must be a frame number");
        }
        if (const std::string* text = req.param("buckets")) {
            const std::optional<std::uint64_t> n = parse_frame_number(*text);
            if (!n || *n < 1 || *n > MaxMarkBuckets)
                return refuse("\"buckets\" must be 1 to " + std::to_string(MaxMarkBuckets));
            query.buckets = static_cast<std::size_t>(*n);
        }
        session.timeline(query, [reply](ControlAnswer answer) {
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
