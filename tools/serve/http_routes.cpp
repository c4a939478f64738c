// http_routes.cpp: the viewer's routes.
#include "serve/http_routes.h"

#include "serve/page_assets.h"

#include <nlohmann/json.hpp>

namespace serve {

//-----------------------------------------------------------------------------
// Requests and answers
//-----------------------------------------------------------------------------

const std::string* HttpRequest::param(const std::string& name) const {
    // The pointer leads into this request's own map, so it holds only until the request is reset
    // or its query is split again. A parameter given without a value is found and points to an
    // empty string, so callers must tell null from empty.
    const auto it = query.find(name);
    return it == query.end() ? nullptr : &it->second;
}

void HttpResponse::json(std::string text) {
    // Overwrites whatever status was set before, so a route that wants another status must set it
    // after this call.
    status = 200;
    header("Cache-Control", "no-store");
    content_type = "application/json";
    body = std::move(text);
}

void HttpResponse::error(int code, const std::string& why) {
    // Headers added earlier stay; only the status, type and body are replaced.
    status = code;
    content_type = "application/json";
    body = nlohmann::json{{"error", why}}.dump();
}

void HttpResponse::header(std::string name, std::string value) {
    // Appends without looking for the same name. The server sets them in order on its response, so
    // the later of two equal names wins.
    headers.emplace_back(std::move(name), std::move(value));
}

namespace {

// -1 marks a character that is no hex digit; decode() tests for it before it combines two digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One pass from left to right, so decoded text is not decoded again: "%2541" becomes "%41", not
// "A".
std::string decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, the slash.
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            // Skips the two digits; the loop's own step then passes the percent sign.
            i += 2;
        } else {
            // A percent sign without two hex digits after it is kept as it stands, so "50%" stays
            // "50%" rather than failing the request.
            out += text[i];
        }
    }
    return out;
}

} // namespace

// The query is cut at "&" and "=" before its pieces are decoded, so an encoded "%26" or "%3D"
// stays inside its value. The path is left undecoded, and routes are matched against it in that
// form.
void split_target(const std::string& target, std::string& path,
                  std::map<std::string, std::string>& query) {
    query.clear(); // a kept-alive connection's next request must not see this one's keys
    const std::size_t mark = target.find('?');
    // Without a "?" the mark is npos, and substr takes the whole target.
    path = target.substr(0, mark);
    if (mark == std::string::npos) return;
    std::size_t at = mark + 1;
    // The last piece sets the position to size + 1, which ends the loop. For "/p?a=1" (size 6) it
    // starts at 3, the piece ends at 6, and the next position is 7.
    while (at <= target.size()) {
        std::size_t end = target.find('&', at);
        if (end == std::string::npos) end = target.size();
        const std::string pair = target.substr(at, end - at);
        // Skips the empty pieces of "/p?" and "a=1&&b=2".
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            // emplace keeps the first of two equal keys: "a=1&a=2" leaves "1". Only the first "="
            // divides, so "a=b=c" gives "b=c", and both "a" and "a=" give an empty value.
            query.emplace(decode(pair.substr(0, eq)),
                          eq == std::string::npos ? std::string() : decode(pair.substr(eq + 1)));
        }
        at = end + 1;
    }
}

bool wants_calls(const HttpRequest& req, HttpResponse& res, bool& calls) {
    calls = false;
    const std::string* value = req.param("calls");
    if (!value) return true;
    // An empty value ("?calls" or "?calls=") is refused too.
    if (*value != "0" && *value != "1") {
        res.error(400, "\"calls\" must be 0 or 1");
        return false;
    }
    calls = *value == "1";
    return true;
}

//-----------------------------------------------------------------------------
// The routes
//-----------------------------------------------------------------------------

namespace {

// 204, or 200 with the branch that a new input in playback made.
void take_input(const ParsedRequest& parsed, LiveSession& session, const Reply& reply) {
    if (!parsed.input) {
        HttpResponse res;
        res.error(400, parsed.error);
        return reply(std::move(res));
    }
    // The callback holds its own copy of the reply, since the caller's is gone once the route has
    // returned and the answer may come later.
    session.submit(*parsed.input, [reply](ControlAnswer answer) {
        HttpResponse res;
        if (answer.status != 200) {
            res.error(answer.status, answer.error);
            // Added after error(), for the two refusals that are worth trying again.
            if (answer.status == 429 || answer.status == 503) res.header("Retry-After", "1");
        } else if (answer.body.empty()) {
            res.status = 204;
        } else {
            res.json(std::move(answer.body));
        }
        reply(std::move(res));
    });
}

std::string control_json(const ControlState& c, std::uint64_t frame) {
    nlohmann::json out = {
        {"paused", c.paused}, {"speed", c.speed}, {"stepping", c.steps_left}, {"frame", frame}};
    // The break is already JSON text; parsing it nests it as a value instead of a quoted string.
    // The key is left out when there is no break.
    if (!c.break_hit.empty()) out["break"] = nlohmann::json::parse(c.break_hit);
    return out.dump();
}

} // namespace

// The handlers keep a reference to the session, which must therefore outlive the table. The server
// looks through the whole table and takes the last route that matches both path and method, so a
// later duplicate replaces an earlier one.
std::vector<Route> viewer_routes(LiveSession& session) {
    std::vector<Route> routes;
    for (const PageAsset& asset : page_assets()) {
        // The asset is captured by copy, since the loop's variable is gone when a request comes;
        // its text is fetched at each request.
        routes.push_back({"GET", asset.path, [asset](const HttpRequest&, HttpResponse& res) {
                              res.header("Cache-Control", "no-cache");
                              res.content_type = asset.content_type;
                              res.body = std::string(asset.text());
                          }});
    }
    routes.push_back({"GET", "/index.html", [](const HttpRequest&, HttpResponse& res) {
                          res.status = 302;
                          res.header("Location", "/");
                      }});
    // The latest frame is answered at once; a past one when a worker has run it again.
    Route state{"GET", "/api/state", {}};
    state.handle_async = [&session](const HttpRequest& req, Reply reply) {
        HttpResponse res;
        bool calls = false;
        // On false the 400 is already in res and only has to be sent.
        if (!wants_calls(req, res, calls)) return reply(std::move(res));
        const std::string* frame = req.param("frame");
        if (!frame) {
            res.json(session.state_text(calls));
            return reply(std::move(res));
        }
        const std::optional<std::uint64_t> n = parse_frame_number(*frame);
        if (!n) {
            res.error(400, "\"frame\" must be a frame number");
            return reply(std::move(res));
        }
        // Only the number's form was checked above. Whether the session can show that frame is for
        // state_at to say, and its status and error are passed on.
        session.state_at(*n, calls, [reply](ControlAnswer answer) {
            HttpResponse out;
            if (answer.status != 200)
                out.error(answer.status, answer.error);
            else
                out.json(std::move(answer.body));
            reply(std::move(out));
        });
    };
    routes.push_back(std::move(state));
    Route scenario{"GET", "/api/scenario", {}};
    scenario.handle_async = [&session](const HttpRequest& req, Reply reply) {
        std::optional<std::uint64_t> branch;
        if (const std::string* id = req.param("branch")) {
            branch = parse_frame_number(*id);
            // 0 parses as a number but is refused as a branch; leaving the parameter out is how to
            // ask for the current one.
            if (!branch || *branch == 0) {
                HttpResponse res;
                res.error(400, "\"branch\" must be a branch's id (see /api/branches)");
                return reply(std::move(res));
            }
        }
        session.scenario(branch, [reply](ControlAnswer answer) {
            HttpResponse res;
            if (answer.status != 200) {
                res.error(answer.status, answer.error);
                return reply(std::move(res));
            }
            // Set by hand, since json() would label the file as JSON. The attachment header makes
            // a browser save it instead of showing it.
            res.header("Cache-Control", "no-store");
            res.header("Content-Disposition",
                       "attachment; filename=\"cinderlock-session.scenario\"");
            res.content_type = "text/plain; charset=utf-8";
            res.body = std::move(answer.body);
            reply(std::move(res));
        });
    };
    routes.push_back(std::move(scenario));
    routes.push_back(
        {"GET", "/api/info", [&session](const HttpRequest&, HttpResponse& res) {
             res.json(nlohmann::json{{"vehicle_models", session.vehicle_models()}}.dump());
         }});
    routes.push_back({"GET", "/api/log", [&session](const HttpRequest&, HttpResponse& res) {
                          // Starts from 0 at each request, so the answer holds all the lines kept
                          // and leaves the streams' own position in the log alone.
                          std::uint64_t next = 0;
                          std::vector<std::string> lines;
                          session.log_since(next, lines);
                          // The lines are joined unquoted, so each must already be a JSON value;
                          // no lines give "[]".
                          std::string body = "[";
                          for (std::size_t i = 0; i < lines.size(); ++i)
                              (body += i ? "," : "") += lines[i];
                          res.json(body + "]");
                      }});
    Route key{"POST", "/api/key", {}};
    // The body is parsed within the call, because the request does not live beyond it.
    key.handle_async = [&session](const HttpRequest& req, Reply reply) {
        take_input(parse_key_request(req.body), session, reply);
    };
    routes.push_back(std::move(key));
    Route event{"POST", "/api/event", {}};
    event.handle_async = [&session](const HttpRequest& req, Reply reply) {
        take_input(parse_event_request(req.body, session.vehicle_models()), session, reply);
    };
    routes.push_back(std::move(event));
    Route branches{"GET", "/api/branches", {}};
    branches.handle_async = [&session](const HttpRequest&, Reply reply) {
        session.branches([reply](ControlAnswer answer) {
            HttpResponse res;
            res.json(std::move(answer.body));
            reply(std::move(res));
        });
    };
    routes.push_back(std::move(branches));
    // Answered once the worker has done it: a pause with the frame it stopped at
    // published, a trip with the frame gone to on show.
    Route control{"POST", "/api/control", {}};
    control.handle_async = [&session](const HttpRequest& req, Reply reply) {
        const ParsedControl parsed = parse_control_request(req.body);
        if (!parsed.request) {
            HttpResponse res;
            res.error(400, parsed.error);
            return reply(std::move(res));
        }
        // The control state is read in the callback, not at the request, so the answer shows it as
        // it is after the action. The frame is the one the answer carries, or else the count of
        // frames run.
        session.control(*parsed.request, [&session, reply](ControlAnswer answer) {
            HttpResponse res;
            if (answer.status != 200)
                res.error(answer.status, answer.error);
            else
                res.json(control_json(session.control_state(),
                                      answer.frame.value_or(session.frames_run())));
            reply(std::move(res));
        });
    };
    routes.push_back(std::move(control));
    add_history_routes(routes, session);
    return routes;
}

} // namespace serve
