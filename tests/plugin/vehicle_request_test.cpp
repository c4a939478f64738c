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

constexpr std::uint32_t Start = 10'000'000;

Steps spawner_open(const std::string& settings = "") {
    Steps steps(settings);
    steps.open_sub_menu(3).tap("num5", 400);
    return steps;
}

// The generator the plug-in seeds from the tick at script start.
struct Lcg {
    std::uint32_t state;
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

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
    const Records models = run.trace.natives(ModelNoLongerNeeded);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0]->args[0].i, hash_of(c.model));

    const sim::TextRun* message = text_run(run, std::string(c.model) + " spawned");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->centred);
    // Back in the main menu, which stays open; no closing sound after the select.
    EXPECT_EQ(title_of(world.last_draw_list), "CINDERLOCK!");
    EXPECT_EQ(world.sounds.back().tick, run.trace.natives(Sound).back()->tick);
    EXPECT_LT(world.sounds.back().tick, run.trace.natives(CreateVehicle)[0]->tick + 1);
}

INSTANTIATE_TEST_SUITE_P(Vehicles, Spawn,
                         testing::Values(SpawnCase{"FIRETRUK", ""}, SpawnCase{"POLMAV", "r"},
                                         SpawnCase{"POLMAV", "l"}, SpawnCase{"FIRETRUK", "rr"}),
                         [](const auto& p) {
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

TEST(VehicleSpawner, SpawnSequence) {
    TestRun run(spawner_open("load-frames 4\n").tap("num5", 600).end());
    run.run();
    const std::vector<std::uint64_t> expected = {Sound,
                                                 HashName,
                                                 InData,
                                                 IsVehicle,
                                                 Request,
                                                 Loaded,
                                                 PlayerPed,
                                                 Offset,
                                                 CreateVehicle,
                                                 OnGround,
                                                 ModelNoLongerNeeded,
                                                 VehicleNoLongerNeeded};
    std::vector<std::uint64_t> got = collapse(hashes_of(natives_from_last_sound(run)), Loaded);
    ASSERT_GE(got.size(), expected.size());
    got.resize(expected.size());
    ASSERT_EQ(got, expected);

    const TraceRecord* create = run.trace.natives(CreateVehicle)[0];
    const TraceRecord* ground = run.trace.natives(OnGround)[0];
    const TraceRecord* release = run.trace.natives(ModelNoLongerNeeded)[0];
    EXPECT_EQ(create->args[0].i, hash_of("FIRETRUK"));
    EXPECT_FLOAT_EQ(create->args[4].f, 0.0f);
    EXPECT_EQ(create->args[5].i, 1);
    EXPECT_EQ(create->args[6].i, 1);
    EXPECT_EQ(ground->args[0].i, create->result.i);
    // One frame passes between setting it on the ground and the releases.
    EXPECT_EQ(release->frame, ground->frame + 1);
    const Records offsets = run.trace.natives(Offset);
    EXPECT_FLOAT_EQ(offsets.back()->args[1].f, 0.0f);
    EXPECT_FLOAT_EQ(offsets.back()->args[2].f, 5.0f);
    EXPECT_FLOAT_EQ(offsets.back()->args[3].f, 0.0f);
}

TEST(VehicleSpawner, AFailedModelCheckStaysInTheList) {
    TestRun run(spawner_open("missing-model FIRETRUK\n").tap("num5").tap("num6").end(300));
    run.run_until(spawner_open().now + 200);
    EXPECT_TRUE(run.world().vehicles.empty());
    EXPECT_EQ(title_of(run.world().last_draw_list), "VEHICLE SPAWNER   1 / 1");
    Records calls = natives_from_last_sound(run);
    ASSERT_GT(calls.size(), 4u);
    calls.resize(4);
    EXPECT_EQ(hashes_of(calls),
              (std::vector<std::uint64_t>{Sound, HashName, InData, ScreenResolution}));
    run.run();
    EXPECT_EQ(selected_of(run.world().last_draw_list), "POLMAV"); // still reading keys
    for (const sim::TextRun& r : run.world().text_runs) EXPECT_FALSE(r.centred) << r.text;
}

TEST(VehicleSpawner, ItemsWrapAndPagesStay) {
    struct Case {
        std::vector<const char*> keys;
        const char* selected;
    };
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
        EXPECT_EQ(run.world().sounds.size(), 6 + c.keys.size());
    }
}

TEST(VehicleSpawner, BackingOutReturnsToTheSelectionWhichWaits200Ms) {
    Steps steps = spawner_open("frame-ms 10\n");
    const std::uint32_t back = steps.now;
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
    Records calls = natives_from_last_sound(run);
    calls.resize(6);
    EXPECT_EQ(hashes_of(calls), (std::vector<std::uint64_t>{Sound, PlayerPed, Exists, PlayerPed,
                                                            InAnyVehicle, ScreenResolution}));
    EXPECT_EQ(calls[4]->args[1].i, 0);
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
    Lcg lcg{Start}; // seeded with the tick at script start
    for (const TraceRecord* r : run.trace.natives()) {
        if (r->hash != PrimaryColour && r->hash != SecondaryColour) continue;
        const int blue = lcg.next() % 255, green = lcg.next() % 255, red = lcg.next() % 255;
        EXPECT_EQ(r->args[0].i, run.world().player.vehicle);
        EXPECT_EQ(r->args[1].i, red);
        EXPECT_EQ(r->args[2].i, green);
        EXPECT_EQ(r->args[3].i, blue);
        for (int k = 1; k < 4; ++k) EXPECT_LT(r->args[k].i, 255);
    }
    // The secondary colour follows exactly when the primary reads back as custom.
    const Records all = run.trace.natives();
    for (std::size_t k = 0; k + 1 < all.size(); ++k) {
        if (all[k]->hash != PrimaryIsCustom) continue;
        EXPECT_EQ(all[k + 1]->hash == SecondaryColour, all[k]->result.i != 0);
    }
    const sim::Vehicle* v = run.world().vehicle(run.world().player.vehicle);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->primary_colour.has_value());
    EXPECT_EQ(v->primary_colour->r, primaries.back()->args[1].i);
    for (const sim::TextRun& r : run.world().text_runs) EXPECT_FALSE(r.centred) << r.text;
}

} // namespace
