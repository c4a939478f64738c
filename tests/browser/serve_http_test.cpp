// serve_http_test.cpp: the viewer's server over real HTTP on the loopback, with
// the plug-in running: bad requests get a 4xx and change nothing; good ones reach
// the world at the next frame; every tab gets the frames; pause, step and speed;
// the frame's native calls; the session saved and replayed by `cinderlock-sim run`.
#include "report/summary.h"
#include "report/trace.h"
#include "serve/frame_loop.h"
#include "serve/http_server.h"
#include "serve/live_session.h"
#include "support/recorder.h"
#include "world/natives.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// Each test gets its own simulation with the plug-in loaded, a live session over it, and a server
// listening on a second thread. No frame runs by itself until start_loop() is called, so a test
// decides through frames() exactly when posted input is applied.
class ViewerServer : public testing::Test {
  protected:
    void SetUp() override {
        // Both sinks are attached before the simulation starts, so neither misses a record: one
        // keeps structs to count and inspect, the other the JSON text that the replay test
        // compares line by line.
        tee.add(&trace);
        tee.add(&trace_writer);
        sim = std::make_unique<sim::Simulation>(sim::Scenario{}, CINDERLOCK_PLUGIN_PATH, &tee);
        sim->set_endless(true);
        std::string error;
        ASSERT_TRUE(sim->start(error)) << error;
        session = std::make_unique<serve::LiveSession>(*sim);
        serve::setup_viewer_server(server, *session);
        // The system picks a free port, so test runs side by side don't collide. Binding happens
        // here, before the listener thread exists, so the port is known to later requests; a
        // failed bind gives a value that is not positive.
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        listener = std::thread([this] { server.listen_after_bind(); });
        // stop() does nothing until the server runs: a short test must not race it.
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Leaves every test with a world that has already run: the player is there to be looked
        // at, and the session has something to save, which it refuses before its first frame.
        frames(2);
    }
    // Runs even when an ASSERT ended SetUp early, hence the checks for a missing session and a
    // thread that never started. The frame loop is joined first because it uses both the session
    // and the simulation. Destroying a thread that is still joinable would end the whole program.
    void TearDown() override {
        stop_loop();
        if (session) session->stop();
        server.stop();
        if (listener.joinable()) listener.join();
    }

    void frames(int n) {
        // Runs the frames on the calling thread, so their effects can be read as soon as it
        // returns. Not to be mixed with start_loop(), whose thread drives the same session.
        for (int i = 0; i < n; ++i) ASSERT_TRUE(session->run_frame());
    }
    httplib::Result post(const std::string& path, const std::string& body,
                         const char* type = "application/json") {
        // A fresh client for each request, so no connection is shared between calls. The result is
        // empty when no response came at all, which differs from a response with an error status.
        httplib::Client client("127.0.0.1", port);
        return client.Post(path.c_str(), body, type);
    }
    json state(const char* path = "/api/state") {
        httplib::Client client("127.0.0.1", port);
        auto res = client.Get(path);
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        // With no response the caller gets a null JSON value.
        EXPECT_TRUE(res && res->status == 200);
        return res ? json::parse(res->body) : json();
    }
    httplib::Result control(const std::string& body) { return post("/api/control", body); }
    void key(int code, bool down) {
        const std::string body =
            "{\"code\":" + std::to_string(code) + ",\"down\":" + (down ? "true" : "false") + "}";
        // 204 says that the key was accepted, not that the plug-in has seen it: that takes a
        // frame.
        ASSERT_EQ(post("/api/key", body)->status, 204);
    }

    // The real frame loop, paced by the wall clock, on its own thread.
    void start_loop() {
        // Set before the thread starts; otherwise the loop could read the old false and finish
        // without running a frame.
        looping = true;
        loop = std::thread(
            [this] { serve::run_frames(*sim, *session, [this] { return looping.load(); }, {}); });
    }
    // Can be called again, or without a loop: TearDown calls it after tests that have already
    // stopped theirs, and then there is nothing left to join.
    void stop_loop() {
        looping = false;
        if (loop.joinable()) loop.join();
    }
    // Waits until the published state satisfies done (at most ten seconds).
    json wait_state(const std::function<bool(const json&)>& done) {
        // The steady clock, so that an adjustment of the system time can neither shorten nor
        // stretch the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        json s = state();
        while (!done(s) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            s = state();
        }
        // Tests the last snapshot once more, so that a timeout is reported as a failure, with the
        // start of the state as a hint, instead of passing unnoticed.
        EXPECT_TRUE(done(s)) << s.dump().substr(0, 200);
        return s;
    }
    // Pauses the loop and waits for the frame in progress, if any, to be published.
    std::uint64_t pause() {
        EXPECT_EQ(control("{\"action\":\"pause\"}")->status, 200);
        // The answer may arrive while a frame is still running. Reading the number without this
        // wait could return one that is about to be passed, and later checks that the frame is
        // held would fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return state()["frame"].get<std::uint64_t>();
    }
    // Counts since SetUp, not since the last call. It reads the recorder without a lock, so it is
    // for moments when no frame is running: between calls of frames(), or once the loop is paused.
    std::size_t records(testing_support::TraceRecord::Kind kind) const {
        std::size_t n = 0;
        for (const auto& r : trace.records) n += r.kind == kind ? 1 : 0;
        return n;
    }

    // The order of these members matters, since they are destroyed in reverse. The text stream
    // comes before the writer built on it, the sinks before the tee that points to them, and the
    // tee before the simulation that is given its address.
    testing_support::Recorder trace;
    std::ostringstream trace_text;
    sim::JsonTraceWriter trace_writer{trace_text};
    sim::TraceTee tee;
    std::unique_ptr<sim::Simulation> sim;
    // Written by the test's thread and read by the loop's, hence atomic.
    std::atomic<bool> looping = false;
    std::thread loop;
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
    // Some cases break two rules and so fix the order of the checks. The form body is not JSON
    // either, yet gets 415, so the type is checked before the parsing; the 5000-letter body also
    // has an unknown member, yet gets 413 and not 400, so the size comes first too.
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
    // Only the player is kept for comparison, since the frame number moves on regardless.
    const json before = state()["player"];
    for (const Case& c : cases) {
        auto res = post(c.path, c.body, c.type);
        ASSERT_TRUE(res) << c.body;
        EXPECT_EQ(res->status, c.status) << c.path << " " << c.body.substr(0, 60);
        // With exceptions turned off, a body that is not JSON gives a discarded value, for which
        // contains() is false. Such a body then fails this check instead of throwing out of the
        // test.
        EXPECT_TRUE(json::parse(res->body, nullptr, false).contains("error")) << res->body;
    }
    // Accepted input waits for the next frame, so an absence proves something only once frames
    // have run. There are several because a key release can be put off by one frame.
    frames(3);
    EXPECT_EQ(records(testing_support::TraceRecord::Key), 0u);
    EXPECT_EQ(records(testing_support::TraceRecord::World), 0u);
    EXPECT_EQ(state()["player"], before);
}

TEST_F(ViewerServer, AnswersOnlyToTheLoopbackName) {
    httplib::Client client("127.0.0.1", port);
    // The connection itself still comes from the loopback; only the name in the Host header
    // differs, so the 403 can come from nothing else.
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

    // The name may come with or without a port, and the port is not compared with the one really
    // listened on. The IPv6 address stands in brackets, as a Host header requires.
    for (const char* host : {"localhost:1234", "127.0.0.1", "[::1]:80"}) {
        auto ok = client.Get("/api/state", {{"Host", host}});
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->status, 200) << host;
    }
}

TEST_F(ViewerServer, ASecondServerCannotShareItsPort) {
    httplib::Server other;
    // Socket options set before binding decide whether two sockets may share a port, so the second
    // server gets the same setup as the first and does not run on library defaults.
    serve::setup_viewer_server(other, *session);
    EXPECT_FALSE(other.bind_to_port("127.0.0.1", port));
}

//-----------------------------------------------------------------------------
// Taken: applied at the next frame
//-----------------------------------------------------------------------------

TEST_F(ViewerServer, ATapQuickerThanAFrameIsHeldForOneFrame) {
    ASSERT_EQ(post("/api/key", "{\"code\":97,\"down\":true}")->status, 204);
    ASSERT_EQ(post("/api/key", "{\"code\":97,\"down\":false}")->status, 204);
    // Both messages are waiting when the first of these frames begins. It delivers the press, and
    // the second frame delivers the release.
    frames(2);
    // Pointers into the recorder's list, valid here because no frame adds records after they are
    // taken.
    std::vector<const testing_support::TraceRecord*> keys;
    for (const auto& r : trace.records)
        if (r.kind == testing_support::TraceRecord::Key) keys.push_back(&r);
    ASSERT_EQ(keys.size(), 2u);
    // 97 in the request is 0x61 here. In is_up_now, 0 marks a press and 1 a release.
    EXPECT_EQ(keys[0]->key.key, 0x61u);
    EXPECT_EQ(keys[0]->key.is_up_now, 0);
    EXPECT_EQ(keys[1]->key.is_up_now, 1);
    // Delivered in one frame, the release would replace the press before the plug-in had a frame
    // in which to see the key held.
    EXPECT_EQ(keys[1]->frame, keys[0]->frame + 1);
}

TEST_F(ViewerServer, WorldEventsReachTheWorldAtTheNextFrame) {
    ASSERT_EQ(post("/api/event", "{\"event\":\"kill\"}")->status, 204);
    // The event is accepted but still queued. Reading the world directly is possible because
    // frames run on this very thread.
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
    // An event without a level is relative to the current one. Each gets its own frame, so that it
    // starts from what the one before it left; repeated requests must stop at the maximum and not
    // run past it.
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
    // The player starts at the origin facing +y. After turning by 90 degrees, ten units ahead are
    // x = -10 * sin 90 = -10 and y = 10 * cos 90 = 0, up to rounding, hence the tolerance.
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
    // The page has to refer to the script by the path that was just fetched, or the browser would
    // load a page without its code.
    EXPECT_NE(client.Get("/")->body.find("/viewer.js"), std::string::npos);
    const json info = json::parse(client.Get("/api/info")->body);
    EXPECT_NE(std::find(info["vehicle_models"].begin(), info["vehicle_models"].end(), "FIRETRUK"),
              info["vehicle_models"].end());
}

// Two tabs open the stream; each gets a frame and the log from its beginning.
TEST_F(ViewerServer, EveryTabGetsFramesAndTheWholeLog) {
    std::atomic<bool> running = true;
    // The streams need new frames while they are being read, so this thread keeps producing them,
    // about one every five milliseconds, until both tabs are done.
    std::thread sim_thread([&] {
        while (running) {
            session->run_frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The stream has no end of its own, so the client ends it: returning false from the receiver
    // cancels the request, here once both kinds of event have been seen. Data is collected before
    // searching, because a marker may be split between two chunks.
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
    // The tabs are joined before the frames stop, since a tab still waiting for an event would
    // otherwise wait in vain. After the joins the strings belong to this thread alone.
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

//-----------------------------------------------------------------------------
// Pause, step and speed
//-----------------------------------------------------------------------------

TEST_F(ViewerServer, PauseHoldsTheFrameAndStepRunsExactlyThatMany) {
    start_loop();
    // Makes sure that the loop is really running, so that the stillness checked below is the work
    // of the pause.
    wait_state([](const json& s) { return s["frame"] > 10; });
    const std::uint64_t held = pause();
    EXPECT_TRUE(state()["control"]["paused"]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(state()["frame"], held);

    // Input waits for the next frame; steps run at once, every tab sees them.
    key(0x61, true);
    // The total to be reached after each step: held + 1, held + 8, then held + 608. The step of
    // 600 is the largest accepted; 601 is refused in the test of bad requests.
    std::uint64_t expected = held;
    for (int n : {1, 7, 600}) {
        auto res = control("{\"action\":\"step\",\"frames\":" + std::to_string(n) + "}");
        ASSERT_EQ(res->status, 200) << res->body;
        expected += static_cast<std::uint64_t>(n);
        const json s = wait_state([&](const json& st) { return st["frame"] == expected; });
        // wait_state() returns the moment the number is reached, even if the loop is about to run
        // past it. The extra wait shows up a step that runs too many frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(state()["frame"], expected) << "step " << n;
        EXPECT_EQ(state()["control"]["stepping"], 0);
        EXPECT_TRUE(state()["control"]["paused"]);
    }
    // One press gives one record, though 608 frames have run since it was posted: a key is
    // delivered once and not again in every frame.
    EXPECT_EQ(records(testing_support::TraceRecord::Key), 1u);

    // Resumed at four times the pace, then as fast as the machine allows.
    ASSERT_EQ(control("{\"action\":\"speed\",\"factor\":4}")->status, 200);
    ASSERT_EQ(control("{\"action\":\"resume\"}")->status, 200);
    wait_state([&](const json& s) { return s["frame"] > expected + 20; });
    ASSERT_EQ(control("{\"action\":\"speed\",\"factor\":0}")->status, 200);
    // Has to happen within the ten seconds of wait_state(), so this also fails if the loop still
    // keeps to a clock.
    wait_state([&](const json& s) { return s["frame"] > expected + 2000; });
    const std::uint64_t again = pause();
    // Pausing leaves the chosen speed as it was.
    EXPECT_EQ(state()["control"]["speed"], 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(state()["frame"], again);
}

TEST_F(ViewerServer, BadControlRequestsGet4xxAndChangeNothing) {
    struct Case {
        std::string body;
        const char* type;
        int status;
    };
    // 2 is refused although 0 and 4 are accepted elsewhere, so speeds come from a fixed set and
    // not a range. The last case is well formed and fails only because the run is not paused; had
    // any of the refused pause requests taken effect, it would get 200 instead of 409.
    const Case cases[] = {
        {"{\"action\":\"pause\"", "application/json", 400},
        {"{\"action\":\"halt\"}", "application/json", 400},
        {"{\"action\":\"step\",\"frames\":0}", "application/json", 400},
        {"{\"action\":\"step\",\"frames\":601}", "application/json", 400},
        {"{\"action\":\"step\",\"frames\":2.5}", "application/json", 400},
        {"{\"action\":\"speed\",\"factor\":2}", "application/json", 400},
        {"{\"action\":\"speed\",\"factor\":-4}", "application/json", 400},
        {"{\"action\":\"pause\",\"now\":true}", "application/json", 400},
        {"action=pause", "application/x-www-form-urlencoded", 415},
        {"{\"action\":\"pause\"}", "text/plain", 415},
        // Steps are for a paused run.
        {"{\"action\":\"step\",\"frames\":5}", "application/json", 409},
    };
    const serve::ControlState before = session->control_state();
    for (const Case& c : cases) {
        auto res = post("/api/control", c.body, c.type);
        ASSERT_TRUE(res) << c.body;
        EXPECT_EQ(res->status, c.status) << c.body;
        EXPECT_TRUE(json::parse(res->body, nullptr, false).contains("error")) << res->body;
    }
    const serve::ControlState after = session->control_state();
    EXPECT_EQ(after.paused, before.paused);
    EXPECT_EQ(after.speed, before.speed);
    EXPECT_EQ(after.steps_left, before.steps_left);
    EXPECT_EQ(after.epoch, before.epoch);
    // Compares the whole object, so an additional member in the published control state would fail
    // as well.
    EXPECT_EQ(state()["control"], json::parse(R"({"paused":false,"speed":1,"stepping":0})"));

    httplib::Client client("127.0.0.1", port);
    EXPECT_EQ(client.Get("/api/state?calls=yes")->status, 400);
}

//-----------------------------------------------------------------------------
// The frame's native calls
//-----------------------------------------------------------------------------

TEST_F(ViewerServer, ShowsTheCallsOfTheFrameWithTheMainMenuOpen) {
    key(0x61, true);
    frames(1);
    key(0x61, false);
    // The first of these frames delivers the release; the others let the menu settle, so that the
    // last one is an ordinary frame with the menu open.
    frames(10);
    const json s = state("/api/state?calls=1");
    EXPECT_FALSE(state().contains("calls")); // only for those who ask
    const json& calls = s["calls"];
    EXPECT_EQ(calls["count"], 133); // six rows of 21 and the feature tick's 7
    // The state gives the number of frames run, while the calls carry the number of the frame that
    // made them, counted from 0. Here 2 + 1 + 10 = 13 frames have run, so the state says 13 and
    // the calls 12.
    EXPECT_EQ(calls["frame"], s["frame"].get<std::uint64_t>() - 1);
    EXPECT_EQ(calls["tick"], s["tick"]);

    // In order, named as the game's table names them, each with its arguments.
    int natives = 0;
    for (const json& c : calls["calls"]) {
        // The list mixes calls of natives with calls to the host, such as the wait; only the
        // former count towards the 133.
        if (!c.contains("native")) continue;
        ++natives;
        const sim::NativeSpec* native =
            sim::find_native(std::stoull(c["native"].get<std::string>(), nullptr, 16));
        ASSERT_NE(native, nullptr) << c;
        EXPECT_EQ(c["role"], native->role);
        EXPECT_EQ(c["args"].size(), native->args.size()) << c;
        // 'v' marks a native that returns nothing; for these the member is left out altogether.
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
        // The index of the row's first call in the list: 0, 21, 42 and so on up to 105, with the
        // tick's seven following from 126.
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
    // A newline at the end of the text adds no empty last line, so the sizes of two lists can be
    // compared directly.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string read_file(const std::string& path) {
    // Binary, so that the bytes are not translated on the way in. A file that can't be opened
    // gives an empty text, which the comparisons then report.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ViewerServer, TheSavedSessionReplaysCallForCall) {
    httplib::Client client("127.0.0.1", port);
    EXPECT_EQ(client.Get("/api/scenario")->status, 200); // two frames have run
    start_loop();
    using std::chrono::milliseconds;
    const auto wait = [](int ms) { std::this_thread::sleep_for(milliseconds(ms)); };
    // Keys and events at irregular wall-clock times, several within one frame.
    key(0x61, true);
    key(0x61, false); // quicker than a frame: released a frame later
    wait(90);
    // The waits grow each round, 7, 18 and 29 ms held, then 170, 183 and 196 ms apart, so the
    // messages fall at different points within a frame.
    for (int i = 0; i < 3; ++i) {
        key(0x62, true);
        wait(7 + 11 * i);
        key(0x62, false);
        wait(170 + 13 * i);
    }
    // Sent back to back, so that events and keys can share a frame and their order has to survive
    // the saving. 33.3 and 7.3 have no exact binary form, so the saved numbers must read back as
    // the same values.
    ASSERT_EQ(post("/api/event", "{\"event\":\"turn\",\"degrees\":33.3}")->status, 204);
    key(0x62, true);
    ASSERT_EQ(post("/api/event", "{\"event\":\"move\",\"ahead\":7.3}")->status, 204);
    key(0x62, false);
    wait(180);
    // A change of pace in mid-run: the replay has to match by frame, whatever the time on the wall
    // was.
    ASSERT_EQ(control("{\"action\":\"speed\",\"factor\":4}")->status, 200);
    key(0x65, true); // "REQUEST VEHICLE"...
    wait(45);
    post("/api/key", "{\"code\":101,\"down\":true,\"repeat\":true}");
    key(0x65, false);
    wait(300);
    ASSERT_EQ(post("/api/event", "{\"event\":\"wanted\"}")->status, 204);
    ASSERT_EQ(post("/api/event", "{\"event\":\"enter-vehicle\",\"model\":\"POLMAV\"}")->status,
              204);
    ASSERT_EQ(post("/api/event", "{\"event\":\"kill\"}")->status, 204);
    wait(150);
    pause();
    key(0x68, true); // applied by the steps
    ASSERT_EQ(control("{\"action\":\"step\",\"frames\":3}")->status, 200);
    wait(100);
    key(0x68, false);
    ASSERT_EQ(control("{\"action\":\"step\",\"frames\":1}")->status, 200);
    wait(100);

    // Taken while the run is paused and the steps are done, so no frame comes between the save and
    // the end of the loop. Otherwise the live trace would be longer than what was saved.
    auto saved = client.Get("/api/scenario");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200);
    EXPECT_NE(saved->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
    // The loop's thread must be gone before this one reads the world and the trace text.
    stop_loop();
    const std::string live_summary = sim::summary_json(sim->world(), sim::run_info(*sim)).dump(1);
    const std::string text = saved->body;
    EXPECT_NE(text.find(" down num1\nat "), std::string::npos) << text;
    EXPECT_NE(text.find("enter-vehicle POLMAV"), std::string::npos) << text;

    const std::string dir = testing::TempDir();
    const std::string file = dir + "viewer-session.scenario";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the command below reads it.
    std::ofstream(file, std::ios::binary) << text;
    // Each path is quoted, since the temporary directory may have spaces in its name.
    const std::string command = std::string("\"") + CINDERLOCK_SIM_PATH + "\" run \"" + file +
                                "\" --quiet --trace \"" + dir + "replay.jsonl\" --summary \"" +
                                dir + "replay.json\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << text;

    // The same trace up to the save point; the replay then unloads the plug-in.
    const std::vector<std::string> live = lines_of(trace_text.str());
    const std::vector<std::string> replay = lines_of(read_file(dir + "replay.jsonl"));
    ASSERT_EQ(replay.size(), live.size() + 3);
    // ASSERT stops at the first line that differs; everything after it would most likely differ
    // too and bury the cause.
    for (std::size_t i = 0; i < live.size(); ++i) ASSERT_EQ(replay[i], live[i]) << "line " << i + 1;
    for (std::size_t i = live.size(); i < replay.size(); ++i)
        EXPECT_NE(replay[i].find("\"host\""), std::string::npos) << replay[i];
    // And the same world.
    EXPECT_EQ(json::parse(read_file(dir + "replay.json")).dump(1), live_summary);
}

// `serve --paused`: frame 0 does not run until a step; nothing to save before it.
TEST(PausedStart, RunsNoFrameUntilAStep) {
    sim::Simulation sim(sim::Scenario{}, CINDERLOCK_PLUGIN_PATH);
    sim.set_endless(true);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    // The second argument starts the session paused.
    serve::LiveSession session(sim, true);
    std::atomic<bool> looping = true;
    std::thread loop([&] { serve::run_frames(sim, session, [&] { return looping.load(); }, {}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(json::parse(session.state_text(false))["frame"], 0);
    std::string text;
    // On refusal the text receives the reason in place of a scenario.
    EXPECT_FALSE(session.scenario_text(text));
    EXPECT_NE(text.find("no frame has run yet"), std::string::npos) << text;

    serve::ControlRequest step;
    step.action = serve::ControlRequest::Step;
    step.frames = 1;
    EXPECT_EQ(session.control(step).status, 200);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (json::parse(session.state_text(false))["frame"] != 1 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Time for a second frame to show itself, if the step were to run more than one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    looping = false;
    loop.join();
    EXPECT_EQ(sim.frames_run(), 1u);
    ASSERT_TRUE(session.scenario_text(text)) << text;
    // Frames are numbered from 0, so a session of one frame ends at 0.
    EXPECT_NE(text.find("\nend 0\n"), std::string::npos) << text;
    session.stop();
}

} // namespace
