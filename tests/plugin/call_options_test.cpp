// The emergency calls: each incident at its site in the player's own frame, its blip,
// its message and its native sequence; a missing model ends a call silently.
#include "plugin_support.h"

#include "model/plugin_model.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

using namespace plugin_test;

namespace {

// Must match the player-at statement in accept_call, since the expected sites are worked out from
// it.
constexpr sim::Vec3 PlayerAt{100, 200, 30};

// What differs between the calls; the offsets of 56 and 23 are common to all three and stand in
// the tests.
struct CallCase {
    const char* name;
    // Steps down from the first entry of the menu. The tests also use it to tell which kind of
    // incident to expect.
    int row;
    float above; // height of the site above the player
    bool route;
    const char* message;
};

// A false route does not mean that the route native is left out: the action table expects
// BlipRoute for the fire too, and what counts here is the state the blip ends up in.
const CallCase Calls[] = {
    {"Suicide", 0, 3.0f, true,
     "P32A Unit be advised: Citizen threating suicide, LSPD want you on the scene."},
    {"Fire", 1, 0.0f, false,
     "P32A Unit be advised: Reports of freak fire in your area, sending GPS coords."},
    {"ExplodedCar", 2, 0.0f, true,
     "P32A Unit be advised: Reports of exploded car in your area, sending GPS coords."},
};

// Selects one call with the player at PlayerAt and the given heading. The run goes on for 3000 ms,
// longer than a status message lives, so the message's last tick marks its expiry and not the end
// of the run.
std::string accept_call(int row, float heading, const std::string& settings = "") {
    Steps steps("player-at 100 200 30 " + std::to_string(heading) + "\n" + settings);
    return steps.open_sub_menu(4).down(row).tap("num5").end(3000);
}

// Compares with a small tolerance because turning the offset by the heading leaves rounding errors
// in the floats.
void expect_at(const sim::Vec3& got, const sim::Vec3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-3);
    EXPECT_NEAR(got.y, want.y, 1e-3);
    EXPECT_NEAR(got.z, want.z, 1e-3);
}

//-----------------------------------------------------------------------------
// Incidents
//-----------------------------------------------------------------------------

class Call : public testing::TestWithParam<std::tuple<CallCase, float>> {};

TEST_P(Call, StagesItsIncidentBesideAndAheadOfThePlayer) {
    const auto& [c, heading] = GetParam();
    TestRun run(accept_call(c.row, heading), false);
    run.run();
    sim::World& world = run.world();
    // The offset is taken in the player's own axes and then turned by the heading. At heading 0
    // the axes agree with the world's, so the suicide site is (156, 223, 33).
    const sim::Vec3 site = site_of(PlayerAt, heading, {56.0f, 23.0f, c.above});

    ASSERT_EQ(world.blips.size(), 1u);
    expect_at(world.blips[0].position, site);
    EXPECT_EQ(world.blips[0].route, c.route);
    EXPECT_FALSE(world.blips[0].colour) << "the route native leaves the blip's colour alone";

    // Each incident is checked both ways: what this row must create, and in the else branches that
    // the other rows leave nothing of that kind behind.
    if (c.row == 0) {
        ASSERT_EQ(world.characters.size(), 2u);
        // The player's character is the other entry. Taking the last one relies on characters
        // created later sorting after it.
        const sim::Character& tourist = std::prev(world.characters.end())->second;
        EXPECT_EQ(tourist.model, hash_of("a_f_y_tourist_01"));
        expect_at(tourist.position, site);
        EXPECT_EQ(tourist.ped_type, 26);
        // The tourist's heading is the same for every player heading tested: the site turns with
        // the player, the character does not.
        EXPECT_FLOAT_EQ(tourist.heading, 1.0f);
        ASSERT_EQ(tourist.weapons.size(), 1u);
        EXPECT_EQ(tourist.weapons[0].first, hash_of("WEAPON_PISTOL"));
        EXPECT_EQ(tourist.weapons[0].second, 1);
    } else {
        // The one character left is the player's own.
        EXPECT_EQ(world.characters.size(), 1u);
    }
    if (c.row == 1) {
        ASSERT_EQ(world.fires.size(), 1u);
        expect_at(world.fires[0].position, site);
        EXPECT_EQ(world.fires[0].children, 10);
        EXPECT_TRUE(world.fires[0].gas);
    } else {
        EXPECT_TRUE(world.fires.empty());
    }
    if (c.row == 2) {
        ASSERT_EQ(world.vehicles.size(), 1u);
        const sim::Vehicle& car = world.vehicles.begin()->second;
        EXPECT_EQ(car.model, hash_of("asea"));
        expect_at(car.position, site);
        // Fixed like the tourist's heading, so it stays 0 even when the player faces 90 or 215.
        EXPECT_FLOAT_EQ(car.heading, 0.0f);
        EXPECT_TRUE(car.exploded);
    } else {
        EXPECT_TRUE(world.vehicles.empty());
    }

    const sim::TextRun* message = text_run(run, c.message);
    // A null pointer means the text was not found, so the test must stop here before reading its
    // ticks.
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->centred);
    // Drawn until the last frame before its time is up (frames of 20 ms at most).
    EXPECT_GE(message->last_tick - message->first_tick, sim::model::StatusShowMs - 20);
    // Strictly less, because a message is no longer drawn once its full time has passed. The lower
    // bound gives way by one frame, as the last drawing may fall up to a frame earlier.
    EXPECT_LT(message->last_tick - message->first_tick, sim::model::StatusShowMs);
    EXPECT_EQ(title_of(world.last_draw_list), "CALL OPTIONS"); // the menu stays open
}

// Three calls times three headings give nine tests.
INSTANTIATE_TEST_SUITE_P(CallsAndHeadings, Call,
                         testing::Combine(testing::ValuesIn(Calls),
                                          testing::Values(0.0f, 90.0f, 215.0f)),
                         [](const auto& p) {
                             // The heading is cast to int because std::to_string of a float writes
                             // a decimal point, which a test name may not contain; the result is a
                             // name like FireHeading90.
                             return std::string(std::get<0>(p.param).name) + "Heading" +
                                    std::to_string(static_cast<int>(std::get<1>(p.param)));
                         });

//-----------------------------------------------------------------------------
// Native arguments (the order of the calls: action_sequence_test.cpp)
//-----------------------------------------------------------------------------

using namespace native;

class CallSite : public testing::TestWithParam<CallCase> {};

// Checks the request itself rather than the resulting position: the native gets the player's
// character and the untouched offset, and does the turning. One request per call means that
// incident and blip share the same site.
TEST_P(CallSite, IsAskedForInThePlayersOwnFrame) {
    const CallCase& c = GetParam();
    TestRun run(accept_call(c.row, 0.0f, "load-frames 3\n"));
    run.run();
    const Records offsets = run.trace.natives(OffsetInWorld);
    ASSERT_EQ(offsets.size(), 1u);
    EXPECT_EQ(offsets[0]->args[0].i, run.world().player.character);
    EXPECT_FLOAT_EQ(offsets[0]->args[1].f, 56.0f);
    EXPECT_FLOAT_EQ(offsets[0]->args[2].f, 23.0f);
    EXPECT_FLOAT_EQ(offsets[0]->args[3].f, c.row == 0 ? 3.0f : 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Calls, CallSite, testing::ValuesIn(Calls),
                         [](const auto& p) { return std::string(p.param.name); });

// Makes all three calls in one run, moving down one entry between them, and checks the arguments
// that the state of the world alone does not show.
TEST(CallOptions, CreatingNativesGetTheirFixedArguments) {
    TestRun run(Steps("player-at 1 2 3 0\n")
                    .open_sub_menu(4)
                    .tap("num5", 400)
                    .tap("num2")
                    .tap("num5", 400)
                    .tap("num2")
                    .tap("num5")
                    .end(200));
    run.run();
    const Records peds = run.trace.natives(CreateCharacter);
    const Records fires = run.trace.natives(StartFire);
    const Records cars = run.trace.natives(CreateVehicle);
    const Records weapons = run.trace.natives(GiveWeapon);
    const Records explosions = run.trace.natives(ExplodeVehicle);
    // With exactly one record of each kind, index 0 below is safe to read and belongs to the only
    // call that could have made it.
    ASSERT_EQ(peds.size(), 1u);
    ASSERT_EQ(fires.size(), 1u);
    ASSERT_EQ(cars.size(), 1u);
    ASSERT_EQ(weapons.size(), 1u);
    ASSERT_EQ(explosions.size(), 1u);
    // Picks integer arguments by position. Floats such as the headings are compared separately,
    // through the record's float value.
    const auto ints = [](const TraceRecord* r, std::initializer_list<int> at) {
        std::vector<std::int64_t> out;
        for (int k : at) out.push_back(r->args[k].i);
        return out;
    };
    // Positions 2 to 4 hold the site and 5 the heading, so they are left out of the integer list.
    EXPECT_EQ(ints(peds[0], {0, 1, 6, 7}),
              (std::vector<std::int64_t>{26, hash_of("a_f_y_tourist_01"), 0, 1}));
    EXPECT_FLOAT_EQ(peds[0]->args[5].f, 1.0f);
    EXPECT_EQ(ints(fires[0], {3, 4}), (std::vector<std::int64_t>{10, 1}));
    EXPECT_EQ(ints(cars[0], {0, 5, 6, 7}), (std::vector<std::int64_t>{hash_of("asea"), 1, 1, 0}));
    EXPECT_FLOAT_EQ(cars[0]->args[4].f, 0.0f);
    // The first argument must be the handle that the creating call returned, which ties the weapon
    // to this very tourist and not to the player.
    EXPECT_EQ(ints(weapons[0], {0, 1, 2, 3, 4}),
              (std::vector<std::int64_t>{peds[0]->result.i, hash_of("WEAPON_PISTOL"), 1, 0, 0}));
    // The exploded vehicle is likewise the one just created, matched by its returned handle.
    EXPECT_EQ(ints(explosions[0], {0, 1, 2}), (std::vector<std::int64_t>{cars[0]->result.i, 1, 1}));
    // The last message replaced the earlier ones.
    EXPECT_EQ(run.world().text_runs.back().text,
              "P32A Unit be advised: Reports of exploded car in your area, sending GPS coords.");
}

//-----------------------------------------------------------------------------
// Missing models, repeats
//-----------------------------------------------------------------------------

class MissingModel : public testing::TestWithParam<std::pair<int, const char*>> {};

// The fire has no case here because it needs no model.
TEST_P(MissingModel, EndsTheCallSilently) {
    const auto& [row, model] = GetParam();
    TestRun run(accept_call(row, 0.0f, std::string("missing-model ") + model + "\n"));
    run.run();
    sim::World& world = run.world();
    EXPECT_EQ(world.characters.size(), 1u);
    EXPECT_TRUE(world.vehicles.empty());
    EXPECT_TRUE(world.blips.empty());
    // The incident test expects the status message to be centred, so no centred text means that no
    // message was shown.
    for (const sim::TextRun& r : world.text_runs) EXPECT_FALSE(r.centred) << r.text;
    EXPECT_EQ(title_of(world.last_draw_list), "CALL OPTIONS");
    // The model is looked up before it is requested. Asking for one that does not exist and
    // waiting for it to load must not happen.
    EXPECT_EQ(run.trace.count(RequestModel), 0u);
}

// The model names serve as test names, which works because they consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Calls, MissingModel,
                         testing::Values(std::pair{0, "a_f_y_tourist_01"}, std::pair{2, "asea"}),
                         [](const auto& p) { return std::string(p.param.second); });

// The menu stays open after a call, so the second select needs no navigation. The turn in between
// shows that the site is worked out anew for each select.
TEST(CallOptions, TheSameCallAgainStagesAnotherIncidentFromTheNewHeading) {
    TestRun run(Steps("player-at 0 0 0 0\n")
                    .open_sub_menu(4)
                    .down(1)
                    .tap("num5")
                    .event("turn 90")
                    .tap("num5")
                    .end(300),
                false);
    run.run();
    const sim::World& world = run.world();
    // The second call adds to the first: both fires and both blips remain.
    ASSERT_EQ(world.fires.size(), 2u);
    ASSERT_EQ(world.blips.size(), 2u);
    // The first fire keeps the place it was given at heading 0, although the player has turned
    // since.
    expect_at(world.fires[0].position, site_of({0, 0, 0}, 0.0f, {56, 23, 0}));
    expect_at(world.fires[1].position, site_of({0, 0, 0}, 90.0f, {56, 23, 0}));
    EXPECT_EQ(title_of(world.last_draw_list), "CALL OPTIONS");
}

} // namespace
