// plan_test.cpp: a seed is a whole soak run: the same seed gives the same input,
// its scenario text reads back to the same run, and the plans inject every fault.
#include "scenario/writer.h"
#include "soak/plan.h"
#include "soak/runner.h"

#include <gtest/gtest.h>

using namespace sim;
using namespace sim::soak;

namespace {

TEST(SoakPlan, SameSeedSameInputOtherSeedOtherInput) {
    const std::string a = scenario_text(make_plan(42, 3).scenario);
    EXPECT_EQ(a, scenario_text(make_plan(42, 3).scenario));
    EXPECT_NE(a, scenario_text(make_plan(43, 3).scenario));
}

// The generator uses only the engine's raw output, which the language fixes, so seed
// 1 makes the same run on every platform: its clock and first events, pinned.
TEST(SoakPlan, SeedOneMakesTheSameRunEverywhere) {
    const Scenario sc = make_plan(1, 1).scenario;
    EXPECT_EQ(sc.end(), 60'000u);
    EXPECT_EQ(sc.start_tick, 4'294'534'833u); // 7.2 minutes before the wrap
    EXPECT_EQ(sc.fps, 60);
    EXPECT_EQ(sc.frame_ms, 0);
    EXPECT_EQ(sc.events.size(), 1179u);
    EXPECT_EQ(sc.stalls.size(), 4u);
    ASSERT_GE(sc.events.size(), 3u);
    std::vector<std::string> first;
    for (int k = 0; k < 3; ++k) {
        const TimedEvent& e = sc.events[k];
        ASSERT_EQ(e.kind, TimedEvent::Key);
        first.push_back(std::to_string(e.at) + " key " + std::to_string(e.key.key) +
                        (e.key.is_up_now ? " up" : " down"));
    }
    EXPECT_EQ(first,
              (std::vector<std::string>{"504 key 98 down", "606 key 97 down", "886 key 98 up"}));
}

TEST(SoakPlan, TextReadsBackToTheSameScenario) {
    for (std::uint64_t seed : {1u, 7u, 99u, 12345u}) {
        SCOPED_TRACE(seed);
        const std::string text = scenario_text(make_plan(seed, 5).scenario);
        const Scenario back = parse_scenario(text, "plan");
        EXPECT_EQ(scenario_text(back), text);
    }
}

TEST(SoakPlan, PlansInjectEveryKindOfFault) {
    FaultCounts total{};
    for (std::uint64_t seed = 1; seed <= 100; ++seed) {
        const SoakPlan plan = make_plan(seed, 2);
        for (std::size_t i = 0; i < FaultCount; ++i) total[i] += plan.faults[i];
    }
    for (std::size_t i = 0; i < FaultCount; ++i)
        EXPECT_GT(total[i], 0u) << fault_name(static_cast<Fault>(i));
}

TEST(SoakPlan, EventsStayInsideTheRun) {
    const Scenario sc = make_plan(5, 2).scenario;
    ASSERT_FALSE(sc.events.empty());
    EXPECT_LE(sc.events.back().at, sc.end());
    for (std::size_t i = 1; i < sc.events.size(); ++i)
        EXPECT_LE(sc.events[i - 1].at, sc.events[i].at);
}

TEST(SoakRun, AShortSoakOfThePlugInHoldsEveryInvariant) {
    const Scenario sc = parse_scenario(scenario_text(make_plan(3, 2).scenario), "seed-3");
    const RunOutcome out = run_checked(sc, CINDERLOCK_PLUGIN_PATH);
    EXPECT_FALSE(out.failure) << out.failure->check << ": " << out.failure->message;
    EXPECT_GT(out.stats.frames, 0u);
    EXPECT_GE(out.game_ms, 120'000u);
}

TEST(SoakRun, AStallMakesTheNextFrameLate) {
    const Scenario sc = parse_scenario("frame-ms 10\nat 100 stall 250\nend 1000\n", "stall");
    const RunOutcome out = run_checked(sc, CINDERLOCK_PLUGIN_PATH);
    EXPECT_FALSE(out.failure);
    // 1000 ms of 10 ms frames, less the 25 frames the stall swallowed.
    EXPECT_EQ(out.stats.frames, 101u - 25u);
}

} // namespace
