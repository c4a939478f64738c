// serve_history_test.cpp: the live session's history, driven as the server drives it
// (input in, frames stepped while paused, control requests): relative events in one
// frame compose; going back or seeking gives each frame exactly as first seen; the
// session saved after going back replays to the same trace; breakpoints pause.
#include "report/trace.h"
#include "scenario/keys.h"
#include "scenario/scenario.h"
#include "serve/breakpoints.h"
#include "serve/frame_loop.h"
#include "serve/http_routes.h"
#include "serve/live_session.h"
#include "support/run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// A paused session on a scenario, with its trace kept as JSON lines.
class History : public testing::Test {
  protected:
    // Builds the chain the tests work on: the simulation writes its trace through writer, and the
    // session, created paused by its second argument, holds that simulation. The order matters,
    // because start must have succeeded before a session is put on top. The defaults give an empty
    // scenario and the real plug-in.
    void open(const std::string& scenario_text = "end 1000\n",
              const std::string& plugin = CINDERLOCK_PLUGIN_PATH) {
        sim = std::make_unique<sim::Simulation>(sim::parse_scenario(scenario_text, "test.scenario"),
                                                plugin, &writer);
        sim->set_endless(true);
        std::string error;
        ASSERT_TRUE(sim->start(error)) << error;
        session = std::make_unique<serve::LiveSession>(*sim, true);
    }
    // The session was built on *sim, so it goes first. Tests with several cases also call this by
    // hand; the framework's own call afterwards then finds both pointers empty and does nothing.
    void TearDown() override {
        session.reset();
        sim.reset();
    }
    // Steps n frames as the frame loop does while paused.
    void frames(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(session->run_frame());
    }
    // Submits one input without running a frame, so several calls in a row land together in the
    // next frame. Kinds that need no amount, such as Kill, leave number empty.
    void event(serve::LiveInput::Kind kind, std::optional<double> number = {}) {
        serve::LiveInput in;
        in.kind = kind;
        in.number = number;
        session->submit(in);
    }
    json state(bool calls = false) { return json::parse(session->state_text(calls)); }
    // Submits the press and the release back to back, with no frame run between them. The timeline
    // tests see the pair as a single key mark.
    void tap(std::uint32_t code) {
        serve::LiveInput in;
        in.kind = serve::LiveInput::Key;
        in.code = static_cast<int>(code);
        in.down = true;
        session->submit(in);
        in.down = false;
        session->submit(in); // held for one frame
    }
    // Back counts frames and Seek names one, so n is put in both fields and a caller need not know
    // which one the action reads. Actions without a number pass 0.
    serve::ControlAnswer control(serve::ControlRequest::Action action, long long n = 0) {
        serve::ControlRequest r;
        r.action = action;
        r.frames = static_cast<int>(n);
        r.frame = static_cast<std::uint64_t>(n);
        return session->control(r);
    }
    // Runs frames until a breakpoint pauses the session (at most limit): its frame.
    std::uint64_t run_to_break(int limit) {
        // The hit is checked after each frame, so the loop ends on the frame that caused it.
        // Running into limit returns a frame number just the same, so callers must also look at
        // break_hit or the paused flag to know that something was hit.
        for (int i = 0; i < limit; ++i) {
            const bool going = session->run_frame();
            if (!session->control_state().break_hit.empty() || !going) break;
        }
        return state()["frame"].get<std::uint64_t>();
    }
    // No hit is an empty string, which is not valid JSON and would make parse throw; it becomes a
    // null value that tests can check with is_null.
    json break_hit() {
        const std::string hit = session->control_state().break_hit;
        return hit.empty() ? json() : json::parse(hit);
    }

    // Declaration order is part of the design: writer refers to trace_text, sim points to writer
    // and session refers to sim. Members are destroyed in reverse, so each one outlives what uses
    // it.
    std::ostringstream trace_text;
    sim::JsonTraceWriter writer{trace_text};
    std::unique_ptr<sim::Simulation> sim;
    std::unique_ptr<serve::LiveSession> session;
};

// A newline at the end of the text adds no empty last line, so the result has one entry per trace
// record and two traces can be compared by index.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The saved session, run on its own from the start: its trace up to the save point.
std::string replay_trace(const std::string& scenario_text) {
    // Uses its own stream and writer, so the live trace in the fixture is not touched. Unlike open
    // it does not set the simulation endless, and run returns by itself. The caller must already
    // have released the live session and simulation.
    std::ostringstream text;
    sim::JsonTraceWriter writer(text);
    sim::Simulation replay(sim::parse_scenario(scenario_text, "saved.scenario"),
                           CINDERLOCK_PLUGIN_PATH, &writer);
    std::string error;
    // A check that does not abort, because the ASSERT macros return without a value and cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(replay.start(error)) << error;
    replay.run();
    return text.str();
}

TEST_F(History, RelativeEventsInOneFrameComposeAndReplayAsApplied) {
    open();
    frames(2);
    // No amount is given, so each event raises the level by one from where the previous one left
    // it: 1, 2, 3, although no frame runs in between.
    for (int i = 0; i < 3; ++i) event(serve::LiveInput::Wanted);
    // A quarter turn counter-clockwise from facing +y faces -x; the move goes that way.
    event(serve::LiveInput::Turn, 90);
    event(serve::LiveInput::MoveAhead, 10);
    frames(1);
    EXPECT_EQ(sim->world().player.wanted_level, 3);
    const json at = state()["player"]["position"];
    // The player starts at the origin, so ten units ahead after the quarter turn is (-10, 0). The
    // tolerance absorbs the rounding of the turn.
    EXPECT_NEAR(at[0].get<double>(), -10.0, 1e-3);
    EXPECT_NEAR(at[1].get<double>(), 0.0, 1e-3);
    frames(2);

    std::string saved;
    ASSERT_TRUE(session->scenario_text(saved)) << saved;
    // Relative input is saved as the absolute result: three raises become wanted 1, 2 and 3, and
    // ten ahead becomes a move to x = -10. The time is 33 ms for each, since two frames had run.
    // The search stops after the x value, so rounding in the other coordinates cannot break it.
    EXPECT_NE(saved.find("at 33 wanted 1\nat 33 wanted 2\nat 33 wanted 3\nat 33 turn 90\n"
                         "at 33 move -10 "),
              std::string::npos)
        << saved;
    const std::vector<std::string> live = lines_of(trace_text.str());
    session.reset();
    sim.reset(); // one plug-in loaded at a time
    const std::vector<std::string> replay = lines_of(replay_trace(saved));
    // The replay may run past the last live frame, so only the live part is compared. This size
    // check also keeps replay[i] within bounds in the loop below.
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

// One recorded run for the time travel test. Scenario input comes from the timeline text, while
// live and events are submitted just before the named frame runs. frames must be at least 31,
// because the test goes back 30 and then 1 more.
struct Session {
    const char* name;
    std::string scenario;                  // timeline keys and events, settings
    std::vector<std::pair<int, int>> live; // (frame, key code) tapped live
    std::vector<std::pair<int, serve::LiveInput::Kind>> events; // (frame, event) live
    int frames;
};

// Frames 1..N: the menu, a call, a death, a model that does not exist.
const Session Sessions[] = {
    {"menu open", "at 100 tap num1\nend 1000\n", {{20, 0x62}, {30, 0x62}}, {}, 60},
    {"a call accepted", AcceptCall, {}, {}, 140},
    {"a death and restore",
     "respawn-ms 1000\nat 100 tap num1\nend 5000\n",
     {},
     {{15, serve::LiveInput::Kill}},
     100},
    {"a model that gives up",
     std::string("missing-model a_f_y_tourist_01\n") + AcceptCall,
     {},
     {},
     140},
};

// Records the full state text, native calls included, after every frame and then compares each
// visit to a frame with that record, character by character.
TEST_F(History, BackAndSeekGiveEachFrameAsFirstSeen) {
    for (const Session& c : Sessions) {
        SCOPED_TRACE(c.name);
        open(c.scenario);
        // Entry 0 is the state before any frame has run, so seen[f] is the state after frame f and
        // the indexes below need no offset.
        std::vector<std::string> seen{session->state_text(true)};
        for (int f = 1; f <= c.frames; ++f) {
            for (const auto& [at, code] : c.live)
                if (at == f) tap(static_cast<std::uint32_t>(code));
            for (const auto& [at, kind] : c.events)
                if (at == f) event(kind);
            frames(1);
            seen.push_back(session->state_text(true));
        }
        const auto N = static_cast<std::size_t>(c.frames);
        // Back is relative to the current frame, so the two steps add up. With 60 frames the first
        // lands on 30 and the second on 29, which is N - 31.
        ASSERT_EQ(control(serve::ControlRequest::Back, 30).status, 200);
        EXPECT_EQ(session->state_text(true), seen[N - 30]);
        ASSERT_EQ(control(serve::ControlRequest::Back, 1).status, 200);
        EXPECT_EQ(session->state_text(true), seen[N - 31]);
        // Forward again from there, and from the start.
        ASSERT_EQ(control(serve::ControlRequest::Seek, c.frames).status, 200);
        // Reaching N again shows that going back keeps the later frames for as long as no new
        // frame is run.
        EXPECT_EQ(session->state_text(true), seen[N]);
        ASSERT_EQ(control(serve::ControlRequest::Seek, 0).status, 200);
        EXPECT_EQ(session->state_text(true), seen[0]);
        ASSERT_EQ(control(serve::ControlRequest::Seek, c.frames / 2).status, 200);
        // Any frame read from there without moving.
        for (std::size_t f = 0; f <= N; f += 7) {
            // The session stands at N / 2 here, so the reads cover frames both behind and ahead of
            // it. On failure text is printed along with the status.
            std::string text;
            ASSERT_EQ(session->state_text_at(f, true, text), 200) << text;
            EXPECT_EQ(text, seen[f]) << "frame " << f;
        }
        // Reading other frames must leave the session where the last seek put it.
        EXPECT_EQ(session->state_text(true), seen[N / 2]);
        // Releases this case's session and simulation before the next open loads the plug-in
        // again.
        TearDown();
    }
}

// Two kinds of refusal: 400 for a frame outside the history, 409 for moving while the session is
// not paused.
TEST_F(History, OutOfRangeAndWhileRunningAreRefused) {
    open();
    frames(5);
    // Five frames exist, so 6 back would pass the start and frame 6 is beyond the newest. Back 5
    // reaching frame 0 afterwards also shows that the refused requests moved nothing.
    EXPECT_EQ(control(serve::ControlRequest::Back, 6).status, 400);
    EXPECT_EQ(control(serve::ControlRequest::Seek, 6).status, 400);
    std::string text;
    EXPECT_EQ(session->state_text_at(6, false, text), 400);
    EXPECT_EQ(control(serve::ControlRequest::Back, 5).status, 200);
    EXPECT_EQ(state()["frame"], 0);
    ASSERT_EQ(control(serve::ControlRequest::Resume).status, 200);
    // Frame 3 is within the history, so only the running state can be the cause of this refusal.
    // No loop thread runs in this test, so the frame stays 0 after resuming.
    EXPECT_EQ(control(serve::ControlRequest::Seek, 3).status, 409);
    EXPECT_EQ(state()["frame"], 0);
}

// Going on after going back drops the later frames; the saved session is the one
// that now stands and replays to its trace: the frames before the trip, then those
// after it.
TEST_F(History, GoingOnAfterGoingBackDropsTheLaterFramesAndSavesWhatStands) {
    open("at 100 tap num1\nend 1000\n");
    frames(20);
    tap(0x62);
    frames(20);
    // Forty frames have run, so this lands on frame 15. The tap submitted after frame 20 took
    // effect in frame 21 and is among the frames about to be dropped.
    ASSERT_EQ(control(serve::ControlRequest::Back, 25).status, 200);
    // Marks where the trace of the new run begins. Text written earlier stays in the stream,
    // dropped frames included, so the expected trace has to be put together from both sides of
    // this point.
    const std::size_t cut = trace_text.str().size();
    // Both inputs go into frame 16, the first new one. Ten frames from 15 end at 25, so the newest
    // frame is 25 and no longer 40.
    event(serve::LiveInput::Wanted);
    tap(0x68);
    frames(10);
    const json timeline = json::parse(session->timeline_text());
    EXPECT_EQ(timeline["newest"], 25);
    EXPECT_EQ(timeline["frame"], 25);
    std::string text;
    EXPECT_EQ(session->state_text_at(26, false, text), 400);
    // The key of frame 21 is gone; the new ones are marked.
    std::vector<std::string> marks;
    for (const json& m : timeline["marks"])
        marks.push_back(std::to_string(m["frame"].get<int>()) + " " + m["kind"].get<std::string>() +
                        " " + m["text"].get<std::string>());
    // Only live input is marked: the scenario's own num1 tap at 100 ms does not appear. Within a
    // frame the key comes before the event, although the event was submitted first.
    EXPECT_EQ(marks, (std::vector<std::string>{"16 key num8 (104)", "16 event wanted level 1"}));

    std::string saved;
    ASSERT_TRUE(session->scenario_text(saved)) << saved;
    std::vector<std::string> expected;
    // Of the text before the cut only the lines numbered below 15 still stand; the text after the
    // cut is taken whole. Together they are what the saved session must reproduce.
    for (const std::string& line : lines_of(trace_text.str().substr(0, cut)))
        if (json::parse(line)["frame"].get<std::uint64_t>() < 15) expected.push_back(line);
    for (const std::string& line : lines_of(trace_text.str().substr(cut))) expected.push_back(line);
    session.reset();
    sim.reset();
    const std::vector<std::string> replay = lines_of(replay_trace(saved));
    ASSERT_GE(replay.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(replay[i], expected[i]) << "line " << i + 1 << "\n" << saved;
}

//-----------------------------------------------------------------------------
// Breakpoints
//-----------------------------------------------------------------------------

std::vector<serve::Breakpoint> breakpoints(const std::string& text) {
    // A list that fails to parse fails the test but still returns an empty vector, so the empty
    // optional is never dereferenced.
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
    // The expected texts are compared with dump(), which writes no spaces and puts object keys in
    // alphabetical order, so they must be written that way here: breakpoint, call, frame, index.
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
        // The limit of 200 lies well above the latest expected frame, 129. A breakpoint that is
        // never hit therefore shows up as a wrong frame number instead of an endless loop.
        const std::uint64_t at = run_to_break(200);
        EXPECT_TRUE(session->control_state().paused);
        EXPECT_EQ(at, c.frame);
        EXPECT_EQ(break_hit().dump(), c.expected);
        // The hit is reported in two places, the session's control state and the state text, and
        // they must agree.
        EXPECT_EQ(json::parse(session->state_text(false))["control"]["break"], break_hit());
        // Resuming clears it.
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
    std::atomic<bool> looping = true;
    // The thread uses sim, session and looping by reference, so it must be joined before any of
    // them goes away. The looping flag is what lets it end, since a paused session alone does not.
    std::thread loop(
        [&] { serve::run_frames(*sim, *session, [&] { return looping.load(); }, {}); });
    // Set while still paused, so the loop runs at full speed from its first frame.
    ASSERT_EQ(control(serve::ControlRequest::Speed, 0).status, 200);
    ASSERT_EQ(control(serve::ControlRequest::Resume).status, 200);
    // The deadline turns a breakpoint that is never hit into a failure instead of a hang. Each
    // wait lasts at most 50 ms, so the condition is looked at again even when no frame arrives.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (session->control_state().break_hit.empty() && std::chrono::steady_clock::now() < until)
        session->wait_frame(session->frame_number(), std::chrono::milliseconds(50));
    const json hit = break_hit();
    const std::uint64_t frame = state()["frame"];
    // The hit and frame are already copied. This extra wait gives a loop that had not really
    // stopped time to run another frame, which frames_run would then show.
    session->wait_frame(session->frame_number(), std::chrono::milliseconds(200));
    looping = false;
    // The simulation is read directly below, which is done only once the loop thread has ended.
    loop.join();
    EXPECT_EQ(hit["frame"], 22);
    EXPECT_EQ(frame, 22u);
    EXPECT_EQ(sim->frames_run(), 22u);
}

// This plug-in calls a native the simulated game does not know, in its first frame. The session
// pauses on that frame and reports the fault's text as the hit.
TEST_F(History, AFaultBreakpointPausesOnTheBrokenFrame) {
    open("end 1000\n", CINDERLOCK_BAD_PLUGIN_PATH);
    session->set_breakpoints(breakpoints(R"([{"fault":true}])"));
    run_to_break(5);
    EXPECT_TRUE(session->control_state().paused);
    EXPECT_EQ(break_hit().dump(),
              R"({"breakpoint":{"fault":true},"frame":1,"index":0,"text":"native )"
              R"x(0x1234567890ABCDEF is unknown to the simulated game )x"
              R"x((1 argument slots pushed)"})x");
}

// Needs no fixture, since parsing works without a simulation. Each body breaks one rule, and the
// whole message is compared, including the position of the bad entry in the list.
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
    // An empty list is a valid result, distinct from the missing list of a refused body; it is how
    // breakpoints are cleared.
    EXPECT_EQ(serve::breakpoints_json(*serve::parse_breakpoints("[]").list), "[]");
}

//-----------------------------------------------------------------------------
// The routes: statuses and bodies as the server sends them
//-----------------------------------------------------------------------------

class Routes : public History {
  protected:
    // Stands in for the server: splits the target into path and query, then runs the first route
    // whose method and path both match, or answers 404.
    serve::HttpResponse call(const std::string& method, const std::string& target,
                             const std::string& body = "") {
        // Built on the first call because the session exists only after open. The routes are then
        // kept, so a test must use one session throughout.
        if (routes.empty()) routes = serve::viewer_routes(*session);
        serve::HttpRequest req;
        req.method = method;
        req.body = body;
        serve::split_target(target, req.path, req.query);
        serve::HttpResponse res;
        for (const serve::Route& r : routes)
            if (r.method == method && r.path == req.path) {
                r.handle(req, res);
                return res;
            }
        res.status = 404;
        return res;
    }
    std::vector<serve::Route> routes;
};

TEST_F(Routes, BackSeekAndPastFramesOverTheInterface) {
    open("at 100 tap num1\nend 1000\n");
    std::vector<std::string> seen{session->state_text(true)};
    for (int f = 1; f <= 40; ++f) {
        if (f == 20) tap(0x62);
        frames(1);
        seen.push_back(session->state_text(true));
    }
    // Hides the fixture's control on purpose of the request form: it sends the JSON body through
    // the route and keeps only the status.
    const auto control = [&](const std::string& body) {
        return call("POST", "/api/control", body).status;
    };
    EXPECT_EQ(control(R"({"action":"resume"})"), 200);
    // Both moves would be in range with 40 frames run, so the 409 comes from the session running.
    // After the pause the same actions are refused with 400 for their numbers alone.
    EXPECT_EQ(control(R"({"action":"back","frames":1})"), 409);
    EXPECT_EQ(control(R"({"action":"seek","frame":3})"), 409);
    EXPECT_EQ(control(R"({"action":"pause"})"), 200);
    EXPECT_EQ(control(R"({"action":"back","frames":41})"), 400);
    EXPECT_EQ(control(R"({"action":"back","frames":0})"), 400);
    EXPECT_EQ(control(R"({"action":"back","frames":601})"), 400);
    EXPECT_EQ(control(R"({"action":"seek","frame":41})"), 400);
    EXPECT_EQ(control(R"({"action":"seek","frame":-1})"), 400);
    EXPECT_EQ(call("GET", "/api/state").body, session->state_text(false));

    // From frame 40 this lands on 10. The refused requests above must not have moved the session,
    // or the state would not match seen[10].
    EXPECT_EQ(control(R"({"action":"back","frames":30})"), 200);
    EXPECT_EQ(call("GET", "/api/state?calls=1").body, seen[10]);
    EXPECT_EQ(control(R"({"action":"seek","frame":40})"), 200);
    EXPECT_EQ(call("GET", "/api/state?calls=1").body, seen[40]);
    EXPECT_EQ(call("GET", "/api/state?frame=5&calls=1").body, seen[5]);
    EXPECT_EQ(call("GET", "/api/state?frame=0&calls=1").body, seen[0]);
    EXPECT_EQ(call("GET", "/api/state?frame=41").status, 400);
    EXPECT_EQ(call("GET", "/api/state?frame=x").status, 400);
    EXPECT_EQ(call("GET", "/api/state?frame=-3").status, 400);
    EXPECT_EQ(call("GET", "/api/state?calls=1").body, seen[40]); // reading did not move

    const json timeline = json::parse(call("GET", "/api/timeline").body);
    EXPECT_EQ(timeline["frame"], 40);
    EXPECT_EQ(timeline["newest"], 40);
    // The tap was submitted before frame 20 ran, so it is marked there; 98 is the decimal form of
    // 0x62.
    EXPECT_EQ(timeline["marks"].dump(), R"x([{"frame":20,"kind":"key","text":"num2 (98)"}])x");
}

TEST_F(Routes, BreakpointsAreReplacedReadAndCleared) {
    open();
    const char* list = R"([{"native":"0x3A618A217E5154F0"},{"status":true}])";
    serve::HttpResponse res = call("POST", "/api/breakpoints", list);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(call("GET", "/api/breakpoints").body,
              R"([{"native":"0x3A618A217E5154F0"},{"status":true}])");
    // A refused list must leave the earlier one in force as a whole, which the read after it
    // confirms.
    res = call("POST", "/api/breakpoints", R"([{"fault":1}])");
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, R"({"error":"breakpoint 0: \"fault\" must be true"})");
    EXPECT_EQ(call("GET", "/api/breakpoints").body,
              R"([{"native":"0x3A618A217E5154F0"},{"status":true}])");
    EXPECT_EQ(call("POST", "/api/breakpoints", "[]").body, "[]");
    EXPECT_EQ(call("GET", "/api/breakpoints").body, "[]");
}

} // namespace
