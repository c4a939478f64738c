// serve_history_test.cpp: the live session's history, driven as the server drives it
// (input in, frames stepped while paused, control requests): relative events in one
// frame compose; going back or seeking gives each frame exactly as first seen; the
// session saved after going back replays to the same trace; breakpoints pause.
#include "report/trace.h"
#include "scenario/keys.h"
#include "scenario/scenario.h"
#include "serve/branches.h"
#include "serve/breakpoints.h"
#include "serve/build_watch.h"
#include "serve/history.h"
#include "serve/http_routes.h"
#include "serve/live_session.h"
#include "support/run.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// A control as the page sends it: n is the frames, the frame or the factor it takes.
serve::ControlRequest request(serve::ControlRequest::Action action, long long n = 0) {
    serve::ControlRequest r;
    r.action = action;
    r.frames = static_cast<int>(n);
    r.frame = static_cast<std::uint64_t>(n);
    r.factor = static_cast<int>(n);
    r.branch = static_cast<std::uint64_t>(n);
    return r;
}

// A paused session on a scenario, in its worker process, with its trace in a file.
class History : public testing::Test {
  protected:
    void open(const std::string& scenario_text = "end 1000\n",
              const std::string& plugin = CINDERLOCK_PLUGIN_PATH,
              std::uint64_t checkpoint_frames = 0) {
        serve::SessionOptions options;
        options.scenario = sim::parse_scenario(scenario_text, "test.scenario");
        options.plugin = plugin;
        // A trace only where it is compared: a past frame's state carries the size of
        // the trace at the frame on show.
        if (with_trace) {
            trace_path = temp.file("history.jsonl");
            options.trace = trace_path;
        }
        options.paused = true;
        if (checkpoint_frames) {
            options.checkpoint_frames = checkpoint_frames;
            options.checkpoint_ms = 0;
        }
        session = std::make_unique<serve::LiveSession>(options);
        std::string error;
        ASSERT_TRUE(session->start(error)) << error;
    }
    void TearDown() override { session.reset(); }
    // Steps n frames, as the page's step does, and waits until they have run.
    // A step is refused while one runs: a longer one goes as steps one after another.
    void frames(int n) {
        std::uint64_t at = state()["frame"];
        for (int left = n; left > 0; left -= serve::MaxStepFrames) {
            const int step = std::min(left, serve::MaxStepFrames);
            at += static_cast<std::uint64_t>(step);
            ASSERT_EQ(control(serve::ControlRequest::Step, step).status, 200);
            ASSERT_TRUE(wait_for([&](const json& s) {
                return s["frame"] == at && s["control"]["stepping"] == 0;
            })) << state().dump().substr(0, 200);
        }
    }
    // Waits (at most 20 s) for a published state that satisfies done.
    bool wait_for(const std::function<bool(const json&)>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const std::uint64_t seen = session->frame_number();
            if (done(state())) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            session->wait_frame(seen, std::chrono::milliseconds(100));
        }
    }
    // A world event as the page sends it.
    void event(const std::string& body) {
        const serve::ParsedRequest r = serve::parse_event_request(body, session->vehicle_models());
        ASSERT_TRUE(r.input) << body << ": " << r.error;
        session->submit(*r.input);
    }
    json state(bool calls = false) { return json::parse(session->state_text(calls)); }
    // A frame with its calls, without where the session stands (live or playing back,
    // on which branch, how far it reaches): what a frame as first seen is compared by.
    static std::string frame_only(const std::string& text) {
        json j = json::parse(text);
        for (const char* key : {"mode", "branch", "newest", "trace_bytes"}) j.erase(key);
        return j.dump();
    }
    std::string on_show() { return frame_only(session->state_text(true)); }
    // A traced session of 40 frames with a key at frame 21: each frame as first seen.
    std::vector<std::string> record_forty_frames() {
        with_trace = true;
        open("at 100 tap num1\nend 1000\n");
        std::vector<std::string> seen{on_show()};
        for (int f = 1; f <= 40; ++f) {
            if (f == 21) tap(0x62);
            frames(1);
            seen.push_back(on_show());
        }
        return seen;
    }
    void tap(std::uint32_t code) {
        session->submit(serve::key_input(code, true));
        session->submit(serve::key_input(code, false)); // held for one frame
    }
    serve::ControlAnswer control(serve::ControlRequest::Action action, long long n = 0) {
        return session->control(request(action, n));
    }
    std::string at(std::uint64_t frame, bool calls = true) {
        const serve::ControlAnswer answer = session->state_at(frame, calls);
        EXPECT_EQ(answer.status, 200) << answer.error;
        return answer.status == 200 ? frame_only(answer.body) : answer.body;
    }
    // Steps frames until a breakpoint pauses the session (at most limit): its frame.
    std::uint64_t run_to_break(int limit) {
        const std::uint64_t start = state()["frame"];
        EXPECT_EQ(control(serve::ControlRequest::Step, limit).status, 200);
        EXPECT_TRUE(wait_for([&](const json& s) {
            return s["control"].contains("break") ||
                   (s["frame"] == start + static_cast<std::uint64_t>(limit) &&
                    s["control"]["stepping"] == 0);
        }));
        return state()["frame"].get<std::uint64_t>();
    }
    // The checkpoints the session holds come to n (at most 20 s).
    bool checkpoints_reach(std::size_t n) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (session->checkpoints() != n)
            if (std::chrono::steady_clock::now() > until) return false;
        return true;
    }
    json break_hit() {
        const std::string hit = session->control_state().break_hit;
        return hit.empty() ? json() : json::parse(hit);
    }
    std::string saved() {
        const serve::ControlAnswer answer = session->scenario();
        EXPECT_EQ(answer.status, 200) << answer.error;
        return answer.body;
    }
    // The trace as written so far: the worker flushes it as it rests, to the size the
    // state says.
    std::string trace_text() {
        const std::uint64_t size = state()["trace_bytes"];
        std::string text;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            std::ifstream in(trace_path, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        } while (text.size() < size && std::chrono::steady_clock::now() < until);
        return text;
    }

    bool with_trace = false;
    testing_support::TempFolder temp; // removed after the session has stopped
    std::string trace_path;
    std::unique_ptr<serve::LiveSession> session;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The saved session, run on its own from the start: its trace up to the save point.
std::string replay_trace(const std::string& scenario_text,
                         const std::string& plugin = CINDERLOCK_PLUGIN_PATH) {
    std::ostringstream text;
    sim::JsonTraceWriter writer(text);
    sim::Simulation replay(sim::parse_scenario(scenario_text, "saved.scenario"), plugin, &writer);
    std::string error;
    EXPECT_TRUE(replay.start(error)) << error;
    replay.run();
    return text.str();
}

TEST_F(History, RelativeEventsInOneFrameComposeAndReplayAsApplied) {
    with_trace = true;
    open();
    frames(2);
    for (int i = 0; i < 3; ++i) event(R"({"event":"wanted"})");
    // A quarter turn counter-clockwise from facing +y faces -x; the move goes that way.
    event(R"({"event":"turn","degrees":90})");
    event(R"({"event":"move","ahead":10})");
    frames(1);
    EXPECT_EQ(state()["player"]["wanted_level"], 3);
    const json at = state()["player"]["position"];
    EXPECT_NEAR(at[0].get<double>(), -10.0, 1e-3);
    EXPECT_NEAR(at[1].get<double>(), 0.0, 1e-3);
    frames(2);

    const std::string saved = this->saved();
    EXPECT_NE(saved.find("at 33 wanted 1\nat 33 wanted 2\nat 33 wanted 3\nat 33 turn 90\n"
                         "at 33 move -10 "),
              std::string::npos)
        << saved;
    const std::vector<std::string> live = lines_of(trace_text());
    session.reset();
    const std::vector<std::string> replay = lines_of(replay_trace(saved));
    ASSERT_GE(replay.size(), live.size());
    for (std::size_t i = 0; i < live.size(); ++i) ASSERT_EQ(replay[i], live[i]) << "line " << i + 1;
}

//-----------------------------------------------------------------------------
// Time travel
//-----------------------------------------------------------------------------

// The main menu, its fifth row (ACCEPT CALL), the call options, CALL #1.
const char* const AcceptCall = "at 300 tap num1\nat 600 tap num2\nat 900 tap num2\n"
                               "at 1200 tap num2\nat 1500 tap num2\nat 1800 tap num5\n"
                               "at 2100 tap num5\nend 5000\n";

struct Session {
    const char* name;
    std::string scenario;                            // timeline keys and events, settings
    std::vector<std::pair<int, int>> live;           // (frame, key code) tapped live
    std::vector<std::pair<int, std::string>> events; // (frame, event request) live
    int frames;
};

// Frames 1..N: the menu, a call, a death, a model that does not exist.
const Session Sessions[] = {
    {"menu open", "at 100 tap num1\nend 1000\n", {{20, 0x62}, {30, 0x62}}, {}, 60},
    {"a call accepted", AcceptCall, {}, {}, 140},
    {"a death and restore",
     "respawn-ms 1000\nat 100 tap num1\nend 5000\n",
     {},
     {{15, R"({"event":"kill"})"}},
     100},
    {"a model that gives up",
     std::string("missing-model a_f_y_tourist_01\n") + AcceptCall,
     {},
     {},
     140},
};

TEST_F(History, BackAndSeekGiveEachFrameAsFirstSeen) {
    for (const Session& c : Sessions) {
        SCOPED_TRACE(c.name);
        open(c.scenario);
        std::vector<std::string> seen{on_show()};
        for (int f = 1; f <= c.frames; ++f) {
            for (const auto& [at, code] : c.live)
                if (at == f) tap(static_cast<std::uint32_t>(code));
            for (const auto& [at, body] : c.events)
                if (at == f) event(body);
            frames(1);
            seen.push_back(on_show());
        }
        const auto N = static_cast<std::size_t>(c.frames);
        ASSERT_EQ(control(serve::ControlRequest::Back, 30).status, 200);
        EXPECT_EQ(on_show(), seen[N - 30]);
        ASSERT_EQ(control(serve::ControlRequest::Back, 1).status, 200);
        EXPECT_EQ(on_show(), seen[N - 31]);
        // Forward again from there, and from the start.
        ASSERT_EQ(control(serve::ControlRequest::Seek, c.frames).status, 200);
        EXPECT_EQ(on_show(), seen[N]);
        ASSERT_EQ(control(serve::ControlRequest::Seek, 0).status, 200);
        EXPECT_EQ(on_show(), seen[0]);
        ASSERT_EQ(control(serve::ControlRequest::Seek, c.frames / 2).status, 200);
        // Any frame read from there without moving.
        for (std::size_t f = 0; f <= N; f += 7) EXPECT_EQ(at(f), seen[f]) << "frame " << f;
        EXPECT_EQ(on_show(), seen[N / 2]);
        TearDown();
    }
}

// Checkpoints every ten frames: frames at one, just before and just after it are the
// frames as first seen, read in place or gone to.
TEST_F(History, PastFramesFromCheckpointsAreTheFramesAsFirstSeen) {
    open("at 100 tap num1\nend 1000\n", CINDERLOCK_PLUGIN_PATH, 10);
    std::vector<std::string> seen{on_show()};
    for (int f = 1; f <= 45; ++f) {
        if (f == 19 || f == 31) tap(0x62);
        frames(1);
        seen.push_back(on_show());
    }
    // Frames 0, 10, 20, 30 and 40 (each says hello on its own connection).
    EXPECT_TRUE(checkpoints_reach(5));
    for (std::size_t f : {0, 1, 9, 10, 11, 19, 20, 21, 30, 39, 40, 41, 44})
        EXPECT_EQ(at(f), seen[f]) << "frame " << f;
    for (std::size_t f : {20, 19, 21, 10, 0, 45, 31}) {
        ASSERT_EQ(control(serve::ControlRequest::Seek, static_cast<long long>(f)).status, 200);
        EXPECT_EQ(on_show(), seen[f]) << "frame " << f;
    }
    // Playing back from frame 31 keeps every checkpoint, and adds one at 41.
    frames(10);
    EXPECT_EQ(state()["frame"], 41);
    EXPECT_TRUE(checkpoints_reach(6));
    EXPECT_EQ(json::parse(session->timeline_text())["newest"], 45);
}

// A plug-in that crashes or hangs at the trace's frame 100 (the 101st run) ends its
// worker, not the session: the fault says why, naming the trace's frame, earlier frames
// are there to go back to, and going on from them runs into the same end.
TEST_F(History, ACrashOrAHangIsAPlaceInHistory) {
    const std::pair<const char*, const char*> cases[] = {
        {CINDERLOCK_CRASH_PLUGIN_PATH,
         "the plug-in crashed at frame 100 (SIGSEGV, segmentation fault)"},
        {CINDERLOCK_HANG_PLUGIN_PATH, "the plug-in did not yield for 5 s at frame 100"},
    };
    for (const auto& [plugin, why] : cases) {
        SCOPED_TRACE(why);
        open("end 1000\n", plugin);
        frames(99);
        const std::string frame50 = at(50);
        ASSERT_EQ(control(serve::ControlRequest::Step, 5).status, 200);
        // The last good frame is shown with the fault, however many frames were published.
        ASSERT_TRUE(wait_for([](const json& s) { return s["over"] == true && s["frame"] == 100; }));
        EXPECT_EQ(session->fault(), why);
        const json shown = state();
        EXPECT_EQ(shown["fault"], why);
        EXPECT_EQ(shown["frame"], 100); // frames run: the trace's frame 99 on show
        EXPECT_EQ(control(serve::ControlRequest::Resume).status, 409);
        EXPECT_NE(saved().find("end 1650\n"), std::string::npos); // the trace's frame 99
        json log = json::array();
        for (std::uint64_t next = 0; log.empty() || log.back()["kind"] != "fault";) {
            std::vector<std::string> lines;
            session->log_since(next, lines);
            ASSERT_FALSE(lines.empty());
            for (const std::string& line : lines) log.push_back(json::parse(line));
        }
        EXPECT_EQ(log.back()["text"], why);

        ASSERT_EQ(control(serve::ControlRequest::Seek, 50).status, 200);
        EXPECT_EQ(on_show(), frame50);
        EXPECT_FALSE(session->over());
        frames(40);
        ASSERT_EQ(control(serve::ControlRequest::Step, 20).status, 200);
        ASSERT_TRUE(wait_for([](const json& s) { return s["over"] == true; }));
        EXPECT_EQ(session->fault(), why);
        TearDown();
    }
}

//-----------------------------------------------------------------------------
// Another build
//-----------------------------------------------------------------------------

// The plug-in file the session watches, in a folder of its own: builds are put there
// as a build would put them.
class Builds : public History {
  protected:
    void SetUp() override {
        folder = temp.file("builds");
        std::filesystem::create_directories(folder);
        plugin = folder + "/probe.so";
        put(CINDERLOCK_QUIET_PLUGIN_PATH);
    }
    void TearDown() override {
        History::TearDown();
        std::filesystem::remove_all(folder);
    }
    // Moved into place whole, as a linker's rename does.
    void put(const char* build) {
        std::filesystem::copy_file(build, plugin + ".new",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(plugin + ".new", plugin);
    }
    serve::ControlAnswer reload(bool previous = false) {
        serve::ControlRequest r;
        r.action = serve::ControlRequest::Reload;
        r.previous = previous;
        return session->control(r);
    }
    std::string folder, plugin;
};

TEST_F(Builds, TheSameBuildBehavesTheSameOverEveryFrame) {
    open("end 1000\n", plugin);
    frames(120);
    const std::string before = on_show();
    const json build = state()["build"];
    EXPECT_EQ(build["reloads"], 0);
    EXPECT_EQ(build["since_frame"], 0);
    EXPECT_EQ(build["path"], plugin);
    EXPECT_EQ(build["id"].get<std::string>().size(), 12u);
    EXPECT_TRUE(state()["compare"].is_null());

    ASSERT_EQ(reload().status, 200);
    const json after = state();
    EXPECT_EQ(after["frame"], 120);
    EXPECT_EQ(after["compare"].dump(), R"({"first_difference":null,"frames":120})");
    EXPECT_EQ(after["build"]["reloads"], 1);
    EXPECT_EQ(after["build"]["since_frame"], 120);
    EXPECT_EQ(after["build"]["id"], build["id"]);
    EXPECT_EQ(after["build"]["error"], "");
    // Everything but the build's own fields is as it was.
    json a = json::parse(before), b = after;
    for (json* j : {&a, &b})
        for (const char* key : {"build", "compare", "calls", "mode", "branch", "newest"})
            j->erase(key);
    EXPECT_EQ(a, b);
}

// A build that asks for the player's index in its 50th frame run (the trace's 49): the
// comparison names that frame (as /api/state numbers it, 50) and its first call, the
// old build's and the new one's; going back works in the new build's frames.
TEST_F(Builds, AChangedBuildIsComparedToTheFirstCallThatDiffers) {
    open("end 1000\n", plugin);
    frames(120);
    put(CINDERLOCK_ASKS_PLUGIN_PATH);
    ASSERT_EQ(reload().status, 200);
    const json shown = state();
    EXPECT_EQ(shown["frame"], 120);
    EXPECT_EQ(shown["compare"].dump(),
              R"({"first_difference":{"after":{"args":[],"native":"0x4F8644AF03D0E0D6",)"
              R"("result":0,"role":"player index"},"before":{"host":"scriptWait","ms":0},)"
              R"("call":0,"frame":50},"frames":120})");
    EXPECT_NE(shown["build"]["id"], "");
    const std::string frame50 = at(50);
    EXPECT_EQ(json::parse(frame50)["calls"]["calls"][0]["native"], "0x4F8644AF03D0E0D6");
    ASSERT_EQ(control(serve::ControlRequest::Seek, 50).status, 200);
    EXPECT_EQ(on_show(), frame50);

    // The branch before the reload keeps the old build's frames as first seen.
    const json branches = json::parse(session->branches_text());
    ASSERT_EQ(branches.size(), 2u);
    EXPECT_EQ(branches[0]["current"], false);
    EXPECT_EQ(branches[1]["current"], true);
    EXPECT_EQ(branches[1]["build"], shown["build"]["id"]);
    EXPECT_NE(branches[0]["build"], branches[1]["build"]);
    EXPECT_EQ(branches[1]["to_frame"], 120);
    ASSERT_EQ(control(serve::ControlRequest::Branch, 1).status, 200);
    EXPECT_EQ(state()["frame"], 50);
    EXPECT_EQ(state()["mode"], "playback");
    EXPECT_EQ(json::parse(on_show())["calls"]["calls"][0]["host"], "scriptWait");
    ASSERT_EQ(control(serve::ControlRequest::Branch, 2).status, 200);
    EXPECT_EQ(on_show(), frame50);

    // One step back to the build before.
    ASSERT_EQ(reload(true).status, 200);
    EXPECT_EQ(state()["frame"], 50);
    EXPECT_EQ(state()["compare"]["first_difference"]["frame"], 50);
    EXPECT_EQ(json::parse(on_show())["calls"]["calls"][0]["host"], "scriptWait");
    EXPECT_EQ(state()["build"]["reloads"], 2);

    // The same build once more, against the digests that reload kept for its branch (the
    // build before's up to frame 49, its own from 50): nothing differs.
    put(CINDERLOCK_QUIET_PLUGIN_PATH);
    ASSERT_EQ(reload().status, 200);
    EXPECT_EQ(state()["compare"].dump(), R"({"first_difference":null,"frames":120})");
}

// Paused at frame 60 of 1000 recorded, a build that first changes at the trace's frame
// 900 (the 901st run, as the API counts): the new build plays the whole recording,
// finds it there, and the session stays at 60.
TEST_F(Builds, ADifferenceAfterTheFrameOnShowIsFound) {
    open("end 1000\n", plugin);
    frames(1000);
    ASSERT_EQ(control(serve::ControlRequest::Seek, 60).status, 200);
    put(CINDERLOCK_LATE_PLUGIN_PATH);
    ASSERT_EQ(reload().status, 200);
    const json shown = state();
    EXPECT_EQ(shown["frame"], 60);
    EXPECT_EQ(shown["mode"], "playback");
    EXPECT_EQ(shown["newest"], 1000);
    EXPECT_EQ(shown["compare"]["frames"], 1000);
    EXPECT_EQ(shown["compare"]["first_difference"]["frame"], 901);
    EXPECT_EQ(shown["build"]["since_frame"], 60);
    EXPECT_TRUE(shown["build"]["comparing"].is_null());
    // The recording ahead is the new build's: played on, frame 900 asks.
    EXPECT_EQ(json::parse(at(901))["calls"]["calls"][0]["native"], "0x4F8644AF03D0E0D6");
}

// A build that changes only a number, or only a text, of a call made in every frame:
// the comparison names the frame and the call, with both arguments.
TEST_F(Builds, AChangeOfOneArgumentIsFound) {
    const std::string sound = R"({"args":[)";
    const std::string rest = R"(],"native":"0x67C540AA08E4A6F5","role":"front-end sound"})";
    const struct {
        const char* build;
        const char* after;
    } cases[] = {
        {CINDERLOCK_NUMBER_PROBE_PATH, R"(7,"NAV_UP_DOWN","HUD_FRONTEND_DEFAULT_SOUNDSET",0)"},
        {CINDERLOCK_TEXT_PROBE_PATH, R"(-1,"SELECT","HUD_FRONTEND_DEFAULT_SOUNDSET",0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.build);
        put(CINDERLOCK_SOUND_PROBE_PATH);
        open("end 1000\n", plugin);
        frames(40);
        put(c.build);
        ASSERT_EQ(reload().status, 200);
        const json first = state()["compare"]["first_difference"];
        EXPECT_EQ(first["frame"], 20);
        EXPECT_EQ(first["call"], 0);
        EXPECT_EQ(first["before"].dump(),
                  sound + R"(-1,"NAV_UP_DOWN","HUD_FRONTEND_DEFAULT_SOUNDSET",0)" + rest);
        EXPECT_EQ(first["after"].dump(), sound + c.after + rest);
        session.reset();
    }
}

// A file that is not a plug-in, or one still being written, leaves the running build
// and the session as they were, and says why; the next good build loads.
TEST_F(Builds, ABrokenOrHalfWrittenBuildLosesNothing) {
    open("end 1000\n", plugin);
    frames(60);
    const std::string before = on_show();
    const std::string id = state()["build"]["id"];
    {
        std::ofstream half(plugin, std::ios::binary | std::ios::trunc);
        std::ifstream whole(CINDERLOCK_ASKS_PLUGIN_PATH, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(whole), {});
        half.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 3));
    }
    const serve::ControlAnswer half = reload();
    EXPECT_EQ(half.status, 409);
    const json build = state()["build"];
    // Cut short, the file may not load, or crash the loader: either way, said.
    EXPECT_NE(build["error"], "") << build;
    EXPECT_EQ(build["id"], id);
    EXPECT_EQ(build["reloads"], 0);
    json a = json::parse(before), b = json::parse(on_show());
    a.erase("build");
    b.erase("build");
    EXPECT_EQ(a, b);
    // The session goes on in the old build.
    frames(1);
    EXPECT_EQ(state()["frame"], 61);

    // Not a plug-in at all: named by the path watched, once (not the private copy's).
    {
        std::ofstream text(plugin, std::ios::binary | std::ios::trunc);
        text << std::string(100, '#') << '\n';
    }
    EXPECT_EQ(reload().status, 409);
    EXPECT_EQ(state()["build"]["error"], "cannot load " + plugin + ": invalid ELF header");

    put(CINDERLOCK_BAD_PLUGIN_PATH); // calls a native the game lacks in its first frame
    EXPECT_EQ(reload().status, 409);
    EXPECT_EQ(state()["build"]["error"],
              "the new build stopped at frame 0: native 0x1234567890ABCDEF is unknown to the "
              "simulated game (the game may have it): run with --stub-unknown to answer it "
              "with 0");
    put(CINDERLOCK_ASKS_PLUGIN_PATH);
    ASSERT_EQ(reload().status, 200);
    EXPECT_EQ(state()["build"]["error"], "");
    EXPECT_EQ(state()["build"]["reloads"], 1);
    EXPECT_EQ(state()["frame"], 61);
}

// Watched, a build written slowly in place is loaded once, when it is whole.
TEST_F(Builds, AWatchedBuildIsLoadedOnceItIsWhole) {
    serve::SessionOptions options;
    options.scenario = sim::parse_scenario("end 1000\n", "test.scenario");
    options.plugin = plugin;
    options.paused = true;
    options.watch = true;
    session = std::make_unique<serve::LiveSession>(options);
    std::string error;
    ASSERT_TRUE(session->start(error)) << error;
    frames(60);
    std::ifstream whole(CINDERLOCK_ASKS_PLUGIN_PATH, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(whole), {});
    {
        std::ofstream out(plugin, std::ios::binary | std::ios::trunc);
        // A third, a pause shorter than the watch's half second, then the rest.
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 3));
        out.flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        out.write(bytes.data() + bytes.size() / 3,
                  static_cast<std::streamsize>(bytes.size() - bytes.size() / 3));
    }
    ASSERT_TRUE(wait_for([](const json& s) { return s["build"]["reloads"] == 1; }));
    EXPECT_EQ(state()["build"]["error"], "");
    EXPECT_EQ(state()["compare"]["first_difference"]["frame"], 50);
}

TEST_F(History, OutOfRangeAndWhileRunningAreRefused) {
    open();
    frames(5);
    EXPECT_EQ(control(serve::ControlRequest::Back, 6).status, 400);
    EXPECT_EQ(control(serve::ControlRequest::Seek, 6).status, 400);
    EXPECT_EQ(session->state_at(6, false).status, 400);
    EXPECT_EQ(control(serve::ControlRequest::Back, 5).status, 200);
    EXPECT_EQ(state()["frame"], 0);
    ASSERT_EQ(control(serve::ControlRequest::Resume).status, 200);
    EXPECT_EQ(control(serve::ControlRequest::Seek, 3).status, 409);
    // Refused, it changed nothing: the session runs on (its frame moves with the clock).
    EXPECT_EQ(state()["control"]["paused"], false);
}

// Going back only looks: resuming plays the recorded frames as first seen, with their
// input and marks, writes nothing to the trace, and turns live at the newest frame.
TEST_F(History, GoingBackAndResumingPlaysTheRecordedFuture) {
    const std::vector<std::string> seen = record_forty_frames();
    const std::string timeline = session->timeline_text();
    const std::uint64_t traced = state()["trace_bytes"];
    ASSERT_EQ(control(serve::ControlRequest::Back, 25).status, 200);
    EXPECT_EQ(state()["mode"], "playback");
    EXPECT_EQ(state()["newest"], 40);
    for (std::size_t f = 16; f <= 40; ++f) {
        frames(1);
        ASSERT_EQ(on_show(), seen[f]) << "frame " << f;
    }
    EXPECT_EQ(state()["mode"], "live");
    EXPECT_EQ(state()["trace_bytes"], traced);
    // The same marks, the key of frame 21 among them; a branch of one.
    EXPECT_EQ(json::parse(session->timeline_text())["marks"], json::parse(timeline)["marks"]);
    EXPECT_EQ(json::parse(session->branches_text()).size(), 1u);
    frames(5);
    EXPECT_EQ(state()["newest"], 45);
    EXPECT_GT(state()["trace_bytes"], traced);
}

// A new input in playback starts a branch where the frames stand; the future it
// replaces is kept as the branch before, whose frames, log and saved session are as
// first seen. Each branch's saved session replays its own frames of the trace.
TEST_F(History, ANewInputInPlaybackMakesABranchAndKeepsTheOldOne) {
    const std::vector<std::string> seen = record_forty_frames();
    const std::string saved_first = saved();
    ASSERT_EQ(control(serve::ControlRequest::Back, 25).status, 200);
    const std::string first_trace = trace_text();
    const serve::ParsedRequest wanted =
        serve::parse_event_request(R"({"event":"wanted"})", session->vehicle_models());
    const serve::ControlAnswer branched = session->submit(*wanted.input);
    ASSERT_EQ(branched.status, 200) << branched.error;
    EXPECT_EQ(json::parse(branched.body)["message"],
              "a new branch from frame 14; the one before is kept as branch 1");
    tap(0x68);
    frames(10);
    EXPECT_EQ(state()["mode"], "live");
    EXPECT_EQ(state()["branch"], 2);
    const json timeline = json::parse(session->timeline_text());
    EXPECT_EQ(timeline["newest"], 25);
    std::vector<std::string> marks;
    for (const json& m : timeline["marks"])
        marks.push_back(std::to_string(m["frame"].get<int>()) + " " + m["kind"].get<std::string>() +
                        " " + m["text"].get<std::string>());
    EXPECT_EQ(marks, (std::vector<std::string>{"16 key num8 (104)", "16 event wanted level 1"}));
    const json branches = json::parse(session->branches_text());
    ASSERT_EQ(branches.size(), 2u);
    const std::string build = branches[0]["build"];
    EXPECT_EQ(build.size(), 12u);
    EXPECT_EQ(branches.dump(), R"([{"build":")" + build +
                                   R"(","current":false,"from_frame":0,"id":1,"inputs":2,)"
                                   R"("to_frame":40},{"build":")" +
                                   build +
                                   R"(","current":true,"from_frame":15,"id":2,"inputs":3,)"
                                   R"("to_frame":25}])");
    const std::string saved_second = saved();
    EXPECT_EQ(session->scenario(1).body, saved_first);

    // The trace: the first branch's frames, then a line naming the second, then its own.
    const std::vector<std::string> trace = lines_of(trace_text());
    const std::vector<std::string> first = lines_of(first_trace);
    ASSERT_GT(trace.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + first.size()), first);
    EXPECT_EQ(trace[first.size()], R"({"branch":2,"build":")" + build + R"(","from_frame":15})");

    // Back on the first branch at the frame on show: its frame as first seen, its log
    // without the second's event.
    ASSERT_EQ(control(serve::ControlRequest::Branch, 1).status, 200);
    EXPECT_EQ(state()["branch"], 1);
    EXPECT_EQ(state()["mode"], "playback");
    EXPECT_EQ(on_show(), seen[25]);
    std::uint64_t next = 0;
    std::vector<std::string> log;
    session->log_since(next, log);
    for (const std::string& line : log) EXPECT_EQ(line.find("wanted"), std::string::npos) << line;
    session.reset();

    // Each branch's saved session runs to its own frames of the trace.
    std::vector<std::string> second;
    for (const std::string& line : first)
        if (json::parse(line)["frame"].get<std::uint64_t>() < 15) second.push_back(line);
    for (std::size_t i = first.size() + 1; i < trace.size(); ++i) second.push_back(trace[i]);
    for (const auto& [text, expected] :
         {std::pair{saved_first, first}, std::pair{saved_second, second}}) {
        const std::vector<std::string> replay = lines_of(replay_trace(text));
        ASSERT_GE(replay.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(replay[i], expected[i]) << "line " << i + 1 << "\n" << text;
    }
}

//-----------------------------------------------------------------------------
// Breakpoints
//-----------------------------------------------------------------------------

std::vector<serve::Breakpoint> breakpoints(const std::string& text) {
    serve::ParsedBreakpoints parsed = serve::parse_breakpoints(text);
    EXPECT_TRUE(parsed.list) << parsed.error;
    return parsed.list ? *parsed.list : std::vector<serve::Breakpoint>{};
}

TEST_F(History, EachBreakpointKindPausesAtTheEndOfItsFrame) {
    struct Case {
        const char* list;
        const char* scenario;
        std::uint64_t frame;  // where it pauses
        const char* expected; // the "break" of /api/state's control
    };
    const Case cases[] = {
        // The menu's first rectangle, in the frame that opens it.
        {R"([{"native":"0x3A618A217E5154F0"}])", AcceptCall, 22,
         R"({"breakpoint":{"native":"0x3A618A217E5154F0"},"call":22,"frame":22,"index":0})"},
        // Not the main menu's texts: the call options' first row, as drawn (padded).
        {R"([{"native":"0x6C188BE134E074AA","arg":0,"equals":"CALL #1           "}])", AcceptCall,
         109,
         R"({"breakpoint":{"arg":0,"equals":"CALL #1           ","native":"0x6C188BE134E074AA"},)"
         R"("call":73,"frame":109,"index":0})"},
        {R"([{"status":true}])", AcceptCall, 129,
         R"({"breakpoint":{"status":true},"frame":129,"index":0,"text":"P32A Unit be advised: )"
         R"(Citizen threating suicide, LSPD want you on the scene."})"},
        {R"([{"created":true}])", AcceptCall, 129,
         R"({"breakpoint":{"created":true},"frame":129,"index":0,"text":"created character 2 )"
         R"x(a_f_y_tourist_01 at (56.0, 23.0, 3.0)"})x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        open(c.scenario);
        session->set_breakpoints(breakpoints(c.list));
        const std::uint64_t frame = run_to_break(200);
        EXPECT_TRUE(session->control_state().paused);
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(break_hit().dump(), c.expected);
        EXPECT_EQ(json::parse(session->state_text(false))["control"]["break"], break_hit());
        // Resuming clears it. The list goes first, so that the next frame, run at once,
        // cannot hit it again before the break is looked at.
        session->set_breakpoints({});
        ASSERT_EQ(control(serve::ControlRequest::Resume).status, 200);
        EXPECT_TRUE(break_hit().is_null());
        TearDown();
    }
}

// The frame loop running as fast as it can stops by itself at the frame that calls
// the native, and stays there.
TEST_F(History, TheRunningLoopStopsAtTheBreakpointsFrame) {
    open("at 300 tap num1\nend 1000\n");
    session->set_breakpoints(breakpoints(R"([{"native":"0x3A618A217E5154F0"}])"));
    ASSERT_EQ(control(serve::ControlRequest::Speed, 0).status, 200);
    ASSERT_EQ(control(serve::ControlRequest::Resume).status, 200);
    // The break is told only once its frame is published: the frame is there with it.
    ASSERT_TRUE(wait_for([](const json& s) { return s["control"].contains("break"); }));
    const json shown = state();
    EXPECT_EQ(shown["control"]["break"]["frame"], 22);
    EXPECT_EQ(shown["frame"], 22);
    EXPECT_TRUE(shown["control"]["paused"]);
    // And it stays there.
    session->wait_frame(session->frame_number(), std::chrono::milliseconds(200));
    EXPECT_EQ(state()["frame"], 22);
}

TEST_F(History, AFaultBreakpointPausesOnTheBrokenFrame) {
    open("end 1000\n", CINDERLOCK_BAD_PLUGIN_PATH);
    session->set_breakpoints(breakpoints(R"([{"fault":true}])"));
    run_to_break(5);
    EXPECT_TRUE(session->control_state().paused);
    EXPECT_EQ(break_hit().dump(),
              R"({"breakpoint":{"fault":true},"frame":1,"index":0,"text":"native )"
              R"x(0x1234567890ABCDEF is unknown to the simulated game (the game may have )x"
              R"x(it): run with --stub-unknown to answer it with 0"})x");
}

TEST(Breakpoints, BadListsAreRefusedWithWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"native":"0x3A618A217E5154F0"})", "breakpoints come as a JSON list ([] clears them)"},
        {R"([{"native":"0x1234"}])", "breakpoint 0: native 0x1234 is not in the game's table"},
        {R"([{"native":"3A618A217E5154F0"}])",
         "breakpoint 0: \"native\" must be a hash such as \"0x4CE4C1E8AF38C1AA\""},
        {R"([{"native":"0x3A618A217E5154F0","arg":9,"equals":1}])",
         "breakpoint 0: \"arg\" must be a slot of 0x3A618A217E5154F0: 0 to 8"},
        {R"([{"native":"0x3A618A217E5154F0","arg":1}])",
         "breakpoint 0: \"arg\" and \"equals\" go together"},
        {R"([{"status":false}])", "breakpoint 0: \"status\" must be true"},
        {R"([{"created":true,"fault":true}])",
         "breakpoint 0: a {\"created\": true} breakpoint takes no other field"},
        {R"([7])", "breakpoint 0: each breakpoint must be an object"},
    };
    for (const auto& [body, why] : cases) {
        const serve::ParsedBreakpoints parsed = serve::parse_breakpoints(body);
        EXPECT_FALSE(parsed.list) << body;
        EXPECT_EQ(parsed.error, why) << body;
    }
    EXPECT_EQ(serve::breakpoints_json(*serve::parse_breakpoints("[]").list), "[]");
}

//-----------------------------------------------------------------------------
// The routes: statuses and bodies as the server sends them
//-----------------------------------------------------------------------------

class Routes : public History {
  protected:
    serve::HttpResponse call(const std::string& method, const std::string& target,
                             const std::string& body = "") {
        if (routes.empty()) routes = serve::viewer_routes(*session);
        serve::HttpRequest req;
        req.method = method;
        req.body = body;
        serve::split_target(target, req.path, req.query);
        serve::HttpResponse res;
        for (const serve::Route& r : routes) {
            if (r.method != method || r.path != req.path) continue;
            if (!r.handle_async) {
                r.handle(req, res);
                return res;
            }
            // Answered on the session's thread: waited for here.
            std::promise<serve::HttpResponse> answer;
            r.handle_async(
                req, [&answer](serve::HttpResponse out) { answer.set_value(std::move(out)); });
            return answer.get_future().get();
        }
        res.status = 404;
        return res;
    }
    std::vector<serve::Route> routes;
};

TEST_F(Routes, BackSeekAndPastFramesOverTheInterface) {
    open("at 100 tap num1\nend 1000\n");
    std::vector<std::string> seen{on_show()};
    for (int f = 1; f <= 40; ++f) {
        if (f == 20) tap(0x62);
        frames(1);
        seen.push_back(on_show());
    }
    const auto control = [&](const std::string& body) {
        return call("POST", "/api/control", body).status;
    };
    EXPECT_EQ(control(R"({"action":"back","frames":41})"), 400);
    EXPECT_EQ(control(R"({"action":"back","frames":0})"), 400);
    EXPECT_EQ(control(R"({"action":"back","frames":601})"), 400);
    EXPECT_EQ(control(R"({"action":"seek","frame":41})"), 400);
    EXPECT_EQ(control(R"({"action":"seek","frame":-1})"), 400);
    EXPECT_EQ(call("GET", "/api/state").body, session->state_text(false));
    // Running, the frames go on by themselves: going back waits for a pause.
    EXPECT_EQ(control(R"({"action":"resume"})"), 200);
    EXPECT_EQ(control(R"({"action":"back","frames":1})"), 409);
    EXPECT_EQ(control(R"({"action":"seek","frame":3})"), 409);
    EXPECT_EQ(control(R"({"action":"pause"})"), 200);
    const std::uint64_t newest = state()["frame"];
    EXPECT_EQ(call("GET", "/api/state?frame=" + std::to_string(newest + 1)).status, 400);

    EXPECT_EQ(control(R"({"action":"seek","frame":40})"), 200);
    EXPECT_EQ(control(R"({"action":"back","frames":30})"), 200);
    EXPECT_EQ(frame_only(call("GET", "/api/state?calls=1").body), seen[10]);
    EXPECT_EQ(control(R"({"action":"seek","frame":40})"), 200);
    EXPECT_EQ(frame_only(call("GET", "/api/state?calls=1").body), seen[40]);
    EXPECT_EQ(frame_only(call("GET", "/api/state?frame=5&calls=1").body), seen[5]);
    EXPECT_EQ(frame_only(call("GET", "/api/state?frame=0&calls=1").body), seen[0]);
    EXPECT_EQ(call("GET", "/api/state?frame=x").status, 400);
    EXPECT_EQ(call("GET", "/api/state?frame=-3").status, 400);
    EXPECT_EQ(frame_only(call("GET", "/api/state?calls=1").body), seen[40]); // reading did not move
    EXPECT_EQ(call("GET", "/api/timeline?since=x").status, 400);

    const json timeline = json::parse(call("GET", "/api/timeline").body);
    EXPECT_EQ(timeline["frame"], 40);
    EXPECT_EQ(timeline["newest"], newest);
    EXPECT_EQ(timeline["marks"].dump(), R"x([{"frame":20,"kind":"key","text":"num2 (98)"}])x");
    EXPECT_EQ(json::parse(call("GET", "/api/timeline?since=20").body)["marks"].size(), 0u);
    EXPECT_EQ(json::parse(call("GET", "/api/timeline?since=19").body)["marks"], timeline["marks"]);
}

TEST_F(Routes, BreakpointsAreReplacedReadAndCleared) {
    open();
    const char* list = R"([{"native":"0x3A618A217E5154F0"},{"status":true}])";
    serve::HttpResponse res = call("POST", "/api/breakpoints", list);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(call("GET", "/api/breakpoints").body,
              R"([{"native":"0x3A618A217E5154F0"},{"status":true}])");
    res = call("POST", "/api/breakpoints", R"([{"fault":1}])");
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, R"({"error":"breakpoint 0: \"fault\" must be true"})");
    EXPECT_EQ(call("GET", "/api/breakpoints").body,
              R"([{"native":"0x3A618A217E5154F0"},{"status":true}])");
    EXPECT_EQ(call("POST", "/api/breakpoints", "[]").body, "[]");
    EXPECT_EQ(call("GET", "/api/breakpoints").body, "[]");
}

//-----------------------------------------------------------------------------
// Every request answered, whatever the worker does
//-----------------------------------------------------------------------------

// A request sent now, answered on the session's thread; waited for later.
std::future<serve::ControlAnswer> ask(serve::LiveSession& session, serve::ControlRequest r) {
    auto promise = std::make_shared<std::promise<serve::ControlAnswer>>();
    auto answer = promise->get_future();
    session.control(r, [promise](serve::ControlAnswer a) { promise->set_value(std::move(a)); });
    return answer;
}

// The worker stopped (as a debugger or SIGSTOP stops it) while paused: a control gets
// 503 once it has waited as long as a frame may take, a seek sent after it takes the
// session on in a new worker, and a key sent to the stopped one is applied there.
TEST_F(History, EveryRequestIsAnsweredWhileTheWorkerIsStopped) {
    struct Case {
        const char* name;
        std::optional<serve::ControlRequest::Action> action; // none: a key
        long long n;
    };
    for (const Case& c :
         {Case{"pause", serve::ControlRequest::Pause, 0},
          Case{"resume", serve::ControlRequest::Resume, 0},
          Case{"step", serve::ControlRequest::Step, 3},
          Case{"speed", serve::ControlRequest::Speed, 4}, Case{"key", std::nullopt, 0}}) {
        SCOPED_TRACE(c.name);
        open("end 100000\n");
        frames(10);
        const auto stopped = static_cast<pid_t>(session->worker_pid());
        ASSERT_GT(stopped, 0);
        ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
        std::optional<std::future<serve::ControlAnswer>> asked;
        if (c.action)
            asked = ask(*session, request(*c.action, c.n));
        else
            tap(0x62); // numeric keypad 2
        auto seek = ask(*session, request(serve::ControlRequest::Seek, 5));
        if (asked) {
            ASSERT_EQ(asked->wait_for(std::chrono::seconds(10)), std::future_status::ready);
            const serve::ControlAnswer a = asked->get();
            EXPECT_EQ(a.status, 503);
            EXPECT_EQ(a.error, "the worker stopped answering");
        }
        ASSERT_EQ(seek.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(seek.get().status, 200);
        EXPECT_EQ(state()["frame"], 5);
        ::kill(stopped, SIGCONT);
        // The key, sent at frame 10, waits for the frame after it: played back to there.
        frames(6);
        if (!c.action) {
            EXPECT_NE(saved().find("at 166 down num2\n"), std::string::npos) << saved();
        }
        TearDown();
    }
}

// Stopped and let go again, the worker answers late and the session goes on with it.
TEST_F(History, AWorkerLetGoAgainGoesOn) {
    open("end 100000\n");
    frames(10);
    const auto pid = static_cast<pid_t>(session->worker_pid());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    EXPECT_EQ(control(serve::ControlRequest::Step, 2).status, 503);
    EXPECT_EQ(state()["fault"], "the worker stopped answering at frame 9"); // the trace's
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    // The late step runs; the fault clears when the worker speaks.
    ASSERT_TRUE(wait_for([](const json& s) { return s["frame"] == 12 && s["fault"] == ""; }));
    frames(3);
    EXPECT_EQ(session->worker_pid(), pid);
    EXPECT_EQ(state()["phase"], "paused");
}

// A worker killed between frames: the session shows the frame it stood at, and the
// fault names the last frame run by its number in the trace.
TEST_F(History, AWorkerKilledWhilePausedShowsItsFrame) {
    open("end 100000\n");
    frames(50);
    ASSERT_EQ(::kill(static_cast<pid_t>(session->worker_pid()), SIGKILL), 0);
    ASSERT_TRUE(wait_for([](const json& s) { return s["over"] == true; }));
    const json s = state();
    EXPECT_EQ(s["frame"], 50);
    EXPECT_EQ(s["phase"], "faulted");
    EXPECT_EQ(s["fault"], "the worker running the plug-in ended after frame 49");
    EXPECT_EQ(control(serve::ControlRequest::Resume).status, 409);
    ASSERT_EQ(control(serve::ControlRequest::Back, 10).status, 200);
    EXPECT_EQ(state()["frame"], 40);
    EXPECT_EQ(state()["phase"], "paused");
}

// A reload under way: a seek is refused with why, a key waits for the new build and is
// in the saved session; at once after the answer every frame can be reached (each
// reload a branch of its own, with the whole input).
TEST_F(Builds, RequestsDuringAndAfterAReload) {
    open("end 100000\n", plugin);
    frames(120);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        auto reloaded = ask(*session, request(serve::ControlRequest::Reload));
        // Handled in order on the session's thread: the reload is under way for these.
        auto seek = ask(*session, request(serve::ControlRequest::Seek, 10));
        tap(0x68); // numeric keypad 8
        const serve::ControlAnswer refused = seek.get();
        EXPECT_EQ(refused.status, 409);
        EXPECT_EQ(refused.error, "a reload is under way");
        ASSERT_EQ(reloaded.get().status, 200);
        ASSERT_EQ(control(serve::ControlRequest::Back, 5).status, 200);
        ASSERT_EQ(control(serve::ControlRequest::Seek, 1).status, 200);
        ASSERT_EQ(control(serve::ControlRequest::Seek, 120 + static_cast<long long>(i)).status,
                  200);
        frames(1);
    }
    std::size_t keys = 0;
    const std::string text = saved();
    for (std::size_t at = 0; (at = text.find(" down num8\n", at)) != std::string::npos; ++at)
        ++keys;
    EXPECT_EQ(keys, 20u) << text;
}

// The trace holds every whole frame before a crash or a hang: the same lines as the
// saved session run on its own, up to the fault.
TEST_F(History, TheTraceHoldsEveryFrameBeforeAFault) {
    with_trace = true;
    for (const char* plugin : {CINDERLOCK_CRASH_PLUGIN_PATH, CINDERLOCK_HANG_PLUGIN_PATH}) {
        SCOPED_TRACE(plugin);
        open("end 100000\n", plugin);
        ASSERT_EQ(control(serve::ControlRequest::Speed, 0).status, 200);
        ASSERT_EQ(control(serve::ControlRequest::Resume).status, 200);
        // The last good frame is run again to be shown: saved up to it.
        ASSERT_TRUE(wait_for([](const json& s) { return s["over"] == true && s["frame"] == 100; }));
        std::ifstream in(trace_path, std::ios::binary);
        const std::vector<std::string> live =
            lines_of(std::string(std::istreambuf_iterator<char>(in), {}));
        const std::vector<std::string> replay = lines_of(replay_trace(saved(), plugin));
        ASSERT_GT(live.size(), 100u); // a line at least for each frame's wait
        ASSERT_EQ(replay.size(), live.size());
        for (std::size_t i = 0; i < live.size(); ++i)
            ASSERT_EQ(replay[i], live[i]) << "line " << i + 1;
        // The trace's frame 99 is the 100th run: the last before the one that broke.
        EXPECT_NE(live.back().find("\"frame\":99,"), std::string::npos) << live.back();
        TearDown();
    }
}

// A watched file is loaded once it stood still over two looks after the one that saw
// it change: a build still being written between two looks is not loaded.
TEST(BuildWatchRule, LoadsAChangeOnlyOnceItStoodStillForTwoLooks) {
    using namespace std::chrono_literals;
    const std::filesystem::file_time_type t0{};
    const serve::FileLook a{100, t0}, b{200, t0 + 1s}, c{300, t0 + 2s};
    struct Case {
        const char* name;
        std::vector<std::optional<serve::FileLook>> looks;
        std::vector<bool> free; // per look; empty: always
        std::vector<int> loads; // the looks (from 0) that load
    };
    const Case cases[] = {
        {"unchanged", {a, a, a, a}, {}, {}},
        {"a change, then still", {b, b, b, b, b}, {}, {2}},
        {"changing at every look", {b, c, b, c, b, c}, {}, {}},
        {"changed again after one still look", {b, b, c, c, c}, {}, {4}},
        {"unreadable between", {b, std::nullopt, b, b}, {}, {3}},
        {"busy at first", {b, b, b, b, b}, {true, true, false, true, true}, {3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        serve::BuildWatch watch;
        watch.loaded(a);
        std::vector<int> loads;
        for (std::size_t i = 0; i < k.looks.size(); ++i)
            if (watch.look(k.looks[i], k.free.empty() || k.free[i]))
                loads.push_back(static_cast<int>(i));
        EXPECT_EQ(loads, k.loads);
    }
}

// Which checkpoints serve which branch: frames two branches ran alike, through forks
// and reloads (another build shares not even frame 0); the oldest branch goes first,
// never the current one or the one a trip goes to.
TEST(Branches, ShareTheFramesUpToTheirForksAndKeepSixteen) {
    serve::BranchTable table;
    table.start("aaa", "copy-a");
    std::vector<std::uint64_t> dropped;
    const std::uint64_t two = table.fork(100, table.reserve_id(), dropped).id;
    table.make_current(two);
    const std::uint64_t three = table.fork(50, table.reserve_id(), dropped).id;
    table.make_current(three);
    const std::uint64_t four = table.rebuild("bbb", "copy-b", dropped).id;
    EXPECT_EQ((std::vector<std::uint64_t>{two, three, four}),
              (std::vector<std::uint64_t>{2, 3, 4}));
    EXPECT_EQ(table.shared(1, 2), 100u);
    EXPECT_EQ(table.shared(2, 1), 100u);
    EXPECT_EQ(table.shared(2, 3), 50u);
    EXPECT_EQ(table.shared(1, 3), 50u);
    EXPECT_EQ(table.shared(3, 3), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(table.shared(4, 3), std::nullopt);
    EXPECT_EQ(table.shared(1, 4), std::nullopt);
    struct Case {
        std::uint64_t made_on, frame, in;
        bool holds;
    };
    for (const Case& c : {Case{1, 100, 2, true}, Case{1, 101, 2, false}, Case{2, 60, 3, false},
                          Case{2, 50, 3, true}, Case{1, 0, 4, false}, Case{4, 500, 4, true}})
        EXPECT_EQ(table.holds(c.made_on, c.frame, c.in), c.holds)
            << c.made_on << " at " << c.frame << " in " << c.in;

    table.make_current(2);
    table.pin(1);
    for (int i = 0; i < 13; ++i) table.fork(10, table.reserve_id(), dropped);
    EXPECT_TRUE(dropped.empty());
    table.fork(10, table.reserve_id(), dropped);
    EXPECT_EQ(dropped, std::vector<std::uint64_t>{3});
    EXPECT_EQ(table.size(), serve::MaxKeptBranches + 1);
    EXPECT_NE(table.find(1), nullptr);
    EXPECT_NE(table.find(2), nullptr);
}

// An event no statement can say is named where it applied: in the saved session as a
// comment between the statements around it, and on the timeline.
TEST(InputHistoryProblems, AreNamedInTheSavedSessionAndOnTheTimeline) {
    serve::InputHistory history;
    history.add_timeline(2, "at 33 tap num1\n");
    history.problem(3, 50, "no scenario statement carries this key message\nat 0 kill");
    history.add_timeline(4, "at 66 kill\n");
    history.ran(4);
    std::string text;
    ASSERT_TRUE(history.statements(4, text));
    EXPECT_EQ(text, "at 33 tap num1\n"
                    "# at 50 ms an event was left out: no scenario statement carries this key "
                    "message?at 0 kill\n"
                    "at 66 kill\n");
    const json marks = json::parse(history.marks_text(0));
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0]["frame"], 3);
    EXPECT_EQ(marks[0]["kind"], "problem");
}

} // namespace
