// Characters, vehicles, fires, blips and groups through their natives, and the
// rule for handles that name nothing: no effect, a zero result, one count.
#include "world_fixture.h"

#include <functional>

namespace world_test {
namespace {

// Makes the partner and the truck that most tests here work on. Each helper loads the model,
// creates the entity through its native and returns the handle.
class EntitiesTest : public WorldTest {
  protected:
    int new_partner() {
        load("s_m_y_fireman_01");
        return call_int(native::CreateCharacter, 26, hash("s_m_y_fireman_01"), 1.0f, 2.0f, 3.0f,
                        1.0f, false, true);
    }
    // Tests further down compare against this position, (4, 5, 6), both in the vehicle itself and
    // in the text of the explosion's log entry. Changing it here breaks them.
    int new_truck() {
        load("FIRETRUK");
        return call_int(native::CreateVehicle, hash("FIRETRUK"), 4.0f, 5.0f, 6.0f, 0.0f, true, true,
                        false);
    }
};

//-----------------------------------------------------------------------------
// Handles that name nothing
//-----------------------------------------------------------------------------

struct MissingCase {
    // Also chooses the handles: a name beginning with "blip" is tried with a vehicle's handle, the
    // others with a fire's. A new case for a blip native has to keep that prefix.
    const char* what;
    // The handle is passed in, so one case can be tried on several handles. A std::function is
    // used because one of the lambdas captures a variable, which a plain function pointer cannot
    // do.
    std::function<std::uint64_t(EntitiesTest&, int)> call; // returns the result slot
};

TEST_F(EntitiesTest, AHandleThatNamesNothingChangesNothingAndIsCounted) {
    // Lives outside the cases because the native that releases a vehicle takes a pointer to a
    // handle. The lambda stores the handle here and passes the address.
    std::int32_t missing_ref = 0;
    const MissingCase cases[] = {
        {"dead",
         [](EntitiesTest& t, int h) { return t.call(native::EntityDead, h, false).slots[0]; }},
        {"model", [](EntitiesTest& t, int h) { return t.call(native::EntityModel, h).slots[0]; }},
        {"offset",
         [](EntitiesTest& t, int h) {
             const sim::NativeResult r = t.call(native::OffsetInWorld, h, 1.0f, 2.0f, 3.0f);
             // Joins the three coordinates' slots with a bitwise or, so a single comparison with 0
             // below fails if one of them is not zero.
             return r.slots[0] | r.slots[1] | r.slots[2];
         }},
        {"default clothing",
         [](EntitiesTest& t, int h) { return t.call(native::DefaultClothing, h).slots[0]; }},
        {"clothing valid",
         [](EntitiesTest& t, int h) { return t.call(native::ClothingValid, h, 0, 0, 0).slots[0]; }},
        {"set clothing", [](EntitiesTest& t,
                            int h) { return t.call(native::SetClothing, h, 0, 0, 0, 0).slots[0]; }},
        {"give weapon with ammo",
         [](EntitiesTest& t, int h) {
             return t.call(native::GiveWeaponWithAmmo, h, hash("WEAPON_CROWBAR"), 1000, false)
                 .slots[0];
         }},
        {"give weapon",
         [](EntitiesTest& t, int h) {
             return t.call(native::GiveWeapon, h, hash("WEAPON_PISTOL"), 1, false, false).slots[0];
         }},
        {"group of",
         [](EntitiesTest& t, int h) { return t.call(native::GroupOfCharacter, h).slots[0]; }},
        {"may switch weapons",
         [](EntitiesTest& t, int h) {
             return t.call(native::MaySwitchWeapons, h, false).slots[0];
         }},
        {"combat ability",
         [](EntitiesTest& t, int h) { return t.call(native::CombatAbility, h, 2).slots[0]; }},
        {"keep in group",
         [](EntitiesTest& t, int h) { return t.call(native::KeepInGroup, h, true).slots[0]; }},
        {"join group",
         [](EntitiesTest& t, int h) { return t.call(native::JoinGroup, h, 1).slots[0]; }},
        {"in any vehicle",
         [](EntitiesTest& t, int h) {
             return t.call(native::SitsInAnyVehicle, h, false).slots[0];
         }},
        {"vehicle in use",
         [](EntitiesTest& t, int h) { return t.call(native::VehicleInUse, h).slots[0]; }},
        {"explode", [](EntitiesTest& t,
                       int h) { return t.call(native::ExplodeVehicle, h, true, true).slots[0]; }},
        {"primary colour",
         [](EntitiesTest& t, int h) { return t.call(native::PrimaryColour, h, 1, 2, 3).slots[0]; }},
        {"primary is custom",
         [](EntitiesTest& t, int h) { return t.call(native::PrimaryColourIsCustom, h).slots[0]; }},
        {"secondary colour",
         [](EntitiesTest& t, int h) {
             return t.call(native::SecondaryColour, h, 1, 2, 3).slots[0];
         }},
        {"on ground",
         [](EntitiesTest& t, int h) { return t.call(native::VehicleOnGround, h, 5.0f).slots[0]; }},
        {"vehicle released",
         [&missing_ref](EntitiesTest& t, int h) {
             missing_ref = h;
             return t.call(native::VehicleNoLongerNeeded, &missing_ref).slots[0];
         }},
        {"blip route",
         [](EntitiesTest& t, int h) { return t.call(native::BlipRoute, h, true).slots[0]; }},
        {"blip colour",
         [](EntitiesTest& t, int h) { return t.call(native::BlipColour, h, 1).slots[0]; }},
    };
    // Handles that name nothing: never made, a fire or blip where an entity is wanted
    // (and an entity where a blip is wanted), the player's old character, and garbage.
    const int fire = world.create_fire({}, 10, true);
    const int truck = new_truck();
    // Has to be read before the model changes. The change gives the player a new character, and
    // this handle is left naming nothing.
    const int old_player = player();
    call(native::SetPlayerModel, 0, hash("player_zero"));
    for (const MissingCase& c : cases) {
        const bool blip = std::string(c.what).starts_with("blip");
        for (int handle : {blip ? truck : fire, old_player, 0, -1, 999999}) {
            SCOPED_TRACE(testing::Message() << c.what << " on " << handle);
            // Both numbers are taken anew for each handle, so a call that counts twice or not at
            // all is reported under its own case and handle.
            const std::uint64_t before = world.calls_on_missing_entities;
            const std::size_t notes = world.log.size();
            EXPECT_EQ(c.call(*this, handle), 0u);
            EXPECT_EQ(world.calls_on_missing_entities, before + 1);
            // A missing handle is counted but not noted in the log, unlike an invalid variation or
            // an unknown weapon, which do leave a note.
            EXPECT_EQ(world.log.size(), notes);
        }
    }
    // A null pointer must be accepted too. The checks that follow show that none of the calls
    // above fell through to the one vehicle that does exist.
    call(native::VehicleNoLongerNeeded, nullptr);
    EXPECT_FALSE(world.vehicle(truck)->exploded);
    EXPECT_FALSE(world.vehicle(truck)->released);
}

TEST_F(EntitiesTest, ExistenceIsAQuestionNotAFailure) {
    const int truck = new_truck();
    EXPECT_TRUE(call_bool(native::EntityExists, player()));
    EXPECT_TRUE(call_bool(native::EntityExists, truck));
    EXPECT_FALSE(call_bool(native::EntityExists, 0));
    // The blip has just been made, so its handle is in use, but a blip is not an entity and the
    // answer is still false.
    EXPECT_FALSE(call_bool(native::EntityExists, world.create_blip({})));
    // Asking about handle 0 and a blip's handle must leave the count of failed calls alone, since
    // a question answered with no is not a mistake.
    EXPECT_EQ(world.calls_on_missing_entities, 0u);
}

//-----------------------------------------------------------------------------
// Footprints
//-----------------------------------------------------------------------------

// A vehicle created 5.0 ahead of the player (at the origin, facing +y), at two headings.
struct FootprintCase {
    // The two opposite corners fix the box. At heading 90 an offset (x, y) from the vehicle's
    // position becomes (-y, x): the truck's rear left (-1.26, -4.305) turns into (4.305, -1.26),
    // and adding the position (0, 5) gives (4.305, 3.74).
    const char* model;
    float heading;
    // Whether the box contains the origin, where the player stands. The truck's box begins at y =
    // 0.695 and misses it, while the helicopter's runs from y = -2.526 to 11.72 and x = -5.856 to
    // 5.808, and contains it.
    bool covers;
    sim::Vec3 rear_left, front_right; // corners of the footprint on the ground
};

TEST_F(EntitiesTest, AVehiclesBoxLiesAtItsPositionAndHeadingAndMayCoverThePlayer) {
    const FootprintCase cases[] = {
        {"FIRETRUK", 0.0f, false, {-1.26f, 0.695f, 0}, {1.264f, 9.538f, 0}},
        {"FIRETRUK", 90.0f, false, {4.305f, 3.74f, 0}, {-4.538f, 6.264f, 0}},
        {"POLMAV", 0.0f, true, {-5.856f, -2.526f, 0}, {5.808f, 11.72f, 0}},
        {"POLMAV", 90.0f, true, {7.526f, -0.856f, 0}, {-6.72f, 10.808f, 0}},
    };
    for (const FootprintCase& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " at heading " + std::to_string(c.heading));
        // Each case starts afresh, so vehicles from earlier cases do not pile up at the same
        // place.
        start();
        load(c.model);
        const int v = call_int(native::CreateVehicle, hash(c.model), 0.0f, 5.0f, 0.0f, c.heading,
                               true, true, false);
        ASSERT_NE(world.vehicle(v), nullptr);
        EXPECT_EQ(world.vehicle(v)->overlaps_player, c.covers);
        // The log entry must agree with the flag both ways: the ending is there when the player is
        // covered and absent when not.
        EXPECT_EQ(world.log.back().what.ends_with(", covers the player"), c.covers);
        const std::vector<sim::Vec3> corners = world.footprint(*world.vehicle(v));
        ASSERT_EQ(corners.size(), 4u);
        // Corners 0 and 2 are the rear left and the front right, so the footprint's order matters
        // here. The tolerance allows for rounding in the rotation, and the height is not compared.
        EXPECT_NEAR(corners[0].x, c.rear_left.x, 1e-4);
        EXPECT_NEAR(corners[0].y, c.rear_left.y, 1e-4);
        EXPECT_NEAR(corners[2].x, c.front_right.x, 1e-4);
        EXPECT_NEAR(corners[2].y, c.front_right.y, 1e-4);
    }
}

//-----------------------------------------------------------------------------
// Characters
//-----------------------------------------------------------------------------

// What a character holds after two gifts of a weapon: the game's data decides.
struct WeaponCase {
    // Describes two gifts of the same weapon and the rounds held after both, not after the first
    // alone.
    const char* what;
    std::uint32_t weapon;
    int first, second; // rounds given each time
    int holds;         // -1: the weapon is not held at all
};

// The cap applies to the sum: 200 and 200 pistol rounds make 400 and are cut to 250. Twice
// 2147483647 does not fit in 32 bits and must still end at the cap of 4500, not wrap to a negative
// number, and a gift of -5 leaves 0.
TEST_F(EntitiesTest, AWeaponHoldsWhatItsAmmoTypeAllows) {
    const WeaponCase cases[] = {
        {"melee: no ammunition", hash("WEAPON_CROWBAR"), 1000, 1000, 0},
        {"melee: the hatchet", hash("WEAPON_HATCHET"), 1000, 0, 0},
        {"capped at the default skill's 250", hash("WEAPON_STUNGUN"), 1000, 0, 250},
        {"capped, added up", hash("WEAPON_PISTOL"), 200, 200, 250},
        {"under the cap", hash("WEAPON_FIREEXTINGUISHER"), 1000, 0, 1000},
        {"under the cap, added up", hash("WEAPON_PETROLCAN"), 1000, 1000, 2000},
        {"never overflows", hash("WEAPON_PETROLCAN"), 2147483647, 2147483647, 4500},
        {"never below none", hash("WEAPON_FLARE"), -5, 0, 0},
        {"no such weapon", 0x12345678, 1000, 1000, -1},
    };
    for (const WeaponCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives the player empty hands again; without it the weapons of earlier cases would break
        // the check for exactly one entry.
        start();
        // The two gifts go through different natives on purpose, as both must add to the same
        // entry under the same cap.
        call(native::GiveWeaponWithAmmo, player(), c.weapon, c.first, false);
        call(native::GiveWeapon, player(), c.weapon, c.second, false, false);
        const auto& weapons = world.player_character()->weapons;
        if (c.holds < 0) {
            EXPECT_TRUE(weapons.empty());
            // Both gifts are refused and counted separately, so nothing is remembered from the
            // first refusal.
            EXPECT_EQ(world.calls_ignored, 2u);
            EXPECT_EQ(world.log.back().what,
                      "no such weapon 0x12345678: nothing given to character " +
                          std::to_string(player()));
            // Leaves before the checks below, which read the first weapon and would find an empty
            // list.
            continue;
        }
        // The second gift of a weapon already held raises its rounds and does not add a second
        // entry.
        ASSERT_EQ(weapons.size(), 1u);
        EXPECT_EQ(weapons[0], std::make_pair(c.weapon, c.holds));
        EXPECT_EQ(world.calls_ignored, 0u);
    }
}

TEST_F(EntitiesTest, WeaponsKeepTheirOrderAndTheLogSaysWhatIsHeld) {
    // The crowbar is given twice, with the stun gun in between. It must keep its first place and
    // stay a single entry, so four gifts with the pistol below make three weapons.
    for (const char* w : {"WEAPON_CROWBAR", "WEAPON_STUNGUN", "WEAPON_CROWBAR"})
        call(native::GiveWeaponWithAmmo, player(), hash(w), 1000, false);
    call(native::GiveWeapon, player(), hash("WEAPON_PISTOL"), 1, false, false);
    const auto& weapons = world.player_character()->weapons;
    ASSERT_EQ(weapons.size(), 3u);
    EXPECT_EQ(weapons[0].first, hash("WEAPON_CROWBAR"));
    EXPECT_EQ(weapons[1].first, hash("WEAPON_STUNGUN"));
    EXPECT_EQ(weapons[2].first, hash("WEAPON_PISTOL"));
    EXPECT_EQ(world.log.back().what, "gave WEAPON_PISTOL with 1 ammunition to character " +
                                         std::to_string(player()) + ", holds 1");
}

TEST_F(EntitiesTest, APartnerJoinsThePlayersGroupForGood) {
    const int group = call_int(native::GroupOfCharacter, player());
    // Zero is the answer for a character without a group, so the player's own group has to be
    // something else for the later comparisons to mean anything.
    ASSERT_NE(group, 0);
    const int a = new_partner();
    const int b = new_partner();
    EXPECT_EQ(call_int(native::GroupOfCharacter, a), 0);
    for (int partner : {a, b}) {
        call(native::MaySwitchWeapons, partner, false);
        call(native::KeepInGroup, partner, true);
        call(native::JoinGroup, partner, group);
    }
    call(native::JoinGroup, a, group); // joining again changes nothing
    // Members are kept in the order they joined, without the player, and the repeated join adds no
    // second entry for the first partner.
    EXPECT_EQ(world.group_members, (std::vector<int>{a, b}));
    EXPECT_EQ(call_int(native::GroupOfCharacter, b), group);
    EXPECT_FALSE(world.character(a)->can_switch_weapons);
    EXPECT_TRUE(world.character(a)->never_leaves_group);
    EXPECT_FALSE(world.character(a)->combat_ability) << "group membership sets no combat ability";
    // The partner was told never to leave its group, yet an explicit join still moves it. That
    // setting does not block this native.
    call(native::JoinGroup, a, 7); // another group: out of the player's
    EXPECT_EQ(world.group_members, (std::vector<int>{b}));
}

TEST_F(EntitiesTest, TheDeadAreThePlayerWhenKilledAndExplodedVehicles) {
    const int partner = new_partner();
    const int truck = new_truck();
    // The three answers are taken before anything happens, so the later ones can be put down to
    // the killing and the explosion.
    EXPECT_FALSE(call_bool(native::EntityDead, player(), false));
    EXPECT_FALSE(call_bool(native::EntityDead, partner, false));
    EXPECT_FALSE(call_bool(native::EntityDead, truck, false));
    world.kill_player();
    call(native::ExplodeVehicle, truck, true, true);
    EXPECT_TRUE(call_bool(native::EntityDead, player(), false));
    // The player's death does not carry over to a member of the cast created beside them.
    EXPECT_FALSE(call_bool(native::EntityDead, partner, false));
    EXPECT_TRUE(call_bool(native::EntityDead, truck, false));
    // A wreck keeps its handle and its model, so code may still ask about a vehicle after blowing
    // it up.
    EXPECT_EQ(call_hash(native::EntityModel, truck), hash("FIRETRUK"));
    EXPECT_EQ(call_hash(native::EntityModel, partner), hash("s_m_y_fireman_01"));
}

TEST_F(EntitiesTest, OnlyThePlayerSitsInAVehicle) {
    const int partner = new_partner();
    const int v = world.enter_vehicle("FIRETRUK");
    EXPECT_TRUE(call_bool(native::SitsInAnyVehicle, player(), false));
    // The answer is the vehicle's handle, the same one returned on entering it. For someone on
    // foot it is 0, as checked for the partner below.
    EXPECT_EQ(call_int(native::VehicleInUse, player()), v);
    EXPECT_FALSE(call_bool(native::SitsInAnyVehicle, partner, false));
    EXPECT_EQ(call_int(native::VehicleInUse, partner), 0);
}

//-----------------------------------------------------------------------------
// Vehicles
//-----------------------------------------------------------------------------

TEST_F(EntitiesTest, CustomColoursAreKeptAndThePrimaryReadsCustom) {
    const int truck = new_truck();
    EXPECT_FALSE(call_bool(native::PrimaryColourIsCustom, truck));
    // The secondary colour is set first, while the primary is still untouched. The other way
    // round, the primary would already read custom and the next check could prove nothing.
    call(native::SecondaryColour, truck, 7, 8, 9);
    EXPECT_FALSE(call_bool(native::PrimaryColourIsCustom, truck)); // only the primary counts
    call(native::PrimaryColour, truck, 254, 0, 17);
    EXPECT_TRUE(call_bool(native::PrimaryColourIsCustom, truck));
    EXPECT_EQ(world.vehicle(truck)->primary_colour, (sim::Rgb{254, 0, 17}));
    EXPECT_EQ(world.vehicle(truck)->secondary_colour, (sim::Rgb{7, 8, 9}));
    EXPECT_EQ(world.log.back().what,
              "vehicle " + std::to_string(truck) + " primary colour (254, 0, 17)");
}

TEST_F(EntitiesTest, ASpawnedVehicleIsSetOnTheGroundAndReleasedThroughAPointer) {
    // Declared as a 32-bit integer because its address is passed to the native below, which takes
    // a pointer to the handle.
    std::int32_t truck = new_truck();
    EXPECT_TRUE(call_bool(native::VehicleOnGround, truck, 5.0f)) << "set on the ground";
    call(native::VehicleNoLongerNeeded, &truck);
    // Releasing does not remove the vehicle from the world, and this lookup also needs the
    // variable to hold its handle still after the call.
    const sim::Vehicle& v = *world.vehicle(truck);
    EXPECT_TRUE(v.on_ground);
    EXPECT_TRUE(v.released);
    EXPECT_FALSE(v.exploded);
    // Setting the vehicle on the ground changes a flag here and not its position, which stays
    // where it was created.
    EXPECT_EQ(v.position, (sim::Vec3{4, 5, 6}));
    EXPECT_EQ(world.calls_on_missing_entities, 0u);
}

TEST_F(EntitiesTest, AnExplosionIsLoggedOnceWithWhatItsFlagsMean) {
    struct Case {
        bool audible, invisible;
        const char* note;
    };
    const Case cases[] = {
        {true, true, ", with a sound, no visible blast"},
        {true, false, ", with a sound"},
        {false, true, ", silently, no visible blast"},
    };
    for (const Case& c : cases) {
        // A new truck for each case, since one that has blown up ignores later explosions.
        const int truck = new_truck();
        call(native::ExplodeVehicle, truck, c.audible, c.invisible);
        // Calls again with both flags reversed, so that a second explosion, if it were carried
        // out, would show in the flags and in the note.
        call(native::ExplodeVehicle, truck, !c.audible,
             !c.invisible); // a wreck stays as it blew up
        const sim::Vehicle& v = *world.vehicle(truck);
        EXPECT_TRUE(v.exploded);
        EXPECT_EQ(v.explosion_audible, c.audible);
        EXPECT_EQ(v.explosion_invisible, c.invisible);
        EXPECT_EQ(world.log.back().what,
                  "exploded vehicle " + std::to_string(truck) + " at (4.0, 5.0, 6.0)" + c.note);
        // With the explosion last and the creation directly before it, two calls have left a
        // single explosion entry. Searching backwards from position 0 gives 0 just when the text
        // begins with the prefix.
        EXPECT_EQ(world.log[world.log.size() - 2].what.rfind("created vehicle", 0), 0u);
    }
}

TEST_F(EntitiesTest, BlipColourAndCombatAbilityAreTheirOwnSettings) {
    const int blip = call_int(native::AddBlip, 1.0f, 2.0f, 3.0f);
    const int partner = new_partner();
    // Each setting is changed alone, and the neighbouring one on the same object is then checked
    // to be still unset.
    call(native::BlipColour, blip, 1);
    call(native::CombatAbility, partner, 1);
    EXPECT_EQ(world.blips[0].colour, 1);
    EXPECT_FALSE(world.blips[0].route) << "a colour is not a route";
    EXPECT_EQ(world.character(partner)->combat_ability, 1);
    EXPECT_FALSE(world.character(partner)->never_leaves_group) << "an ability is not a group";
    // The partner's ability is set after the blip's colour, so its entry is the last one in the
    // log.
    EXPECT_EQ(world.log.back().what, "character " + std::to_string(partner) + " combat ability 1");
}

//-----------------------------------------------------------------------------
// Fires and blips
//-----------------------------------------------------------------------------

TEST_F(EntitiesTest, FiresAndBlipsAreMadeAtTheirPointsWithNewHandles) {
    const int fire = call_int(native::StartFire, 1.5f, -2.25f, 3.0f, 10, true);
    const int blip = call_int(native::AddBlip, 1.5f, -2.25f, 3.0f);
    // Handles grow across the kinds: the fire's is above the player's and the blip's above the
    // fire's. A number therefore does not name a fire and a blip at once.
    EXPECT_GT(fire, player());
    EXPECT_GT(blip, fire);
    ASSERT_EQ(world.fires.size(), 1u);
    EXPECT_EQ(world.fires[0].position, (sim::Vec3{1.5f, -2.25f, 3.0f}));
    EXPECT_EQ(world.fires[0].children, 10);
    EXPECT_TRUE(world.fires[0].gas);
    ASSERT_EQ(world.blips.size(), 1u);
    EXPECT_FALSE(world.blips[0].route);
    call(native::BlipRoute, blip, true);
    EXPECT_TRUE(world.blips[0].route);
    call(native::BlipRoute, blip, false);
    EXPECT_FALSE(world.blips[0].route);
    // The blip and its two route changes each add an entry after the fire's, which puts the fire
    // fourth from the end. At one decimal -2.25 is a tie, and the log is expected to round it away
    // from zero, to -2.3.
    EXPECT_EQ(world.log[world.log.size() - 4].what,
              "started fire " + std::to_string(fire) + " at (1.5, -2.3, 3.0)");
}

} // namespace
} // namespace world_test
