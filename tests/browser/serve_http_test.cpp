// serve_http_test.cpp: the viewer's server over real HTTP on the loopback, with
// the plug-in running: bad requests get a 4xx and change nothing; good ones reach
// the world at the next frame; every tab gets the frames.
#include "serve/http_routes.h"
#include "serve/live_session.h"
#include "support/recorder.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using nlohmann::json;

class ViewerServer : public testing::Test {
  protected:
    void SetUp() override {
        sim = std::make_unique<sim::Simulation>(sim::Scenario{}, CINDERLOCK_PLUGIN_PATH, &trace);
        sim->set_endless(true);
        std::string error;
        ASSERT_TRUE(sim->start(error)) << error;
        session = std::make_unique<serve::LiveSession>(*sim);
        serve::setup_viewer_server(server, *session);
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        listener = std::thread([this] { server.listen_after_bind(); });
        // stop() does nothing until the server runs: a short test must not race it.
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        frames(2);
    }
    void TearDown() override {
        if (session) session->stop();
        server.stop();
        if (listener.joinable()) listener.join();
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(session->run_frame());
    }
    httplib::Result post(const std::string& path, const std::string& body,
                         const char* type = "application/json") {
        httplib::Client client("127.0.0.1", port);
        return client.Post(path.c_str(), body, type);
    }
    json state() {
        httplib::Client client("127.0.0.1", port);
        auto res = client.Get("/api/state");
        EXPECT_TRUE(res && res->status == 200);
        return res ? json::parse(res->body) : json();
    }
    std::size_t records(testing_support::TraceRecord::Kind kind) const {
        std::size_t n = 0;
        for (const auto& r : trace.records) n += r.kind == kind ? 1 : 0;
        return n;
    }

    testing_support::Recorder trace;
    std::unique_ptr<sim::Simulation> sim;
    std::unique_ptr<serve::LiveSession> session;
    httplib::Server server;
    std::thread listener;
    int port = 0;
};

//-----------------------------------------------------------------------------
// Refused: 4xx, and the world goes on as if nothing was sent
//-----------------------------------------------------------------------------

TEST_F(ViewerServer, MalformedInputGets4xxAndChangesNothing) {
    struct Case {
        const char* path;
        std::string body;
        const char* type;
        int status;
    };
    const Case cases[] = {
        {"/api/key", "{\"code\":97,\"down\":", "application/json", 400},
        {"/api/key", "{\"code\":255,\"down\":true}", "application/json", 400},
        {"/api/key", "{\"code\":97,\"down\":true,\"shift\":true}", "application/json", 400},
        {"/api/key", "code=97&down=true", "application/x-www-form-urlencoded", 415},
        {"/api/key", "{\"code\":97,\"down\":true}", "text/plain", 415},
        {"/api/key", "{\"code\":97,\"down\":true,\"x\":\"" + std::string(5000, 'a') + "\"}",
         "application/json", 413},
        {"/api/event", "{\"event\":\"kill\",\"now\":true}", "application/json", 400},
        {"/api/event", "{\"event\":\"explode\"}", "application/json", 400},
        {"/api/event", "{\"event\":\"wanted\",\"level\":9}", "application/json", 400},
        {"/api/event", "{\"event\":\"enter-vehicle\",\"model\":\"nothing\"}", "application/json",
         400},
        {"/api/events", "{\"event\":\"kill\"}", "application/json", 404},
    };
    const json before = state()["player"];
    for (const Case& c : cases) {
        auto res = post(c.path, c.body, c.type);
        ASSERT_TRUE(res) << c.body;
        EXPECT_EQ(res->status, c.status) << c.path << " " << c.body.substr(0, 60);
        EXPECT_TRUE(json::parse(res->body, nullptr, false).contains("error")) << res->body;
    }
    frames(3);
    EXPECT_EQ(records(testing_support::TraceRecord::Key), 0u);
    EXPECT_EQ(records(testing_support::TraceRecord::World), 0u);
    EXPECT_EQ(state()["player"], before);
}

TEST_F(ViewerServer, AnswersOnlyToTheLoopbackName) {
    httplib::Client client("127.0.0.1", port);
    const httplib::Headers elsewhere = {{"Host", "viewer.attacker.test:8080"}};
    auto page = client.Get("/", elsewhere);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);
    auto key =
        client.Post("/api/key", elsewhere, "{\"code\":97,\"down\":true}", "application/json");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->status, 403);
    frames(2);
    EXPECT_EQ(records(testing_support::TraceRecord::Key), 0u);

    for (const char* host : {"localhost:1234", "127.0.0.1", "[::1]:80"}) {
        auto ok = client.Get("/api/state", {{"Host", host}});
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->status, 200) << host;
    }
}

TEST_F(ViewerServer, ASecondServerCannotShareItsPort) {
    httplib::Server other;
    serve::setup_viewer_server(other, *session);
    EXPECT_FALSE(other.bind_to_port("127.0.0.1", port));
}

//-----------------------------------------------------------------------------
// Taken: applied at the next frame
//-----------------------------------------------------------------------------

TEST_F(ViewerServer, ATapQuickerThanAFrameIsHeldForOneFrame) {
    ASSERT_EQ(post("/api/key", "{\"code\":97,\"down\":true}")->status, 204);
    ASSERT_EQ(post("/api/key", "{\"code\":97,\"down\":false}")->status, 204);
    frames(2);
    std::vector<const testing_support::TraceRecord*> keys;
    for (const auto& r : trace.records)
        if (r.kind == testing_support::TraceRecord::Key) keys.push_back(&r);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]->key.key, 0x61u);
    EXPECT_EQ(keys[0]->key.is_up_now, 0);
    EXPECT_EQ(keys[1]->key.is_up_now, 1);
    EXPECT_EQ(keys[1]->frame, keys[0]->frame + 1);
}

TEST_F(ViewerServer, WorldEventsReachTheWorldAtTheNextFrame) {
    ASSERT_EQ(post("/api/event", "{\"event\":\"kill\"}")->status, 204);
    EXPECT_FALSE(sim->world().player.dead);
    frames(1);
    EXPECT_TRUE(sim->world().player.dead);
    EXPECT_TRUE(state()["player"]["dead"]);

    ASSERT_EQ(post("/api/event", "{\"event\":\"enter-vehicle\",\"model\":\"POLMAV\"}")->status,
              204);
    frames(1);
    EXPECT_EQ(state()["player"]["vehicle"]["model"], "POLMAV");
}

TEST_F(ViewerServer, RelativeEventsResolveAgainstTheWorldOfTheMoment) {
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(post("/api/event", "{\"event\":\"wanted\"}")->status, 204);
        frames(1);
    }
    EXPECT_EQ(sim->world().player.wanted_level, serve::MaxWantedLevel);

    // A quarter turn counter-clockwise from facing +y faces -x.
    ASSERT_EQ(post("/api/event", "{\"event\":\"turn\",\"degrees\":90}")->status, 204);
    frames(1);
    ASSERT_EQ(post("/api/event", "{\"event\":\"move\",\"ahead\":10}")->status, 204);
    frames(1);
    const json at = state()["player"]["position"];
    EXPECT_NEAR(at[0].get<double>(), -10.0, 1e-3);
    EXPECT_NEAR(at[1].get<double>(), 0.0, 1e-3);
}

//-----------------------------------------------------------------------------
// Out: the page and the frames
//-----------------------------------------------------------------------------

TEST_F(ViewerServer, ServesThePageBuiltIntoTheProgram) {
    httplib::Client client("127.0.0.1", port);
    for (const char* path : {"/", "/viewer.js", "/viewer.css"}) {
        auto res = client.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_FALSE(res->body.empty()) << path;
    }
    EXPECT_NE(client.Get("/")->body.find("/viewer.js"), std::string::npos);
    const json info = json::parse(client.Get("/api/info")->body);
    EXPECT_NE(std::find(info["vehicle_models"].begin(), info["vehicle_models"].end(), "FIRETRUK"),
              info["vehicle_models"].end());
}

// Two tabs open the stream; each gets a frame and the log from its beginning.
TEST_F(ViewerServer, EveryTabGetsFramesAndTheWholeLog) {
    std::atomic<bool> running = true;
    std::thread sim_thread([&] {
        while (running) {
            session->run_frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto read_stream = [&](std::string& got) {
        httplib::Client client("127.0.0.1", port);
        client.Get("/api/frames", [&](const char* data, std::size_t n) {
            got.append(data, n);
            return got.find("event: frame") == std::string::npos ||
                   got.find("event: log") == std::string::npos;
        });
    };
    std::string tab1, tab2;
    std::thread t1([&] { read_stream(tab1); });
    std::thread t2([&] { read_stream(tab2); });
    t1.join();
    t2.join();
    running = false;
    sim_thread.join();
    for (const std::string& got : {tab1, tab2}) {
        EXPECT_NE(got.find("event: frame\ndata: {"), std::string::npos);
        // The first line of the log: the player character appearing.
        EXPECT_NE(got.find("event: log\ndata: [{"), std::string::npos);
    }
}

} // namespace
