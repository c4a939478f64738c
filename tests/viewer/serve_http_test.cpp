// serve_http_test.cpp: the viewer's server over real HTTP on the loopback, with
// the plug-in running in the session's worker: refused requests get their status and
// change nothing; good ones reach the world at the next frame; the queues' caps; every
// tab gets every frame, up to the stream limit; pause, step and speed; the frame's
// native calls; the trace's size; the session saved and replayed by `cinderlock-sim run`.
#include "http_client.h"
#include "serve/http_server.h"
#include "serve/live_session.h"
#include "support/temp_folder.h"
#include "world/natives.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using nlohmann::json;
using testing_http::Client;
using testing_http::FrameSocket;
using testing_http::Reply;
namespace asio = boost::asio;

// The trace file's lines, as JSON (the worker writes it out whenever it rests).
std::vector<json> trace_lines(const std::string& path, const char* field = nullptr) {
    std::vector<json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        json j = json::parse(line, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << line;
        if (!field || j.contains(field)) lines.push_back(std::move(j));
    }
    return lines;
}

// Waits until done holds (at most twenty seconds), looking every millisecond.
bool wait_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// The live session in its worker, paused at first: frames run by steps, or by the
// wall clock once resumed. Its call trace goes to a file of the test's own.
class ViewerServer : public testing::Test {
  protected:
    void SetUp() override {
        trace_path = temp.file("live.jsonl");
        session = std::make_unique<serve::LiveSession>(
            serve::SessionOptions{sim::Scenario{}, CINDERLOCK_PLUGIN_PATH, trace_path, true});
        std::string error;
        ASSERT_TRUE(session->start(error)) << error;
        server = std::make_unique<serve::ViewerServer>(*session);
        add_test_routes();
        ASSERT_TRUE(server->listen(0, error)) << error;
        port = server->port();
        server->start();
        frames(2);
    }
    void TearDown() override {
        if (session) session->stop();
        if (server) server->stop();
    }

    // Steps n frames (at most 600) and waits until they have run. The answer names the
    // frame the step started from, however many of its frames have run by then.
    void frames(int n) {
        const std::uint64_t from = state()["frame"].get<std::uint64_t>();
        const Reply res = control("{\"action\":\"step\",\"frames\":" + std::to_string(n) + "}");
        ASSERT_EQ(res.status, 200) << res.body;
        EXPECT_EQ(json::parse(res.body)["frame"], from) << res.body;
        ASSERT_EQ(rested(), from + static_cast<std::uint64_t>(n));
    }
    Reply post(const std::string& path, const std::string& body) {
        return Client(port).post(path, body);
    }
    json state(const char* path = "/api/state") {
        const Reply res = Client(port).get(path);
        EXPECT_EQ(res.status, 200);
        return res.status == 200 ? json::parse(res.body) : json();
    }
    Reply control(const std::string& body) { return post("/api/control", body); }
    void key(int code, bool down) {
        const std::string body =
            "{\"code\":" + std::to_string(code) + ",\"down\":" + (down ? "true" : "false") + "}";
        ASSERT_EQ(post("/api/key", body).status, 204);
    }

    // Frames by the wall clock; stopped by a pause.
    void start_loop() { ASSERT_EQ(control("{\"action\":\"resume\"}").status, 200); }
    // Waits until the published state satisfies done, woken by every new state.
    json wait_state(const std::function<bool(const json&)>& done) {
        json s;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const std::uint64_t seen = session->frame_number();
            s = state();
            if (done(s)) return s;
            if (std::chrono::steady_clock::now() > until) break;
            session->wait_frame(seen, std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "waited in vain; the state: " << s.dump().substr(0, 200);
        return s;
    }
    // Waits until the worker rests, paused with no step left; its frame. A pause it
    // answers then comes after its last frame is published and its trace written out.
    std::uint64_t rested() {
        wait_state([](const json& s) {
            return s["control"]["paused"] == true && s["control"]["stepping"] == 0;
        });
        EXPECT_EQ(control("{\"action\":\"pause\"}").status, 200);
        return state()["frame"].get<std::uint64_t>();
    }
    std::uint64_t pause() {
        EXPECT_EQ(control("{\"action\":\"pause\"}").status, 200);
        return rested();
    }
    // The frame on show stays while the worker answers three more requests.
    void expect_held(std::uint64_t frame) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(control("{\"action\":\"pause\"}").status, 200);
            EXPECT_EQ(state()["frame"], frame) << i;
        }
    }
    // Trace lines with the field: "key" for key messages, "event" for world events.
    std::vector<json> records(const char* field) const { return trace_lines(trace_path, field); }

    // GET /test/echo answers its query as a JSON object; GET /test/later keeps its
    // reply in held_replies for the test to answer.
    void add_test_routes() {
        server->add_route(
            {"GET", "/test/echo", [this](const serve::HttpRequest& req, serve::HttpResponse& res) {
                 ++echoes;
                 res.json(json(req.query).dump());
             }});
        serve::Route later_route{"GET", "/test/later", {}};
        later_route.handle_async = [this](const serve::HttpRequest& req, serve::Reply reply) {
            if (req.param("throw")) throw std::runtime_error("the route threw");
            if (req.param("drop")) return;
            std::lock_guard lock(later_mutex);
            held_replies.push_back(std::move(reply));
            later_thread = std::this_thread::get_id();
        };
        server->add_route(std::move(later_route));
    }
    // Waits for the n-th reply held by /test/later.
    serve::Reply held(std::size_t n) {
        EXPECT_TRUE(wait_until([&] {
            std::lock_guard lock(later_mutex);
            return held_replies.size() >= n;
        }));
        std::lock_guard lock(later_mutex);
        return held_replies.size() >= n ? held_replies[n - 1]
                                        : serve::Reply([](serve::HttpResponse) {});
    }

    std::atomic<int> echoes = 0;
    std::mutex later_mutex;
    std::vector<serve::Reply> held_replies;
    std::thread::id later_thread;
    testing_support::TempFolder temp; // removed after the session has stopped
    std::string trace_path;
    std::unique_ptr<serve::LiveSession> session;
    std::unique_ptr<serve::ViewerServer> server;
    int port = 0;
};

void expect_secure(const Reply& res, const std::string& what) {
    EXPECT_EQ(res.header("x-frame-options"), "DENY") << what;
    EXPECT_NE(res.header("content-security-policy").find("frame-ancestors 'none'"),
              std::string::npos)
        << what;
    EXPECT_NE(res.header("content-security-policy").find("default-src 'self'"), std::string::npos)
        << what;
    EXPECT_EQ(res.header("x-content-type-options"), "nosniff") << what;
}

//-----------------------------------------------------------------------------
// Refused: 4xx, and the world goes on as if nothing was sent
//-----------------------------------------------------------------------------

// A request by hand: "PORT" in it becomes the server's port.
std::string by_hand(std::string text, int port) {
    for (std::size_t at; (at = text.find("PORT")) != std::string::npos;)
        text.replace(at, 4, std::to_string(port));
    return text;
}

std::string chunked(std::size_t chunks, std::size_t size) {
    std::string out;
    char head[32];
    std::snprintf(head, sizeof head, "%zx\r\n", size);
    for (std::size_t i = 0; i < chunks; ++i) out += head + std::string(size, 'a') + "\r\n";
    return out + "0\r\n\r\n";
}

TEST_F(ViewerServer, RefusedRequestsGetTheirStatusAndChangeNothing) {
    struct Case {
        std::string request; // as sent, PORT for the port
        int status;
        const char* header = ""; // a header the answer must carry
    };
    const std::string key = "{\"code\":97,\"down\":true}";
    const auto post_as = [&](const std::string& path, const std::string& type,
                             const std::string& body) {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const auto host = [&](const std::string& name) {
        return "POST /api/key HTTP/1.1\r\nHost: " + name +
               "\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(key.size()) + "\r\n\r\n" + key;
    };
    const Case cases[] = {
        // Bodies the routes refuse (the reasons are pinned by the parsing tests).
        {post_as("/api/key", "application/json", "{\"code\":97,\"down\":"), 400},
        {post_as("/api/key", "application/json", "{\"code\":255,\"down\":true}"), 400},
        {post_as("/api/event", "application/json", "{\"event\":\"explode\"}"), 400},
        {post_as("/api/event", "application/json",
                 "{\"event\":\"enter-vehicle\",\"model\":\"nothing\"}"),
         400},
        {post_as("/api/control", "application/json", "{\"action\":\"halt\"}"), 400},
        {post_as("/api/control", "application/json", "{\"action\":\"step\",\"frames\":601}"), 400},
        {post_as("/api/control", "application/json", "{\"action\":\"step\",\"frames\":5}"),
         409}, // steps are for a paused run
        {"GET /api/state?calls=yes HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n", 400},
        // Paths and methods.
        {post_as("/api/events", "application/json", "{\"event\":\"kill\"}"), 404},
        {"GET /api/key HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n", 405, "allow: POST"},
        {"DELETE /api/state HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n", 405, "allow: GET"},
        {post_as("/api/frames", "application/json", key), 405, "allow: GET"},
        // Media types: exactly application/json.
        {post_as("/api/key", "application/x-www-form-urlencoded", "code=97&down=true"), 415},
        {post_as("/api/key", "text/plain", key), 415},
        {post_as("/api/key", "application/jsonx", key), 415},
        {post_as("/api/key", "application/json; boundary=x", key), 415},
        {post_as("/api/control", "text/plain", "{\"action\":\"pause\"}"), 415},
        // Hosts: a loopback name with this server's port, nothing else.
        {host("viewer.attacker.test:PORT"), 403},
        {host("127.0.0.1:PORT@evil.example"), 403},
        {host("evil.example@127.0.0.1:PORT"), 403},
        {host("127.0.0.1:1"), 403},
        {host("127.0.0.1"), 403},
        {host("127.0.0.2:PORT"), 403},
        {"GET / HTTP/1.1\r\nHost: attacker.test:PORT\r\n\r\n", 403},
        // Lengths: none, too long by header, too long in chunks.
        {"POST /api/key HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/json\r\n"
         "\r\n" +
             key,
         411},
        {"POST /api/key HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/json\r\n"
         "Content-Length: 67108864\r\n\r\n",
         413},
        {post_as("/api/key", "application/json",
                 "{\"code\":97,\"down\":true,\"x\":\"" + std::string(5000, 'a') + "\"}"),
         413},
        {"POST /api/key HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
             chunked(64, 4096),
         413},
        // Headers that must come once, even when each copy would pass.
        {"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nHost: 127.0.0.1:PORT\r\n\r\n", 400},
        {"POST /api/key HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: http://127.0.0.1:PORT\r\n"
         "Origin: http://127.0.0.1:PORT\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(key.size()) + "\r\n\r\n" + key,
         400},
        {"POST /api/key HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/json\r\n"
         "Content-Type: application/json\r\nContent-Length: " +
             std::to_string(key.size()) + "\r\n\r\n" + key,
         400},
        // Malformed chunks: a size that is not hexadecimal, a chunk longer than its
        // size, no line end after a chunk.
        {"POST /api/key HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: chunked\r\n\r\nzz\r\n" +
             key + "\r\n0\r\n\r\n",
         400},
        {"POST /api/key HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: chunked\r\n\r\n5\r\n" +
             key + "\r\n0\r\n\r\n",
         400},
        {"POST /api/key HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: chunked\r\n\r\n17\r\n" +
             key + "0\r\n\r\n",
         400},
    };
    const json before = state()["player"];
    start_loop(); // steps are refused while the frames run
    const serve::ControlState control_before = session->control_state();
    for (const Case& c : cases) {
        const std::string request = by_hand(c.request, port);
        const std::string what = request.substr(0, request.find('\r'));
        const Reply res = Client(port).raw(request);
        EXPECT_EQ(res.status, c.status) << what;
        EXPECT_TRUE(json::parse(res.body, nullptr, false).contains("error")) << what << res.body;
        expect_secure(res, what);
        if (*c.header) {
            const std::string h = c.header;
            EXPECT_EQ(res.header(h.substr(0, h.find(':'))), h.substr(h.find(':') + 2)) << what;
        }
    }
    const serve::ControlState after = session->control_state();
    EXPECT_EQ(after.paused, control_before.paused);
    EXPECT_EQ(after.steps_left, control_before.steps_left);
    EXPECT_EQ(after.speed, control_before.speed);
    EXPECT_EQ(after.break_hit, control_before.break_hit);
    pause();
    frames(3);
    EXPECT_EQ(records("key").size(), 0u);
    EXPECT_EQ(records("event").size(), 0u);
    EXPECT_EQ(state()["player"], before);
}

// What is taken: any case of a loopback name, a charset, a chunked body in the limit.
TEST_F(ViewerServer, TakesLoopbackNamesInAnyCaseAndJsonWithACharset) {
    const std::string key = "{\"code\":97,\"down\":true}";
    const std::string chunked_key = "POST /api/key HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
                                    "Content-Type: application/json\r\nTransfer-Encoding: "
                                    "chunked\r\n\r\n17\r\n" +
                                    key + "\r\n0\r\n\r\n";
    Client client(port);
    for (const char* host : {"LOCALHOST:PORT", "localhost:PORT", "127.0.0.1:PORT", "[::1]:PORT"}) {
        const Reply res = client.request("GET", "/api/info", "", {{"Host", by_hand(host, port)}});
        EXPECT_EQ(res.status, 200) << host;
        expect_secure(res, host);
    }
    EXPECT_EQ(
        client
            .request("POST", "/api/key", key, {{"Content-Type", "Application/JSON; charset=UTF-8"}})
            .status,
        204);
    EXPECT_EQ(client.raw(by_hand(chunked_key, port)).status, 204);
    frames(1);
    EXPECT_EQ(records("key").size(), 2u);
}

// The timeline's buckets pass through: three taps in three frames are one mark in
// one bucket, each one in three; a count out of 1 to 10000 is refused with why.
TEST_F(ViewerServer, TheTimelineMergesIntoTheBucketsAsked) {
    for (int i = 0; i < 3; ++i) {
        key(0x62, true);
        frames(1);
        key(0x62, false);
        frames(1);
    }
    const json all = state("/api/timeline")["marks"];
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(state("/api/timeline?buckets=3")["marks"], all);
    json one = all[0];
    one["more"] = 2;
    one["last"] = all[2]["frame"];
    EXPECT_EQ(state("/api/timeline?buckets=1")["marks"], json::array({one}));
    const std::string before_first = std::to_string(all[0]["frame"].get<std::uint64_t>() - 1);
    EXPECT_EQ(state(("/api/timeline?since=" + before_first + "&buckets=10000").c_str())["marks"],
              all);
    EXPECT_EQ(state(("/api/timeline?buckets=1&since=" + all[1]["frame"].dump()).c_str())["marks"],
              json::array({all[2]}));
    for (const char* bad : {"0", "10001", "-1", "", "wide", "1e3", "99999999999999"}) {
        const Reply res = Client(port).get(std::string("/api/timeline?buckets=") + bad);
        EXPECT_EQ(res.status, 400) << bad;
        EXPECT_EQ(res.body, R"({"error":"\"buckets\" must be 1 to 10000"})") << bad;
    }
}

// The message names the port and the next step.
TEST_F(ViewerServer, ASecondServerCannotShareItsPort) {
    serve::ViewerServer other(*session);
    std::string error;
    EXPECT_FALSE(other.listen(port, error));
    EXPECT_EQ(error, "port " + std::to_string(port) +
                         " is in use: pick another with --port N, or --port 0 for a free one");
}

//-----------------------------------------------------------------------------
// Pages of other sites: the API refuses them; scripts and the page itself pass
//-----------------------------------------------------------------------------

// Every Sec-Fetch-Site against every Origin, for a read and for an input: refused
// when either says another site, served when neither does; what is refused is not
// applied. The page itself is no API request, so a link from anywhere opens it.
TEST_F(ViewerServer, TheApiRefusesPagesOfOtherSites) {
    struct Header {
        const char* value; // nullptr: not sent
        bool foreign;
    };
    const Header sites[] = {{nullptr, false},    {"same-origin", false}, {"none", false},
                            {"same-site", true}, {"cross-site", true},   {"Cross-Site", true}};
    const Header origins[] = {
        {nullptr, false},
        {"http://127.0.0.1:PORT", false},
        {"http://LocalHost:PORT", false},
        {"http://[::1]:PORT", false},
        {"http://evil.example", true},
        {"null", true},
        {"", true},
        {"http://127.0.0.1:1", true},
        {"https://127.0.0.1:PORT", true},
        {"http://127.0.0.1:PORT.evil.example", true},
        {"http://127.0.0.1:PORT/", true},
    };
    const std::string key = "{\"code\":97,\"down\":true}";
    int taken = 0;
    for (const Header& site : sites) {
        for (const Header& origin : origins) {
            std::string headers = "Host: 127.0.0.1:PORT\r\n";
            if (site.value) headers += std::string("Sec-Fetch-Site: ") + site.value + "\r\n";
            if (origin.value) headers += std::string("Origin: ") + origin.value + "\r\n";
            const std::string what = std::string(site.value ? site.value : "-") + " / " +
                                     (origin.value ? origin.value : "-");
            const bool refused = site.foreign || origin.foreign;
            const Reply read =
                Client(port).raw(by_hand("GET /api/state HTTP/1.1\r\n" + headers + "\r\n", port));
            EXPECT_EQ(read.status, refused ? 403 : 200) << "GET " << what;
            expect_secure(read, what);
            const Reply input =
                Client(port).raw(by_hand("POST /api/key HTTP/1.1\r\n" + headers +
                                             "Content-Type: application/json\r\nContent-Length: " +
                                             std::to_string(key.size()) + "\r\n\r\n" + key,
                                         port));
            EXPECT_EQ(input.status, refused ? 403 : 204) << "POST " << what;
            taken += input.status == 204 ? 1 : 0;
        }
    }
    EXPECT_EQ(taken, 12); // three sites by four origins
    frames(1);
    EXPECT_EQ(records("key").size(), 12u);
    EXPECT_EQ(Client(port)
                  .raw(by_hand("GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nSec-Fetch-Site: "
                               "cross-site\r\n\r\n",
                               port))
                  .status,
              200);
}

//-----------------------------------------------------------------------------
// One connection, many requests: each answered for itself
//-----------------------------------------------------------------------------

TEST_F(ViewerServer, EachRequestOnAKeptAliveConnectionIsAnsweredForItsOwnQuery) {
    Client client(port);
    EXPECT_EQ(client.get("/test/echo?frame=3").body, R"({"frame":"3"})");
    EXPECT_EQ(client.get("/test/echo?frame=5").body, R"({"frame":"5"})");
    EXPECT_EQ(client.get("/test/echo").body, "{}");
    EXPECT_EQ(client.get("/test/echo?calls=0").body, R"({"calls":"0"})");

    frames(8); // ten in all
    const auto frame_of = [&](const char* target) {
        const Reply res = client.get(target);
        EXPECT_EQ(res.status, 200) << target;
        return res.status == 200 ? json::parse(res.body) : json();
    };
    EXPECT_EQ(frame_of("/api/state?frame=3")["frame"], 3);
    EXPECT_EQ(frame_of("/api/state?frame=5")["frame"], 5);
    EXPECT_EQ(frame_of("/api/state")["frame"], 10);
    EXPECT_TRUE(frame_of("/api/state?calls=1").contains("calls"));
    EXPECT_FALSE(frame_of("/api/state?calls=0").contains("calls"));
    EXPECT_FALSE(frame_of("/api/state").contains("calls"));
}

//-----------------------------------------------------------------------------
// Routes that answer later
//-----------------------------------------------------------------------------

// The route runs on the server's thread and is answered from another; the
// connection reads its next request only then, so the answers keep their order.
TEST_F(ViewerServer, ARouteAnswersLaterFromAnyThread) {
    Client client(port);
    asio::write(
        client.socket(),
        asio::buffer(by_hand("GET /test/later HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n"
                             "GET /test/echo?next=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n",
                             port)));
    const serve::Reply reply = held(1);
    // Work posted to the server's context runs on the route's thread.
    std::promise<std::thread::id> io_thread;
    asio::post(server->context(), [&] { io_thread.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(io_thread.get_future().get(), later_thread);
    // Another connection is served meanwhile; the waiting one has read nothing more.
    EXPECT_EQ(Client(port).get("/test/echo?other=1").body, R"({"other":"1"})");
    EXPECT_EQ(echoes.load(), 1);

    std::thread([&] {
        serve::HttpResponse out;
        out.json(R"({"later":true})");
        reply(out);
        out.json(R"({"twice":true})"); // a second answer is dropped
        reply(out);
    }).join();
    const Reply first = client.read();
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"later":true})");
    expect_secure(first, "later");
    EXPECT_EQ(client.read().body, R"({"next":"1"})");
    EXPECT_EQ(client.get("/test/echo?last=1").body, R"({"last":"1"})");

    // A reply dropped unanswered, or a route that throws: 500, and the connection goes on.
    EXPECT_EQ(client.get("/test/later?drop=1").status, 500);
    EXPECT_EQ(client.get("/test/later?throw=1").status, 500);
    EXPECT_EQ(client.get("/test/echo?after=1").body, R"({"after":"1"})");
}

// An answer after the connection or the server is gone does nothing.
TEST_F(ViewerServer, AnAnswerAfterTheStopIsDropped) {
    Client client(port);
    asio::write(
        client.socket(),
        asio::buffer(by_hand("GET /test/later HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n", port)));
    const serve::Reply reply = held(1);
    server->stop();
    EXPECT_EQ(client.read().status, 0); // closed unanswered
    serve::HttpResponse out;
    out.json("{}");
    reply(out);
    server.reset();
    reply(out);
}

//-----------------------------------------------------------------------------
// Descriptors: the connections fit the limit, and a fresh client always gets in
//-----------------------------------------------------------------------------

TEST(ConnectionCaps, LeaveRoomForStreamsAndTheRest) {
    const struct {
        std::uint64_t limit;
        int plain, streams;
    } cases[] = {{20000, 512, 256}, {1056, 512, 256}, {1024, 512, 256}, {800, 512, 256},
                 {512, 320, 160},   {256, 150, 74},   {64, 22, 10},     {16, 1, 1}};
    for (const auto& c : cases) {
        const serve::ConnectionCaps caps = serve::connection_caps(c.limit);
        EXPECT_EQ(caps.plain, c.plain) << c.limit;
        EXPECT_EQ(caps.streams, c.streams) << c.limit;
    }
}

TEST(ConnectionCaps, PlainConnectionsLeaveRoomForTheSessionAndTheStreams) {
    const struct {
        std::uint64_t limit;
        std::size_t held; // by the session's workers
        int streams, plain;
    } cases[] = {
        {256, 0, 0, 150},       {256, 65, 0, 150},    {256, 65, 74, 85},     {256, 134, 74, 16},
        {256, 200, 74, 1},      {512, 134, 160, 186}, {1024, 134, 256, 512}, {800, 134, 256, 378},
        {20000, 134, 256, 512}, {16, 0, 0, 1},
    };
    for (const auto& c : cases) {
        const serve::ConnectionCaps caps = serve::connection_caps(c.limit);
        EXPECT_EQ(serve::plain_cap(c.limit, caps, c.held, c.streams), c.plain)
            << c.limit << " descriptors, " << c.held << " held, " << c.streams << " streams";
    }
}

// Whether the server has closed each of the sockets [from, to).
int closed_by_server(const std::vector<std::unique_ptr<asio::ip::tcp::socket>>& sockets, int from,
                     int to) {
    int n = 0;
    for (int i = from; i < to; ++i) {
        pollfd p{sockets[static_cast<std::size_t>(i)]->native_handle(), POLLIN, 0};
        n += poll(&p, 1, 0) == 1 ? 1 : 0;
    }
    return n;
}

// Waits until the server has closed `count` of the sockets [from, to): the closes
// are made before the next answer, their ends may still be on the way.
int wait_closed(const std::vector<std::unique_ptr<asio::ip::tcp::socket>>& sockets, int from,
                int to, int count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (closed_by_server(sockets, from, to) < count && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return closed_by_server(sockets, from, to);
}

void connect_idle(asio::io_context& ioc, int port, int n,
                  std::vector<std::unique_ptr<asio::ip::tcp::socket>>& out) {
    for (int i = 0; i < n; ++i) {
        out.push_back(std::make_unique<asio::ip::tcp::socket>(ioc));
        out.back()->connect(
            {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    }
}

// The session's workers' sockets (given here by hand, on a limit of 256 made for the
// caps alone) count at each accept: 100 held leave 124 plain connections, so of 130
// idle ones and a fresh client, the 7 idle the longest are closed; 60 held leave the
// static cap of 150.
TEST(Descriptors, TheSessionsSocketsAreCountedAtEachAccept) {
    serve::raise_descriptor_limit();
    serve::LiveSession session({sim::Scenario{}, CINDERLOCK_PLUGIN_PATH, "", true});
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;
    std::atomic<std::size_t> held{100};
    serve::ViewerServer server(session, {[&held] { return held.load(); }, 256});
    ASSERT_TRUE(server.listen(0, error)) << error;
    ASSERT_EQ(server.caps().plain, 150);
    server.start();
    const int port = server.port();

    asio::io_context ioc;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> idle;
    connect_idle(ioc, port, 130, idle);
    Client fresh(port);
    EXPECT_EQ(fresh.get("/api/state").status, 200);
    EXPECT_EQ(wait_closed(idle, 0, 7, 7), 7);
    EXPECT_EQ(closed_by_server(idle, 7, 130), 0);

    // 123 idle and the fresh one (idle now too) stand; 30 more and another fresh
    // client make 155 against 150: the 5 idle the longest after those closed go.
    held = 60;
    connect_idle(ioc, port, 30, idle);
    EXPECT_EQ(Client(port).get("/api/info").status, 200);
    EXPECT_EQ(wait_closed(idle, 7, 12, 5), 5);
    EXPECT_EQ(closed_by_server(idle, 12, 160), 0);
    server.stop();
    session.stop();
}

// A session and its server in a child process whose descriptor limit (soft and hard)
// is set before either starts. The session runs at full speed, with a checkpoint
// every 100 frames (and 15 ms), until it holds the 64 checkpoints kept and a second
// has gone by, then pauses; the server serves until this side closes the pipe, and
// the child then stops both and ends with 0.
class SessionChild {
  public:
    explicit SessionChild(rlim_t descriptors) {
        int up[2], down[2];
        if (pipe(up) != 0) return;
        if (pipe(down) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            for (int fd = 3; fd < 4096; ++fd)
                if (fd != up[1] && fd != down[0]) close(fd);
            const rlimit limit{descriptors, descriptors};
            setrlimit(RLIMIT_NOFILE, &limit);
            _exit(serve_in_child(up[1], down[0]));
        }
        close(up[1]);
        close(down[0]);
        up_ = up[0];
        down_ = down[1];
        // "PORT CHECKPOINTS": 0 when the session or the server could not start.
        std::string said;
        char c;
        while (said.find('\n') == std::string::npos && read(up_, &c, 1) == 1) said += c;
        std::istringstream(said) >> port_ >> checkpoints_;
    }
    ~SessionChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (up_ >= 0) close(up_);
        if (down_ >= 0) close(down_);
    }
    SessionChild(const SessionChild&) = delete;
    SessionChild& operator=(const SessionChild&) = delete;

    int port() const { return port_; }
    std::size_t checkpoints() const { return checkpoints_; }
    // Asks it to stop and waits (at most 30 s): its wait status, or -1.
    int stop() {
        close(down_);
        down_ = -1;
        int status = -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waitpid(pid_, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until) {
            pollfd p{up_, POLLIN, 0};
            poll(&p, 1, 10); // its end of the pipe closes as it ends
        }
        if (!WIFEXITED(status) && !WIFSIGNALED(status)) return -1;
        pid_ = 0;
        return status;
    }

  private:
    static int serve_in_child(int up, int down) {
        serve::SessionOptions options{sim::Scenario{}, CINDERLOCK_PLUGIN_PATH, "", true};
        options.checkpoint_frames = 100;
        options.checkpoint_ms = 15;
        serve::LiveSession session(std::move(options));
        std::string error;
        const auto tell = [up](const std::string& line) {
            return write(up, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        };
        if (!session.start(error)) {
            tell("0 0\n");
            return 1;
        }
        serve::ControlRequest r;
        r.action = serve::ControlRequest::Speed;
        r.factor = 0;
        session.control(r);
        r.action = serve::ControlRequest::Resume;
        session.control(r);
        const auto began = std::chrono::steady_clock::now();
        const auto until = began + std::chrono::seconds(60);
        std::uint64_t seen = 0;
        while ((session.checkpoints() < serve::MaxCheckpoints ||
                std::chrono::steady_clock::now() - began < std::chrono::seconds(1)) &&
               std::chrono::steady_clock::now() < until && !session.over())
            seen = session.wait_frame(seen, std::chrono::milliseconds(100));
        r.action = serve::ControlRequest::Pause;
        session.control(r);
        serve::ViewerServer server(session);
        if (!server.listen(0, error)) {
            tell("0 0\n");
            return 1;
        }
        server.start();
        tell(std::to_string(server.port()) + ' ' + std::to_string(session.checkpoints()) + '\n');
        char c;
        while (read(down, &c, 1) > 0) {}
        server.stop();
        session.stop();
        return 0;
    }

    pid_t pid_ = -1;
    int up_ = -1, down_ = -1;
    int port_ = 0;
    std::size_t checkpoints_ = 0;
};

// An /api/frames stream held open: its answer's header read.
std::unique_ptr<asio::ip::tcp::socket> open_stream(asio::io_context& ioc, int port, int& status) {
    auto s = std::make_unique<asio::ip::tcp::socket>(ioc);
    s->connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    const std::string request =
        "GET /api/frames HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    asio::write(*s, asio::buffer(request));
    asio::streambuf head;
    boost::system::error_code ec;
    asio::read_until(*s, head, "\r\n\r\n", ec);
    std::istream in(&head);
    std::string version;
    status = 0;
    in >> version >> status;
    return s;
}

// A fresh /api/state, given 5 s for its answer to start (a server that failed would
// keep it until idle connections time out, 30 s): its status (0: none) and how long
// it took.
std::pair<int, std::chrono::milliseconds> fresh_state(int port) {
    const auto asked = std::chrono::steady_clock::now();
    Client fresh(port);
    const std::string request =
        "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    asio::write(fresh.socket(), asio::buffer(request));
    pollfd p{fresh.socket().native_handle(), POLLIN, 0};
    const int status = poll(&p, 1, 5000) == 1 ? fresh.read().status : 0;
    return {status, std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - asked)};
}

// With 256 descriptors, a session that ran a second at full speed and holds its 64
// checkpoints: 300 idle connections leave a fresh client answered within a second,
// the 151 idle the longest closed (the cap is 150) and the newest 149 open beside
// it; then 74 streams (the streams' cap) and 160 idle connections leave a fresh
// client answered within a second too. A child process, since the clients need more
// descriptors than the server may have.
TEST(Descriptors, AFreshClientIsAnsweredBesideCheckpointsStreamsAndIdleConnections) {
    serve::raise_descriptor_limit(); // the clients' side
    SessionChild server(256);
    const int port = server.port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(server.checkpoints(), serve::MaxCheckpoints);

    asio::io_context ioc;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> idle;
    connect_idle(ioc, port, 300, idle);
    auto [status, took] = fresh_state(port);
    EXPECT_EQ(status, 200);
    EXPECT_LT(took, std::chrono::seconds(1)) << took.count() << " ms";
    EXPECT_EQ(wait_closed(idle, 0, 151, 151), 151);
    EXPECT_EQ(closed_by_server(idle, 151, 300), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Client(port).get("/api/info").status, 200) << i;
    idle.clear();

    std::vector<std::unique_ptr<asio::ip::tcp::socket>> streams;
    for (int i = 0; i < serve::connection_caps(256).streams; ++i) {
        int stream_status = 0;
        streams.push_back(open_stream(ioc, port, stream_status));
        ASSERT_EQ(stream_status, 200) << "stream " << i;
    }
    connect_idle(ioc, port, 160, idle);
    std::tie(status, took) = fresh_state(port);
    EXPECT_EQ(status, 200);
    EXPECT_LT(took, std::chrono::seconds(1)) << took.count() << " ms";

    const int ended = server.stop();
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
}

//-----------------------------------------------------------------------------
// Queues: capped, and kept across pause and resume
//-----------------------------------------------------------------------------

// The one process this one forked: the session's first worker.
pid_t first_worker() {
    std::ifstream in("/proc/self/task/" + std::to_string(::getpid()) + "/children");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// A worker stopped by SIGSTOP takes no message and runs no frame: requests sent
// meanwhile reach it together, as they would behind a slow frame.
class HeldWorker {
  public:
    explicit HeldWorker(pid_t pid) : pid_(pid) {
        EXPECT_GT(pid_, 0);
        if (pid_ <= 0) return;
        ::kill(pid_, SIGSTOP);
        EXPECT_TRUE(wait_until([&] { return process_state() == 'T'; })) << process_state();
    }
    ~HeldWorker() { release(); }
    void release() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

  private:
    char process_state() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t name_end = stat.rfind(')');
        return name_end + 2 < stat.size() ? stat[name_end + 2] : '?';
    }
    pid_t pid_;
};

// Asks the session without waiting for the answer.
std::future<serve::ControlAnswer> ask(serve::LiveSession& session,
                                      serve::ControlRequest::Action action, int frames = 0) {
    auto answer = std::make_shared<std::promise<serve::ControlAnswer>>();
    serve::ControlRequest r;
    r.action = action;
    r.frames = frames;
    session.control(r, [answer](serve::ControlAnswer a) { answer->set_value(std::move(a)); });
    return answer->get_future();
}

TEST_F(ViewerServer, InputsAndStepsWaitUpToTheirCapsThroughPauseAndResume) {
    ASSERT_EQ(control("{\"action\":\"pause\"}").status, 200);
    Client client(port);
    for (std::size_t i = 0; i < serve::MaxInputs; ++i)
        ASSERT_EQ(client.post("/api/event", "{\"event\":\"wanted\",\"level\":1}").status, 204) << i;
    const Reply full = client.post("/api/event", "{\"event\":\"wanted\",\"level\":2}");
    EXPECT_EQ(full.status, 429);
    EXPECT_EQ(full.header("retry-after"), "1");

    // The worker runs steps at once: held, it finds the second step on top of 600.
    const std::uint64_t held = state()["frame"].get<std::uint64_t>();
    {
        HeldWorker worker(first_worker());
        using A = serve::ControlRequest;
        auto step = ask(*session, A::Step, 600), more = ask(*session, A::Step, 1),
             resume = ask(*session, A::Resume), pause = ask(*session, A::Pause);
        // The session's thread writes one message after the other, each as the one
        // before is written: a trip through it per message, and all four are sent.
        for (int i = 0; i < 4; ++i) session->history_bytes();
        EXPECT_EQ(client.post("/api/event", "{\"event\":\"kill\"}").status, 429);
        worker.release();
        EXPECT_EQ(step.get().status, 200);
        const serve::ControlAnswer refused = more.get();
        EXPECT_EQ(refused.status, 409);
        EXPECT_EQ(refused.error, "at most 600 frames of steps wait (600 do now)");
        EXPECT_EQ(resume.get().status, 200);
        EXPECT_EQ(pause.get().status, 200);
    }
    // The steps ran through the resume and the pause: not a frame more or less.
    EXPECT_EQ(rested(), held + 600);

    // One frame took every input that waited, and the queue is open again.
    const std::vector<json> applied = records("event");
    ASSERT_EQ(applied.size(), serve::MaxInputs);
    EXPECT_EQ(applied.front()["frame"], applied.back()["frame"]);
    EXPECT_EQ(state()["player"]["wanted_level"], 1);
    EXPECT_EQ(client.post("/api/event", "{\"event\":\"kill\"}").status, 204);
}

//-----------------------------------------------------------------------------
// Taken: applied at the next frame
//-----------------------------------------------------------------------------

TEST_F(ViewerServer, ATapQuickerThanAFrameIsHeldForOneFrame) {
    ASSERT_EQ(post("/api/key", "{\"code\":97,\"down\":true}").status, 204);
    ASSERT_EQ(post("/api/key", "{\"code\":97,\"down\":false}").status, 204);
    frames(2);
    const std::vector<json> keys = records("key");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]["key"], 0x61);
    EXPECT_EQ(keys[0]["is_up_now"], 0);
    EXPECT_EQ(keys[1]["is_up_now"], 1);
    EXPECT_EQ(keys[1]["frame"], keys[0]["frame"].get<std::uint64_t>() + 1);
}

TEST_F(ViewerServer, WorldEventsReachTheWorldAtTheNextFrame) {
    ASSERT_EQ(post("/api/event", "{\"event\":\"kill\"}").status, 204);
    EXPECT_FALSE(state()["player"]["dead"]);
    frames(1);
    EXPECT_TRUE(state()["player"]["dead"]);

    ASSERT_EQ(post("/api/event", "{\"event\":\"enter-vehicle\",\"model\":\"POLMAV\"}").status, 204);
    frames(1);
    EXPECT_EQ(state()["player"]["vehicle"]["model"], "POLMAV");
}

TEST_F(ViewerServer, RelativeEventsResolveAgainstTheWorldOfTheMoment) {
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(post("/api/event", "{\"event\":\"wanted\"}").status, 204);
        frames(1);
    }
    EXPECT_EQ(state()["player"]["wanted_level"], serve::MaxWantedLevel);

    // A quarter turn counter-clockwise from facing +y faces -x.
    ASSERT_EQ(post("/api/event", "{\"event\":\"turn\",\"degrees\":90}").status, 204);
    frames(1);
    ASSERT_EQ(post("/api/event", "{\"event\":\"move\",\"ahead\":10}").status, 204);
    frames(1);
    const json at = state()["player"]["position"];
    EXPECT_NEAR(at[0].get<double>(), -10.0, 1e-3);
    EXPECT_NEAR(at[1].get<double>(), 0.0, 1e-3);
}

//-----------------------------------------------------------------------------
// Out: the page and the frames
//-----------------------------------------------------------------------------

TEST_F(ViewerServer, ServesThePageBuiltIntoTheProgram) {
    Client client(port);
    for (const char* path : {"/", "/viewer.js", "/viewer.css"}) {
        const Reply res = client.get(path);
        EXPECT_EQ(res.status, 200) << path;
        EXPECT_FALSE(res.body.empty()) << path;
        expect_secure(res, path);
    }
    EXPECT_NE(client.get("/").body.find("/viewer.js"), std::string::npos);
    const json info = json::parse(client.get("/api/info").body);
    EXPECT_NE(std::find(info["vehicle_models"].begin(), info["vehicle_models"].end(), "FIRETRUK"),
              info["vehicle_models"].end());
}

// The log kept, as the page reads it when it opens: the player character appearing first.
TEST_F(ViewerServer, TheLogKeptIsServedWhole) {
    const json log = json::parse(Client(port).get("/api/log").body);
    ASSERT_TRUE(log.is_array());
    ASSERT_FALSE(log.empty());
    const json appears = {{"kind", "world"},
                          {"tick", 10000000},
                          {"text", "player character 1 player_zero at (0.0, 0.0, 0.0)"}};
    EXPECT_EQ(log[0], appears);
    ASSERT_EQ(post("/api/event", "{\"event\":\"kill\"}").status, 204);
    frames(1);
    const json after = json::parse(Client(port).get("/api/log").body);
    ASSERT_EQ(after.size(), log.size() + 2);
    EXPECT_EQ(after[log.size()]["text"], "kill");
    EXPECT_EQ(after[log.size() + 1]["text"], "player killed");
}

// Tabs over WebSockets and over server-sent events: each starts with the latest
// frame and the whole log, then gets every frame, with the calls when it asks.
TEST_F(ViewerServer, EveryTabGetsEveryFrameAndTheWholeLog) {
    FrameSocket tab1(port), tab2(port), calls(port, "/api/frames?calls=1");
    ASSERT_FALSE(tab1.error()) << tab1.error().message();
    expect_secure(
        Reply{101,
              "",
              {{"x-frame-options", std::string(tab1.response()["X-Frame-Options"])},
               {"content-security-policy", std::string(tab1.response()["Content-Security-Policy"])},
               {"x-content-type-options", std::string(tab1.response()["X-Content-Type-Options"])}}},
        "websocket");
    ASSERT_TRUE(wait_until([&] { return server->streams() == 3; }));

    // One frame per step: a step of several is shown only every 16 ms.
    const std::uint64_t first = state()["frame"].get<std::uint64_t>();
    for (int i = 0; i < 5; ++i) frames(1);
    for (FrameSocket* tab : {&tab1, &tab2, &calls}) {
        std::vector<std::uint64_t> seen;
        bool log = false;
        while (seen.empty() || seen.back() < first + 5) {
            const json m = json::parse(tab->next());
            if (m.contains("log")) {
                // The first line of the log: the player character appearing.
                if (!log) {
                    EXPECT_EQ(m["log"][0]["text"],
                              "player character 1 player_zero at (0.0, 0.0, 0.0)");
                }
                log = true;
                continue;
            }
            ASSERT_TRUE(m.contains("frame")) << m.dump().substr(0, 100);
            EXPECT_EQ(m["frame"].contains("calls"), tab == &calls);
            // A frame comes again when only the control changed (a step asked, a pause).
            const auto frame = m["frame"]["frame"].get<std::uint64_t>();
            if (seen.empty() || seen.back() != frame) seen.push_back(frame);
        }
        EXPECT_TRUE(log);
        const std::vector<std::uint64_t> every = {first,     first + 1, first + 2,
                                                  first + 3, first + 4, first + 5};
        EXPECT_EQ(seen, every);
    }
}

TEST_F(ViewerServer, ServerSentEventsCarryTheSameFrames) {
    Client tab(port);
    asio::write(tab.socket(),
                asio::buffer(by_hand(
                    "GET /api/frames?calls=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n", port)));
    frames(1);
    std::string got;
    boost::beast::error_code ec;
    char chunk[4096];
    while (!ec && (got.find("event: log\ndata: [{") == std::string::npos ||
                   got.find("\"calls\":") == std::string::npos))
        got.append(chunk, tab.socket().read_some(asio::buffer(chunk), ec));
    EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got.substr(0, 200);
    EXPECT_NE(got.find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_NE(got.find("X-Frame-Options: DENY"), std::string::npos);
    EXPECT_NE(got.find("event: frame\ndata: {"), std::string::npos);
}

// A WebSocket's opening request by hand, from a page of the origin given.
std::string upgrade(const std::string& origin) {
    return "GET /api/frames HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nUpgrade: websocket\r\n"
           "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\nOrigin: " +
           origin + "\r\n\r\n";
}

// Beyond the limit a stream is refused at once with Retry-After; a slot that frees
// is taken again. A page of another origin cannot open one.
TEST_F(ViewerServer, StreamsBeyondTheLimitWaitForAFreeSlot) {
    std::vector<std::unique_ptr<FrameSocket>> tabs;
    for (int i = 0; i < serve::MaxStreams; ++i) {
        tabs.push_back(std::make_unique<FrameSocket>(port));
        ASSERT_FALSE(tabs.back()->error()) << i << ": " << tabs.back()->error().message();
    }
    ASSERT_TRUE(wait_until([&] { return server->streams() == serve::MaxStreams; }));
    const Reply refused = Client(port).raw(by_hand(upgrade("http://127.0.0.1:PORT"), port));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("retry-after"), "1");
    const Reply sse =
        Client(port).raw(by_hand("GET /api/frames HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n", port));
    EXPECT_EQ(sse.status, 503);
    EXPECT_EQ(sse.header("retry-after"), "1");

    tabs.back()->close();
    tabs.pop_back();
    ASSERT_TRUE(wait_until([&] { return server->streams() == serve::MaxStreams - 1; }));
    FrameSocket again(port);
    EXPECT_FALSE(again.error()) << again.error().message();
    EXPECT_TRUE(json::parse(again.next()).contains("frame"));

    tabs.clear();
    ASSERT_TRUE(wait_until([&] { return server->streams() == 1; }));
    EXPECT_EQ(Client(port).raw(by_hand(upgrade("http://attacker.test"), port)).status, 403);
    EXPECT_EQ(
        Client(port).raw(by_hand(upgrade("http://127.0.0.1:PORT.attacker.test"), port)).status,
        403);
    FrameSocket own(port, "/api/frames", by_hand("http://localhost:PORT", port));
    EXPECT_FALSE(own.error()) << own.error().message();
}

//-----------------------------------------------------------------------------
// WebSocket close codes
//-----------------------------------------------------------------------------

// Opens a stream over a raw socket, sends a close frame with the payload given,
// and answers the code of the server's close frame (-1: none came).
int close_answer(int port, const std::string& payload) {
    Client tab(port);
    tab.raw(by_hand(upgrade("http://127.0.0.1:PORT"), port)); // 101
    std::string frame = {static_cast<char>(0x88),
                         static_cast<char>(0x80 | static_cast<int>(payload.size())),
                         1,
                         2,
                         3,
                         4};
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ frame[2 + i % 4]);
    asio::write(tab.socket(), asio::buffer(frame));
    // The server's frames, unmasked, until its close.
    std::string got(static_cast<const char*>(tab.buffer().data().data()), tab.buffer().size());
    boost::beast::error_code ec;
    for (;;) {
        std::size_t at = 0;
        while (got.size() >= at + 2) {
            const int op = got[at] & 0x0f;
            std::size_t length = static_cast<unsigned char>(got[at + 1]) & 0x7f, head = 2;
            if (length == 126) {
                if (got.size() < at + 4) break;
                length = static_cast<unsigned char>(got[at + 2]) * 256u +
                         static_cast<unsigned char>(got[at + 3]);
                head = 4;
            } else if (length == 127) {
                if (got.size() < at + 10) break;
                length = 0;
                for (int i = 0; i < 8; ++i)
                    length = length * 256 + static_cast<unsigned char>(got[at + 2 + i]);
                head = 10;
            }
            if (got.size() < at + head + length) break;
            if (op == 8)
                return length < 2 ? 0
                                  : static_cast<unsigned char>(got[at + head]) * 256 +
                                        static_cast<unsigned char>(got[at + head + 1]);
            at += head + length;
        }
        got.erase(0, at);
        char chunk[4096];
        const std::size_t n = tab.socket().read_some(asio::buffer(chunk), ec);
        if (ec) return -1;
        got.append(chunk, n);
    }
}

std::string close_payload(int code, const std::string& reason = "") {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)} + reason;
}

// A close with a code no endpoint may send, or a malformed one, is answered with
// 1002 (protocol error); a good one is echoed.
TEST_F(ViewerServer, BadWebSocketCloseCodesAreAnsweredWithProtocolError) {
    const struct {
        std::string payload;
        int answer;
    } cases[] = {
        {close_payload(999), 1002},
        {close_payload(1004), 1002},
        {close_payload(1005), 1002},
        {close_payload(1006), 1002},
        {close_payload(1015), 1002},
        {close_payload(1016), 1002},
        {close_payload(2999), 1002},
        {close_payload(0), 1002},
        {std::string(1, '\x03'), 1002},
        {close_payload(1000, "\xff"), 1002}, // a reason that is not UTF-8
        {close_payload(1000), 1000},
        {close_payload(1001), 1001},
        {close_payload(3000), 3000},
        {close_payload(4999), 4999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(close_answer(port, c.payload), c.answer)
            << (c.payload.size() < 2 ? -1
                                     : (static_cast<unsigned char>(c.payload[0]) * 256 +
                                        static_cast<unsigned char>(c.payload[1])));
}

std::string read_file(const std::string& path);

// With a trace, every state says how large the trace file has grown, the first one too.
TEST(ViewerServerTrace, TheStateCarriesTheTraceSizeFromTheFirstFrame) {
    const auto rest = [](serve::LiveSession& session) {
        serve::ControlRequest pause; // answered at rest, the trace written out
        ASSERT_EQ(session.control(pause).status, 200);
    };
    {
        serve::LiveSession plain({sim::Scenario{}, CINDERLOCK_PLUGIN_PATH, "", true});
        std::string error;
        ASSERT_TRUE(plain.start(error)) << error;
        EXPECT_FALSE(json::parse(plain.state_text(false)).contains("trace_bytes"));
        plain.stop();
    }
    const testing_support::TempFolder temp;
    const std::string path = temp.file("trace.jsonl");
    serve::LiveSession session({sim::Scenario{}, CINDERLOCK_PLUGIN_PATH, path, true});
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;
    json s = json::parse(session.state_text(false));
    ASSERT_EQ(s["frame"], 0);
    rest(session);
    EXPECT_EQ(s["trace_bytes"], read_file(path).size()); // the plug-in's attach
    EXPECT_GT(s["trace_bytes"], 0);

    serve::ControlRequest step;
    step.action = serve::ControlRequest::Step;
    step.frames = 3;
    ASSERT_EQ(session.control(step).status, 200);
    ASSERT_TRUE(wait_until([&] {
        s = json::parse(session.state_text(false));
        return s["frame"] == 3 && s["control"]["stepping"] == 0;
    })) << s.dump().substr(0, 200);
    rest(session);
    s = json::parse(session.state_text(false));
    EXPECT_EQ(s["trace_bytes"], read_file(path).size());
    EXPECT_GT(s["trace_bytes"], 1000);
    session.stop();
}

//-----------------------------------------------------------------------------
// Pause, step and speed
//-----------------------------------------------------------------------------

TEST_F(ViewerServer, PauseHoldsTheFrameAndStepRunsExactlyThatMany) {
    start_loop();
    wait_state([](const json& s) { return s["frame"] > 10; });
    const std::uint64_t held = pause();
    EXPECT_TRUE(state()["control"]["paused"]);
    // The worker answers three more requests, and runs nothing.
    expect_held(held);

    // Input waits for the next frame; steps run at once, every tab sees them.
    key(0x61, true);
    std::uint64_t expected = held;
    for (int n : {1, 7, 600}) {
        const Reply res = control("{\"action\":\"step\",\"frames\":" + std::to_string(n) + "}");
        ASSERT_EQ(res.status, 200) << res.body;
        expected += static_cast<std::uint64_t>(n);
        EXPECT_EQ(rested(), expected) << "step " << n;
        EXPECT_EQ(state()["control"]["stepping"], 0);
        EXPECT_TRUE(state()["control"]["paused"]);
    }
    EXPECT_EQ(records("key").size(), 1u);

    // Resumed at four times the pace, then as fast as the machine allows.
    ASSERT_EQ(control("{\"action\":\"speed\",\"factor\":4}").status, 200);
    ASSERT_EQ(control("{\"action\":\"resume\"}").status, 200);
    wait_state([&](const json& s) { return s["frame"] > expected + 20; });
    ASSERT_EQ(control("{\"action\":\"speed\",\"factor\":0}").status, 200);
    wait_state([&](const json& s) { return s["frame"] > expected + 2000; });
    const std::uint64_t again = pause();
    EXPECT_EQ(state()["control"]["speed"], 0);
    expect_held(again);
}

// A step's answer and its frames come from the worker by different messages: a tab
// must still see them in order, ending on the frame on show.
TEST_F(ViewerServer, ATabSeesStepsInOrderAndEndsOnTheFrameOnShow) {
    FrameSocket tab(port);
    ASSERT_FALSE(tab.error()) << tab.error().message();
    start_loop();
    wait_state([](const json& s) { return s["frame"] > 2; });
    std::uint64_t expected = pause();
    std::uint64_t last = 0;
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(control("{\"action\":\"step\",\"frames\":1}").status, 200);
        ++expected;
        ASSERT_EQ(rested(), expected);
        // Read up to the frame on show; every frame before it came in order.
        for (std::uint64_t frame = 0; frame != expected;) {
            const json m = json::parse(tab.next());
            if (!m.contains("frame")) continue;
            frame = m["frame"]["frame"].get<std::uint64_t>();
            ASSERT_GE(frame, last) << "round " << round;
            last = frame;
        }
    }
}

//-----------------------------------------------------------------------------
// The frame's native calls
//-----------------------------------------------------------------------------

TEST_F(ViewerServer, ShowsTheCallsOfTheFrameWithTheMainMenuOpen) {
    key(0x61, true);
    frames(1);
    key(0x61, false);
    frames(10);
    const json s = state("/api/state?calls=1");
    EXPECT_FALSE(state().contains("calls")); // only for those who ask
    const json& calls = s["calls"];
    EXPECT_EQ(calls["count"], 133); // six rows of 21 and the feature tick's 7
    EXPECT_EQ(calls["frame"], s["frame"].get<std::uint64_t>() - 1);
    EXPECT_EQ(calls["tick"], s["tick"]);

    // In order, named as the game's table names them, each with its arguments.
    int natives = 0;
    for (const json& c : calls["calls"]) {
        if (!c.contains("native")) continue;
        ++natives;
        const sim::NativeSpec* native =
            sim::find_native(std::stoull(c["native"].get<std::string>(), nullptr, 16));
        ASSERT_NE(native, nullptr) << c;
        EXPECT_EQ(c["role"], native->role);
        EXPECT_EQ(c["args"].size(), native->args.size()) << c;
        EXPECT_EQ(c.contains("result"), native->result != 'v') << c;
    }
    EXPECT_EQ(natives, 133);
    EXPECT_EQ(calls["calls"].back(), json::parse(R"({"host":"scriptWait","ms":0})"));

    // Grouped: each row under its caption, as on screen, then the tick and the wait.
    const json& groups = calls["groups"];
    ASSERT_EQ(groups.size(), 8u) << groups;
    std::vector<std::string> captions;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(groups[i]["kind"], "row");
        EXPECT_EQ(groups[i]["natives"], 21);
        EXPECT_EQ(groups[i]["first"], 21 * i);
        captions.push_back(groups[i]["title"]);
    }
    EXPECT_EQ(captions, s["screen"]["texts"].get<std::vector<std::string>>());
    EXPECT_EQ(captions[0], "CINDERLOCK!");
    EXPECT_EQ(groups[6]["kind"], "tick");
    EXPECT_EQ(groups[6]["natives"], 7);
    EXPECT_EQ(groups[7]["kind"], "host");

    // The frame of the release: the key message first, the menu's sound among the calls.
    const json first = state("/api/state?calls=1");
    EXPECT_EQ(first["calls"]["frame"], calls["frame"]); // no frame ran in between
}

//-----------------------------------------------------------------------------
// The session as a scenario
//-----------------------------------------------------------------------------

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a viewer's state and a run's summary both say of the world: the frames run, the
// tick, the player, and the characters, vehicles, fires and blips there are.
json world_facts(const json& w) {
    const bool summary = w.contains("end_tick");
    const json& p = w["player"];
    json vehicle = p["vehicle"];
    if (vehicle.is_object()) vehicle = vehicle["handle"];
    json facts = {
        {"frames", w[summary ? "frames" : "frame"]},
        {"tick", w[summary ? "end_tick" : "tick"]},
        {"player",
         {p["handle"], p["model"], p["wanted_level"], p["dead"], p["arrested"], vehicle}}};
    for (const char* list : {"characters", "vehicles", "fires", "blips"}) {
        json& out = facts[list] = json::array();
        for (const json& item : w[summary && list == std::string("characters") ? "peds" : list])
            out.push_back({item["handle"], item.value("model", "")});
    }
    return facts;
}

TEST_F(ViewerServer, TheSavedSessionReplaysCallForCall) {
    Client client(port);
    EXPECT_EQ(client.get("/api/scenario").status, 200); // two frames have run
    start_loop();
    using std::chrono::milliseconds;
    const auto wait = [](int ms) { std::this_thread::sleep_for(milliseconds(ms)); };
    // Keys and events at irregular wall-clock times, several within one frame: the
    // waits are the input's timing, not waits for the server.
    key(0x61, true);
    key(0x61, false); // quicker than a frame: released a frame later
    wait(90);
    for (int i = 0; i < 3; ++i) {
        key(0x62, true);
        wait(7 + 11 * i);
        key(0x62, false);
        wait(170 + 13 * i);
    }
    ASSERT_EQ(post("/api/event", "{\"event\":\"turn\",\"degrees\":33.3}").status, 204);
    key(0x62, true);
    ASSERT_EQ(post("/api/event", "{\"event\":\"move\",\"ahead\":7.3}").status, 204);
    key(0x62, false);
    wait(180);
    ASSERT_EQ(control("{\"action\":\"speed\",\"factor\":4}").status, 200);
    key(0x65, true); // "REQUEST VEHICLE"...
    wait(45);
    post("/api/key", "{\"code\":101,\"down\":true,\"repeat\":true}");
    key(0x65, false);
    wait(300);
    ASSERT_EQ(post("/api/event", "{\"event\":\"wanted\"}").status, 204);
    ASSERT_EQ(post("/api/event", "{\"event\":\"enter-vehicle\",\"model\":\"POLMAV\"}").status, 204);
    ASSERT_EQ(post("/api/event", "{\"event\":\"kill\"}").status, 204);
    wait(150);
    pause();
    key(0x68, true); // applied by the steps
    const std::uint64_t paused_at = state()["frame"].get<std::uint64_t>();
    ASSERT_EQ(control("{\"action\":\"step\",\"frames\":3}").status, 200);
    EXPECT_EQ(rested(), paused_at + 3);
    key(0x68, false);
    ASSERT_EQ(control("{\"action\":\"step\",\"frames\":1}").status, 200);
    EXPECT_EQ(rested(), paused_at + 4);

    const Reply saved = client.get("/api/scenario");
    ASSERT_EQ(saved.status, 200);
    EXPECT_NE(saved.header("content-disposition").find("attachment"), std::string::npos);
    const json live_state = state();
    const json live_world = world_facts(live_state);
    const std::string text = saved.body;
    EXPECT_NE(text.find(" down num1\nat "), std::string::npos) << text;
    EXPECT_NE(text.find("enter-vehicle POLMAV"), std::string::npos) << text;

    const std::string dir = temp.path() + "/";
    const std::string file = dir + "viewer-session.scenario";
    std::ofstream(file, std::ios::binary) << text;
    const std::string command = std::string("\"") + CINDERLOCK_SIM_PATH + "\" run \"" + file +
                                "\" --quiet --trace \"" + dir + "replay.jsonl\" --summary \"" +
                                dir + "replay.json\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << text;

    // The same trace up to the save point; the replay then unloads the plug-in.
    const std::vector<std::string> live = lines_of(read_file(trace_path));
    const std::vector<std::string> replay = lines_of(read_file(dir + "replay.jsonl"));
    ASSERT_EQ(replay.size(), live.size() + 3);
    for (std::size_t i = 0; i < live.size(); ++i) ASSERT_EQ(replay[i], live[i]) << "line " << i + 1;
    for (std::size_t i = live.size(); i < replay.size(); ++i)
        EXPECT_NE(replay[i].find("\"host\""), std::string::npos) << replay[i];
    // And the same world.
    const json replayed = json::parse(read_file(dir + "replay.json"));
    EXPECT_EQ(world_facts(replayed).dump(1), live_world.dump(1));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(replayed["player"]["position"][i].get<double>(),
                    live_state["player"]["position"][i].get<double>(), 1e-3)
            << i;
}

// `serve --paused`: frame 0 does not run until a step; nothing to save before it.
TEST(PausedStart, RunsNoFrameUntilAStep) {
    serve::LiveSession session({sim::Scenario{}, CINDERLOCK_PLUGIN_PATH, "", true});
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;
    const auto state = [&] { return json::parse(session.state_text(false)); };
    // At rest, and still so after the worker has answered three requests.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(session.control(serve::ControlRequest{}).status, 200); // a pause
        EXPECT_EQ(state()["frame"], 0) << i;
    }
    serve::ControlAnswer saved = session.scenario();
    EXPECT_EQ(saved.status, 409);
    EXPECT_NE(saved.error.find("no frame has run yet"), std::string::npos) << saved.error;

    serve::ControlRequest step;
    step.action = serve::ControlRequest::Step;
    step.frames = 1;
    EXPECT_EQ(session.control(step).status, 200);
    ASSERT_TRUE(wait_until([&] {
        const json s = state();
        return s["frame"] == 1 && s["control"]["stepping"] == 0;
    }));
    EXPECT_EQ(session.control(serve::ControlRequest{}).status, 200);
    EXPECT_EQ(session.frames_run(), 1u);
    saved = session.scenario();
    ASSERT_EQ(saved.status, 200) << saved.error;
    EXPECT_NE(saved.body.find("\nend 0\n"), std::string::npos) << saved.body;
    session.stop();
}

//-----------------------------------------------------------------------------
// The server killed
//-----------------------------------------------------------------------------

// Processes with a file under the folder mapped (the plug-in's private copy).
std::vector<int> processes_holding(const std::string& folder) {
    std::vector<int> pids;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream maps(it->path() / "maps");
        for (std::string line; std::getline(maps, line);)
            if (line.find(folder) != std::string::npos) {
                pids.push_back(std::stoi(name));
                break;
            }
    }
    return pids;
}

// `serve` killed while the plug-in hangs in a frame: within a second no worker,
// checkpoint or reader is left, and the next start removes the folder it left.
TEST(ServeKilled, LeavesNoProcessAndTheNextStartClearsItsFolder) {
    std::string folder = (std::filesystem::temp_directory_path() / "serve-killed.XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string out = folder + "/serve.out";
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        ::setenv("TMPDIR", folder.c_str(), 1);
        std::freopen(out.c_str(), "w", stdout);
        std::freopen((folder + "/serve.err").c_str(), "w", stderr);
        ::execl(CINDERLOCK_SIM_PATH, "cinderlock-sim", "serve", "--plugin",
                CINDERLOCK_HANG_PLUGIN_PATH, "--port", "0", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int port = 0;
    ASSERT_TRUE(wait_until([&] {
        const std::string text = read_file(out);
        const std::size_t at = text.find("http://127.0.0.1:");
        if (at != std::string::npos) port = std::atoi(text.c_str() + at + 17);
        return port > 0;
    })) << read_file(folder + "/serve.err");
    // 100 frames run at 1x: the next one, the trace's frame 100, never ends.
    ASSERT_TRUE(wait_until([&] {
        const Reply r = Client(port).get("/api/state");
        return r.status == 200 && json::parse(r.body).value("frame", 0) >= 100;
    }));
    EXPECT_FALSE(processes_holding(folder).empty());
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    ASSERT_EQ(::waitpid(server, nullptr, 0), server);
    // Each one's end, waited on (a process descriptor is readable once it has ended).
    std::vector<pollfd> ends;
    for (int pid : processes_holding(folder)) {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0) ends.push_back({fd, POLLIN, 0});
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (pollfd& end : ends) {
        const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        ::poll(&end, 1, static_cast<int>(std::max<std::int64_t>(0, left_ms.count())));
        ::close(end.fd);
    }
    const std::vector<int> left = processes_holding(folder);
    EXPECT_TRUE(left.empty()) << left.size() << " processes, the first " << left.front();
    for (int pid : left) ::kill(pid, SIGKILL);

    const auto left_folders = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            n += e.path().filename().string().starts_with("cinderlock-serve.");
        return n;
    };
    EXPECT_EQ(left_folders(), 1);
    const char* temp = std::getenv("TMPDIR");
    const std::string saved_temp = temp ? temp : "";
    ::setenv("TMPDIR", folder.c_str(), 1);
    {
        serve::LiveSession next({sim::Scenario{}, CINDERLOCK_PLUGIN_PATH, "", true});
        std::string error;
        EXPECT_TRUE(next.start(error)) << error;
        EXPECT_EQ(left_folders(), 1); // its own only
        next.stop();
    }
    if (temp)
        ::setenv("TMPDIR", saved_temp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(left_folders(), 0);
    std::filesystem::remove_all(folder);
}

} // namespace
