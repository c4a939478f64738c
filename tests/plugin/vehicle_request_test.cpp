// Vehicle request: spawning "FIRETRUK" or "POLMAV" ahead of the player, the spawner's
// items, and the paint job.
#include "plugin_support.h"
#include "report/report.h"
#include "report/summary.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace plugin_test;
using namespace native;

namespace {

// Tick at which a scenario without a start-tick line begins. Added to an offset taken from
// Steps::now, it gives the tick of a press.
constexpr std::uint32_t Start = 10'000'000;

// Row 3 of the main menu leads to the vehicle menu, and its first entry opens the spawner with
// FIRETRUK selected. The settings come ahead of all steps and do not move `now`, so each call
// returns the same offset, 400 ms after the last press, for further keys.
Steps spawner_open(const std::string& settings = "") {
    Steps steps(settings);
    steps.open_sub_menu(3).tap("num5", 400);
    return steps;
}

//-----------------------------------------------------------------------------
// Spawning
//-----------------------------------------------------------------------------

struct SpawnCase {
    const char* model;
    const char* moves; // keys in the spawner before the select
};

class Spawn : public testing::TestWithParam<SpawnCase> {};

TEST_P(Spawn, FiveAheadHeadingZeroReleasedAndBothMenusClosed) {
    const SpawnCase& c = GetParam();
    // The player faces 90 because at heading 0 the character's own axes match the world's, and an
    // offset added without turning it would pass too.
    Steps steps = spawner_open("player-at 10 20 5 90\n");
    for (const char* key = c.moves; *key; ++key) steps.tap(*key == 'r' ? "num6" : "num4");
    TestRun run(steps.tap("num5", 600).end());
    run.run();
    sim::World& world = run.world();
    ASSERT_EQ(world.vehicles.size(), 1u);
    const sim::Vehicle& v = world.vehicles.begin()->second;
    EXPECT_EQ(v.model, hash_of(c.model));
    const sim::Vec3 ahead = site_of({10, 20, 5}, 90.0f, {0, 5, 0});
    EXPECT_NEAR(v.position.x, ahead.x, 1e-3);
    EXPECT_NEAR(v.position.y, ahead.y, 1e-3);
    EXPECT_NEAR(v.position.z, ahead.z, 1e-3);
    EXPECT_FLOAT_EQ(v.heading, 0.0f);
    EXPECT_TRUE(v.on_ground);
    EXPECT_TRUE(v.released);
    EXPECT_EQ(world.player.vehicle, 0); // not put into it

    const Records released = run.trace.natives(VehicleNoLongerNeeded);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0]->args[0].i, v.handle);
    const Records models = run.trace.natives(ReleaseModel);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0]->args[0].i, hash_of(c.model));

    const sim::TextRun* message = text_run(run, std::string(c.model) + " spawned");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->centred);
    // Back in the main menu, which stays open; no closing sound after the select.
    EXPECT_EQ(title_of(world.last_draw_list), "CINDERLOCK!");
    EXPECT_EQ(world.sounds.back().tick, run.trace.natives(PlaySound).back()->tick);
    // Adding 1 makes this "no later than": the sound and the creation may fall on the same tick,
    // but no sound may follow the vehicle.
    EXPECT_LT(world.sounds.back().tick, run.trace.natives(CreateVehicle)[0]->tick + 1);
}

// With two items, one step either way reaches POLMAV and two steps right wrap round to FIRETRUK.
INSTANTIATE_TEST_SUITE_P(Vehicles, Spawn,
                         testing::Values(SpawnCase{"FIRETRUK", ""}, SpawnCase{"POLMAV", "r"},
                                         SpawnCase{"POLMAV", "l"}, SpawnCase{"FIRETRUK", "rr"}),
                         [](const auto& p) {
                             // gtest needs unique names. Both POLMAV cases have one move, so
                             // "Left" is added to one of them: POLMAVAfter1Moves and
                             // POLMAVAfter1MovesLeft.
                             return std::string(p.param.model) + "After" +
                                    std::to_string(std::string(p.param.moves).size()) + "Moves" +
                                    (*p.param.moves == 'l' ? "Left" : "");
                         });

// The spawn stays 5.0 ahead, as the plug-in has it: the helicopter's body (11.7 m wide,
// 14.2 m long) covers the player at any heading; the fire truck clears them.
struct FootprintCase {
    const char* model;
    const char* moves;
    int player_heading;
    bool covers;
};

class SpawnFootprint : public testing::TestWithParam<FootprintCase> {};

// The vehicle stands at heading 0 whichever way the player faces, so the player is 5.0 from it
// along its length at 0 and across its width at 90. Half the helicopter's length is 7.1 and half
// its width 5.85, both over 5.0, so either way it covers the player. The flag, the summary and the
// report have to agree.
TEST_P(SpawnFootprint, TheSummaryAndTheReportSayWhetherTheVehicleCoversThePlayer) {
    const FootprintCase& c = GetParam();
    Steps steps = spawner_open("player-at 10 20 5 " + std::to_string(c.player_heading) + "\n");
    for (const char* key = c.moves; *key; ++key) steps.tap("num6");
    TestRun run(steps.tap("num5", 600).end(), false);
    run.run();
    ASSERT_EQ(run.world().vehicles.size(), 1u);
    const sim::Vehicle& v = run.world().vehicles.begin()->second;
    ASSERT_EQ(v.model, hash_of(c.model));
    EXPECT_EQ(v.overlaps_player, c.covers);
    const nlohmann::json summary = sim::summary_json(run.world(), sim::run_info(*run.sim));
    EXPECT_EQ(summary["vehicles"][0]["overlaps_player"], c.covers);
    std::ostringstream report;
    sim::write_report(report, "spawn.scenario", run.world(), sim::run_info(*run.sim), nullptr);
    // Comparing the search result with the flag covers both sides: the phrase has to appear when
    // the vehicle covers the player and stay out otherwise.
    EXPECT_EQ(report.str().find(", covers the player") != std::string::npos, c.covers)
        << report.str();
}

INSTANTIATE_TEST_SUITE_P(Vehicles, SpawnFootprint,
                         testing::Values(FootprintCase{"FIRETRUK", "", 0, false},
                                         FootprintCase{"FIRETRUK", "", 90, false},
                                         FootprintCase{"POLMAV", "r", 0, true},
                                         FootprintCase{"POLMAV", "r", 90, true}),
                         [](const auto& p) {
                             return std::string(p.param.model) + "PlayerFacing" +
                                    std::to_string(p.param.player_heading);
                         });

// The order of the calls is pinned in action_sequence_test.cpp; here, their arguments.
TEST(VehicleSpawner, SpawnArguments) {
    TestRun run(spawner_open("load-frames 4\n").tap("num5", 600).end());
    run.run();
    ASSERT_EQ(run.trace.count(CreateVehicle), 1u);
    const TraceRecord* create = run.trace.natives(CreateVehicle)[0];
    const TraceRecord* ground = run.trace.natives(VehicleOnGround)[0];
    const TraceRecord* release = run.trace.natives(ReleaseModel)[0];
    EXPECT_EQ(create->args[0].i, hash_of("FIRETRUK"));
    EXPECT_FLOAT_EQ(create->args[4].f, 0.0f);
    EXPECT_EQ(create->args[5].i, 1);
    EXPECT_EQ(create->args[6].i, 1);
    EXPECT_EQ(ground->args[0].i, create->result.i);
    // One frame passes between setting it on the ground and the releases.
    EXPECT_EQ(release->frame, ground->frame + 1);
    const Records offsets = run.trace.natives(OffsetInWorld);
    EXPECT_FLOAT_EQ(offsets.back()->args[1].f, 0.0f);
    EXPECT_FLOAT_EQ(offsets.back()->args[2].f, 5.0f);
    EXPECT_FLOAT_EQ(offsets.back()->args[3].f, 0.0f);
}

TEST(VehicleSpawner, AFailedModelCheckStaysInTheList) {
    TestRun run(spawner_open("missing-model FIRETRUK\n").tap("num5").tap("num6").end(300));
    // The stop falls 200 ms after the select and 100 ms before num6, so the state right after the
    // failed check is seen first; the later run() then plays the rest.
    run.run_until(spawner_open().now + 200);
    EXPECT_TRUE(run.world().vehicles.empty());
    EXPECT_EQ(title_of(run.world().last_draw_list), "VEHICLE SPAWNER   1 / 1");
    // The check comes before the request, so a missing model is not asked for and there is no load
    // to wait for.
    EXPECT_EQ(run.trace.count(RequestModel), 0u);
    run.run();
    EXPECT_EQ(selected_of(run.world().last_draw_list), "POLMAV"); // still reading keys
    for (const sim::TextRun& r : run.world().text_runs) EXPECT_FALSE(r.centred) << r.text;
}

TEST(VehicleSpawner, ItemsWrapAndPagesStay) {
    struct Case {
        std::vector<const char*> keys;
        const char* selected;
    };
    // num4 and num6 move between the two items and wrap. num8 and num2 turn the page, and with a
    // single page they leave FIRETRUK selected and the title unchanged.
    const Case cases[] = {{{"num6"}, "POLMAV"},
                          {{"num6", "num6"}, "FIRETRUK"},
                          {{"num4"}, "POLMAV"},
                          {{"num8"}, "FIRETRUK"},
                          {{"num2"}, "FIRETRUK"}};
    for (const Case& c : cases) {
        Steps steps = spawner_open();
        for (const char* key : c.keys) steps.tap(key);
        TestRun run(steps.end(), false);
        run.run();
        EXPECT_EQ(selected_of(run.world().last_draw_list), c.selected) << c.keys.size();
        EXPECT_EQ(title_of(run.world().last_draw_list), "VEHICLE SPAWNER   1 / 1");
        // Opening the menu, three moves and two selects make 6 sounds. Each key after that adds
        // one, even a page key that changes nothing: two presses of num6 give 8.
        EXPECT_EQ(run.world().sounds.size(), 6 + c.keys.size());
    }
}

TEST(VehicleSpawner, BackingOutReturnsToTheSelectionWhichWaits200Ms) {
    Steps steps = spawner_open("frame-ms 10\n");
    const std::uint32_t back = steps.now;
    // The first num2 comes 100 ms after backing out, inside the 200 ms wait, and is dropped. The
    // next one comes at 100 + 300 = 400 ms and counts. Frames of 10 ms fall on each of these
    // times, so the ticks can be compared exactly.
    steps.tap("num0", 100).tap("num2", 300).tap("num2");
    TestRun run(steps.end(), false);
    run.run();
    const auto& sounds = run.world().sounds;
    ASSERT_EQ(sounds.size(), 8u); // open, 3 moves, select, select, back, the late press
    EXPECT_EQ(sounds[6].tick, Start + back);
    EXPECT_EQ(sounds[7].tick, Start + back + 400);
    EXPECT_EQ(title_of(run.world().last_draw_list), "FIRETRUCK SELECTION: ");
    EXPECT_EQ(selected_of(run.world().last_draw_list), "PAINT JOB         ");
}

//-----------------------------------------------------------------------------
// Paint job
//-----------------------------------------------------------------------------

TEST(PaintJob, OnFootSaysSo) {
    TestRun run(Steps().open_sub_menu(3).tap("num2").tap("num5").end(300));
    run.run();
    ASSERT_NE(text_run(run, "player isn't in a vehicle"), nullptr);
    const Records asks = run.trace.natives(SitsInAnyVehicle);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0]->args[1].i, 0);
    EXPECT_EQ(run.trace.count(PrimaryColour), 0u);
}

TEST(PaintJob, InAVehicleRandomColoursBlueFirstNever255) {
    TestRun run(Steps("in-vehicle FIRETRUK\n")
                    .open_sub_menu(3)
                    .tap("num2")
                    .tap("num5")
                    .tap("num5")
                    .tap("num5")
                    .end(300));
    run.run();
    const Records primaries = run.trace.natives(PrimaryColour);
    ASSERT_EQ(primaries.size(), 3u);
    // Blue, green, then red from the generator seeded with the tick at script start,
    // each below 255; for the scenarios' start tick these, pinned (red, green, blue).
    std::vector<std::vector<std::int64_t>> colours;
    // One pass over the whole trace keeps primary and secondary calls in the order they were made,
    // which two filtered lists would lose.
    for (const TraceRecord* r : run.trace.natives()) {
        if (r->hash != PrimaryColour && r->hash != SecondaryColour) continue;
        EXPECT_EQ(r->args[0].i, run.world().player.vehicle);
        // Stored as red, green, blue but drawn from the generator the other way round: {204, 238,
        // 32} comes from draws of 32, 238 and 204.
        colours.push_back({r->args[1].i, r->args[2].i, r->args[3].i});
    }
    // Primary, then secondary when the primary reads back as custom, three times.
    EXPECT_EQ(colours, (std::vector<std::vector<std::int64_t>>{{204, 238, 32},
                                                               {224, 12, 166},
                                                               {197, 33, 123},
                                                               {76, 90, 2},
                                                               {52, 130, 85},
                                                               {160, 66, 231}}));
    // The secondary colour follows exactly when the primary reads back as custom.
    const Records all = run.trace.natives();
    // Each step reads the record after the current one, hence k + 1 in the bound. The equality
    // works both ways: a custom primary has to be followed at once by the secondary, and one that
    // is not custom by some other call.
    for (std::size_t k = 0; k + 1 < all.size(); ++k) {
        if (all[k]->hash != PrimaryColourIsCustom) continue;
        EXPECT_EQ(all[k + 1]->hash == SecondaryColour, all[k]->result.i != 0);
    }
    const sim::Vehicle* v = run.world().vehicle(run.world().player.vehicle);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->primary_colour.has_value());
    // The third paint is the one that lasts, so the red left on the vehicle is that of the last
    // primary call, 52.
    EXPECT_EQ(v->primary_colour->r, primaries.back()->args[1].i);
    // A successful paint shows no status line, unlike the attempt on foot.
    for (const sim::TextRun& r : run.world().text_runs) EXPECT_FALSE(r.centred) << r.text;
}

} // namespace
