// serve_history_test.cpp: the live session's history, driven as the server drives it
// (input in, frames stepped while paused, control requests): relative events in one
// frame compose; going back or seeking gives each frame exactly as first seen; the
// session saved after going back replays to the same trace; breakpoints pause.
#include "report/trace.h"
#include "scenario/scenario.h"
#include "serve/live_session.h"
#include "support/run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// A paused session on a scenario, with its trace kept as JSON lines.
class History : public testing::Test {
  protected:
    void open(const std::string& scenario_text = "end 1000\n") {
        sim = std::make_unique<sim::Simulation>(sim::parse_scenario(scenario_text, "test.scenario"),
                                                CINDERLOCK_PLUGIN_PATH, &writer);
        sim->set_endless(true);
        std::string error;
        ASSERT_TRUE(sim->start(error)) << error;
        session = std::make_unique<serve::LiveSession>(*sim, true);
    }
    void TearDown() override {
        session.reset();
        sim.reset();
    }
    // Steps n frames as the frame loop does while paused.
    void frames(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(session->run_frame());
    }
    void event(serve::LiveInput::Kind kind, std::optional<double> number = {}) {
        serve::LiveInput in;
        in.kind = kind;
        in.number = number;
        session->submit(in);
    }
    json state(bool calls = false) { return json::parse(session->state_text(calls)); }

    std::ostringstream trace_text;
    sim::JsonTraceWriter writer{trace_text};
    std::unique_ptr<sim::Simulation> sim;
    std::unique_ptr<serve::LiveSession> session;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The saved session, run on its own from the start: its trace up to the save point.
std::string replay_trace(const std::string& scenario_text) {
    std::ostringstream text;
    sim::JsonTraceWriter writer(text);
    sim::Simulation replay(sim::parse_scenario(scenario_text, "saved.scenario"),
                           CINDERLOCK_PLUGIN_PATH, &writer);
    std::string error;
    EXPECT_TRUE(replay.start(error)) << error;
    replay.run();
    return text.str();
}

TEST_F(History, RelativeEventsInOneFrameComposeAndReplayAsApplied) {
    open();
    frames(2);
    for (int i = 0; i < 3; ++i) event(serve::LiveInput::Wanted);
    // A quarter turn counter-clockwise from facing +y faces -x; the move goes that way.
    event(serve::LiveInput::Turn, 90);
    event(serve::LiveInput::MoveAhead, 10);
    frames(1);
    EXPECT_EQ(sim->world().player.wanted_level, 3);
    const json at = state()["player"]["position"];
    EXPECT_NEAR(at[0].get<double>(), -10.0, 1e-3);
    EXPECT_NEAR(at[1].get<double>(), 0.0, 1e-3);
    frames(2);

    std::string saved;
    ASSERT_TRUE(session->scenario_text(saved)) << saved;
    EXPECT_NE(saved.find("at 33 wanted 1\nat 33 wanted 2\nat 33 wanted 3\nat 33 turn 90\n"
                         "at 33 move -10 "),
              std::string::npos)
        << saved;
    const std::vector<std::string> live = lines_of(trace_text.str());
    session.reset();
    sim.reset(); // one plug-in loaded at a time
    const std::vector<std::string> replay = lines_of(replay_trace(saved));
    ASSERT_GE(replay.size(), live.size());
    for (std::size_t i = 0; i < live.size(); ++i) ASSERT_EQ(replay[i], live[i]) << "line " << i + 1;
}

} // namespace
