// The player: start, model change, death and respawn, arrest, wanted level, and
// the player-index natives.
#include "world_fixture.h"

namespace world_test {
namespace {

using PlayerTest = WorldTest;

// SetUp() has already started a world with default settings; these changes count only because
// start() runs again.
TEST_F(PlayerTest, StartsWithACharacterOfTheSetModelInItsGroup) {
    settings.player_position = {100, 200, 30};
    settings.player_heading = 90;
    settings.player_model = "player_one";
    start();
    EXPECT_EQ(call_int(native::PlayerIndex), 0);
    const int handle = call_int(native::PlayerCharacter);
    // Stops here on a null character, which the lines below dereference.
    ASSERT_NE(world.character(handle), nullptr);
    EXPECT_EQ(call_hash(native::EntityModel, handle), hash("player_one"));
    EXPECT_EQ(world.character(handle)->position.y, 200.0f);
    EXPECT_EQ(world.character(handle)->heading, 90.0f);
    // The player has a real group from the start; 0 would mean none.
    EXPECT_NE(world.player.group, 0);
    EXPECT_EQ(call_int(native::GroupOfCharacter, handle), world.player.group);
    EXPECT_FALSE(call_bool(native::SitsInAnyVehicle, handle, false));
    // Handle 0 is the answer for "no vehicle".
    EXPECT_EQ(call_int(native::VehicleInUse, handle), 0);
}

TEST_F(PlayerTest, CanStartSeatedInANewVehicle) {
    settings.player_position = {5, 6, 7};
    settings.in_vehicle = "FIRETRUK";
    start();
    const int v = world.player.vehicle;
    // Stops the test before the vehicle is dereferenced.
    ASSERT_NE(world.vehicle(v), nullptr);
    EXPECT_EQ(world.vehicle(v)->model, hash("FIRETRUK"));
    EXPECT_EQ(world.vehicle(v)->position.x, 5.0f);
    EXPECT_TRUE(call_bool(native::SitsInAnyVehicle, player(), false));
    EXPECT_EQ(call_int(native::VehicleInUse, player()), v);
}

TEST_F(PlayerTest, EntersAndLeavesVehiclesOnScenarioEvents) {
    // An unknown name and a character model are both refused with handle 0, and the player stays
    // on foot.
    EXPECT_EQ(world.enter_vehicle("no_such_model"), 0);
    EXPECT_EQ(world.enter_vehicle("player_one"), 0); // not a vehicle
    // Needs no load() beforehand: a scenario event isn't bound by the rule that makes
    // CreateVehicle wait for the model.
    const int v = world.enter_vehicle("polmav");
    ASSERT_NE(v, 0);
    EXPECT_EQ(call_int(native::VehicleInUse, player()), v);
    world.leave_vehicle();
    EXPECT_FALSE(call_bool(native::SitsInAnyVehicle, player(), false));
    EXPECT_NE(world.vehicle(v), nullptr); // the vehicle stays where it was
}

// Character and vehicle each store a position and heading of their own, so both have to be updated
// together while the player is seated.
TEST_F(PlayerTest, TurnsAndMovesWithItsVehicle) {
    settings.in_vehicle = "asea";
    start();
    world.turn_player(-90);
    world.move_player({1, 2, 3});
    // The heading is kept within one turn, so -90 reads back as 270.
    EXPECT_EQ(world.player_character()->heading, 270.0f);
    EXPECT_EQ(world.vehicle(world.player.vehicle)->heading, 270.0f);
    EXPECT_EQ(world.player_character()->position.y, 2.0f);
    EXPECT_EQ(world.vehicle(world.player.vehicle)->position.z, 3.0f);
}

//-----------------------------------------------------------------------------
// Model change
//-----------------------------------------------------------------------------

TEST_F(PlayerTest, AModelChangeGivesANewCharacterInPlace) {
    // Gives the player state of every sort before the change. Position, heading, group, death and
    // arrest must carry over to the new character, while weapons and clothing must not.
    world.move_player({10, 20, 30});
    world.turn_player(45);
    world.kill_player();
    // Has to outlast the frames that load() runs below: at most 100 of 16 ms, or 1600 ms. The
    // default respawn delay of 8000 ms covers the death in the same way.
    world.arrest_player(5000);
    call(native::SetClothing, player(), 3, 1, 2, 0);
    call(native::GiveWeaponWithAmmo, player(), hash("WEAPON_PISTOL"), 50, false);
    // Taken before the change, since player() answers the new handle afterwards.
    const int old = player();
    load("s_m_y_fireman_01");

    call(native::SetPlayerModel, 0, hash("s_m_y_fireman_01"));

    const int now = call_int(native::PlayerCharacter);
    EXPECT_GT(now, old);
    // The old handle is dead from here on, so a script that stored it must ask PlayerCharacter
    // again.
    EXPECT_FALSE(call_bool(native::EntityExists, old));
    EXPECT_EQ(world.character(old), nullptr);
    const sim::Character& c = *world.character(now);
    EXPECT_EQ(c.model, hash("s_m_y_fireman_01"));
    EXPECT_EQ(c.position.x, 10.0f);
    EXPECT_EQ(c.position.z, 30.0f);
    EXPECT_EQ(c.heading, 45.0f);
    EXPECT_EQ(c.group, world.player.group);
    EXPECT_TRUE(c.weapons.empty());
    for (const sim::Component& part : c.components) {
        EXPECT_EQ(part.drawable, 0);
        EXPECT_EQ(part.texture, 0);
    }
    // Death and arrest belong to the player and not to the character, so replacing the character
    // ends neither.
    EXPECT_TRUE(call_bool(native::EntityDead, now, false));
    EXPECT_TRUE(call_bool(native::BeingArrested, 0, true));
    EXPECT_EQ(world.log.back().what, "player model s_m_y_fireman_01: character " +
                                         std::to_string(now) + " replaces " + std::to_string(old));
}

// Covers each way to be refused: never requested, still loading, wrong kind and unknown. None may
// replace the character or touch its model.
TEST_F(PlayerTest, AModelChangeNeedsTheModelLoaded) {
    const int old = player();
    call(native::SetPlayerModel, 0, hash("s_m_y_fireman_01"));
    call(native::RequestModel, hash("s_m_y_fireman_01"));
    call(native::SetPlayerModel, 0, hash("s_m_y_fireman_01")); // the load is under way
    call(native::SetPlayerModel, 0, hash("asea"));             // a vehicle model
    call(native::SetPlayerModel, 0, hash("no_such_model"));
    EXPECT_EQ(player(), old);
    EXPECT_EQ(world.player_character()->model, hash("player_zero"));
    // A refused model isn't counted as a missing entity, because player index 0 is valid. Compare
    // the last test, where a wrong index is counted.
    EXPECT_EQ(world.calls_on_missing_entities, 0u);
}

TEST_F(PlayerTest, TheStandardModelCanBeSetAgainWithoutALoad) {
    const int old = player();
    // Setting the model already worn is not a no-op: the character is replaced and its handle
    // changes.
    call(native::SetPlayerModel, 0, hash("player_zero"));
    EXPECT_NE(player(), old);
}

//-----------------------------------------------------------------------------
// Death, arrest and wanted level
//-----------------------------------------------------------------------------

TEST_F(PlayerTest, IsDeadUntilTheRespawnDelayHasPassed) {
    // Changes the running world directly; the fixture's own settings are read only by start().
    world.settings.respawn_ms = 100;
    world.kill_player();
    const std::uint32_t killed = world.tick;
    // Time moves in steps of 16 ms, so the player is checked as dead at 0, 16 and so on up to 96,
    // and alive at 112, the first frame past the delay.
    while (world.tick - killed < 100) {
        EXPECT_TRUE(call_bool(native::EntityDead, player(), false)) << world.tick - killed;
        next_frame();
    }
    EXPECT_FALSE(call_bool(native::EntityDead, player(), false));
}

// The delay must be measured as an unsigned difference. From 0xFFFFFFF0, 8000 ms later the counter
// reads 7984; comparing the tick with that deadline directly would end the death at once.
TEST_F(PlayerTest, RespawnsAcrossTheWrapOfTheTickCounter) {
    // Sets the tick by hand, since next_frame() could only reach the wrap in steps of 16 ms.
    world.begin_frame(0xFFFFFFF0u);
    world.kill_player();
    world.begin_frame(0xFFFFFFF0u + 7999u); // wrapped, one millisecond short
    EXPECT_TRUE(world.player.dead);
    world.begin_frame(0xFFFFFFF0u + 8000u);
    EXPECT_FALSE(world.player.dead);
}

TEST_F(PlayerTest, ReviveEndsDeathAtOnce) {
    world.kill_player();
    world.revive_player();
    // No frame has passed, so reviving doesn't wait for the next one.
    EXPECT_FALSE(call_bool(native::EntityDead, player(), false));
}

// The arrest ends at the first frame past its 40 ms, not at the exact millisecond.
TEST_F(PlayerTest, IsArrestedForTheGivenTime) {
    world.arrest_player(40);
    EXPECT_TRUE(call_bool(native::BeingArrested, 0, true));
    next_frame(2); // 32 ms
    EXPECT_TRUE(call_bool(native::BeingArrested, 0, true));
    next_frame(); // 48 ms
    EXPECT_FALSE(call_bool(native::BeingArrested, 0, true));
}

// The game applies a level set through the native at the start of the next frame.
TEST_F(PlayerTest, AWantedLevelTakesEffectOneFrameLater) {
    call(native::SetWantedLevel, 0, 3, true);
    // A script reading the level back in the same frame still sees the old one.
    EXPECT_EQ(world.player.wanted_level, 0);
    next_frame();
    EXPECT_EQ(world.player.wanted_level, 3);
    EXPECT_EQ(world.log.back().what, "wanted level 3");
    // The log line carries the tick of the frame that applied the level, 5000016, and not that of
    // the call.
    EXPECT_EQ(world.log.back().tick, StartTick + FrameMs);
    call(native::SetWantedLevel, 0, 1, true);
    call(native::SetWantedLevel, 0, 9, true); // the last call of the frame wins
    next_frame();
    // The pending 9 replaced the pending 1 and was limited to 5.
    EXPECT_EQ(world.player.wanted_level, 5); // the highest level
}

TEST_F(PlayerTest, ClearingActsAtOnceAndCancelsALevelNotYetApplied) {
    // Unlike the native, this acts at once, so there is a level to clear in this very frame.
    world.set_wanted_level(2);
    const std::size_t notes = world.log.size();
    call(native::SetWantedLevel, 0, 4, true);
    // Has two effects: the current 2 drops to 0 now, and the 4 still waiting is thrown away, which
    // the check after the next frame confirms.
    call(native::ClearWantedLevel, 0);
    EXPECT_EQ(world.player.wanted_level, 0);
    next_frame();
    call(native::ClearWantedLevel, 0);
    call(native::SetWantedLevel, 0, 0, true);
    next_frame();
    EXPECT_EQ(world.player.wanted_level, 0);
    // The one added line comes from the drop from 2 to 0. Clearing again and setting 0 at level 0
    // change nothing and so log nothing.
    EXPECT_EQ(world.log.size(), notes + 1); // clearing every frame writes no line
}

// Only index 0 exists. Any other, negative ones included, is counted as a missing entity and
// leaves the real player alone.
TEST_F(PlayerTest, AnotherPlayerIndexNamesNothing) {
    world.arrest_player(1000);
    world.set_wanted_level(2);
    EXPECT_FALSE(call_bool(native::BeingArrested, 1, true));
    call(native::ClearWantedLevel, -1);
    call(native::SetWantedLevel, 7, 0, true);
    call(native::SetPlayerModel, 1, hash("player_zero"));
    // One for each of the four calls above; the two direct changes to the world don't count.
    EXPECT_EQ(world.calls_on_missing_entities, 4u);
    EXPECT_EQ(world.player.wanted_level, 2);
}

} // namespace
} // namespace world_test
