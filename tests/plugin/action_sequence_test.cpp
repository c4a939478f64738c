// What each select sets off, native by native: the calls from the select's
// navigation sound on, with a wait for a load cut to one call, up to the first
// calls of the next frame. One table for every action, so the order is pinned in
// one place.
#include "plugin_support.h"
#include "world/natives.h"

#include <gtest/gtest.h>

#include <functional>

using namespace plugin_test;
using namespace native;

namespace {

// One row of the table. The scenario is a function, so its text is built when the test runs; calls
// is the expected start of the sequence, not all of it.
struct ActionCase {
    const char* name;
    std::function<std::string()> scenario;
    std::vector<std::uint64_t> calls;
};

// GoogleTest finds this overload through the argument's type and prints the name instead of the
// raw bytes of the struct when a case fails.
void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << c.name;
}

// Selects the entry that lies `row` steps below the first one. The settings are joined to the
// player-at statement, so they must be whole lines ending in a newline.
std::string accept_call(int row, const std::string& settings = "") {
    return Steps("player-at 100 200 30 0\n" + settings)
        .open_sub_menu(4)
        .down(row)
        .tap("num5")
        .end(3000);
}

// Selects twice. The comparison starts at the last navigation sound, so the calls of the first
// select are not part of the expected list.
std::string in_spawner(const std::string& settings) {
    return Steps(settings).open_sub_menu(3).tap("num5", 400).tap("num5", 600).end();
}

// Two selects as in in_spawner, and again the second is the one compared.
std::string in_skin_changer(const std::string& settings) {
    return Steps(settings).open_sub_menu(0).tap("num5", 400).tap("num5", 800).end();
}

// Many rows end with the first drawing calls, which pins that the action makes no further native
// call before drawing goes on. ModelLoaded stands once per wait, however many frames load-frames
// makes the wait last. Where a model is missing, the list goes from ModelInData straight to
// drawing, without a request.
const ActionCase Actions[] = {
    {"SuicideCall",
     [] { return accept_call(0, "load-frames 3\n"); },
     {PlaySound, PlayerCharacter, HashOfName, ModelInData, RequestModel, ModelLoaded, OffsetInWorld,
      CreateCharacter, HashOfName, GiveWeapon, AddBlip, BlipRoute, ScreenResolution, TextFont,
      TextScale}},
    {"FireCall",
     [] { return accept_call(1, "load-frames 3\n"); },
     {PlaySound, PlayerCharacter, OffsetInWorld, StartFire, AddBlip, BlipRoute, ScreenResolution,
      TextFont, TextScale}},
    {"ExplodedCarCall",
     [] { return accept_call(2, "load-frames 3\n"); },
     {PlaySound, PlayerCharacter, HashOfName, ModelInData, ModelIsVehicle, RequestModel,
      ModelLoaded, OffsetInWorld, CreateVehicle, ExplodeVehicle, AddBlip, BlipRoute,
      ScreenResolution, TextFont, TextScale}},
    // A missing model ends the call before anything is created: straight on to drawing.
    {"SuicideCallTouristMissing",
     [] { return accept_call(0, "missing-model a_f_y_tourist_01\n"); },
     {PlaySound, PlayerCharacter, HashOfName, ModelInData, ScreenResolution}},
    {"ExplodedCarCallCarMissing",
     [] { return accept_call(2, "missing-model asea\n"); },
     {PlaySound, PlayerCharacter, HashOfName, ModelInData, ScreenResolution}},
    {"OffDutyWearingPlayerZero",
     [] { return Steps().open_sub_menu(0).down(1).tap("num5").end(300); },
     {PlaySound, PlayerIndex, HashOfName, ModelInData, RequestModel, ModelLoaded, SetPlayerModel,
      ReleaseModel, ScreenResolution}},
    {"OffDutyFromTheFireSuitSlowLoad",
     [] {
         // The expected calls equal those of the case above: neither the model worn before nor a
         // slower load changes the sequence, since the extra ModelLoaded polls are collapsed.
         return Steps("player-model s_m_y_fireman_01\nload-frames 5\n")
             .open_sub_menu(0)
             .down(1)
             .tap("num5")
             .end(300);
     },
     {PlaySound, PlayerIndex, HashOfName, ModelInData, RequestModel, ModelLoaded, SetPlayerModel,
      ReleaseModel, ScreenResolution}},
    {"SkinChangerModelMissing",
     [] { return in_skin_changer("missing-model s_m_y_fireman_01\n"); },
     {PlaySound, HashOfName, ModelInData, ScreenResolution}},
    {"EquipmentLocker",
     [] { return Steps().open_sub_menu(1).tap("num5").end(200); },
     {PlaySound, PlayerCharacter, HashOfName, GiveWeaponWithAmmo, HashOfName, GiveWeaponWithAmmo,
      HashOfName, GiveWeaponWithAmmo, HashOfName, GiveWeaponWithAmmo, HashOfName,
      GiveWeaponWithAmmo}},
    {"Partner",
     [] { return Steps().open_sub_menu(2).tap("num5").end(200); },
     {PlaySound, HashOfName, ModelInData, RequestModel, ModelLoaded, PlayerCharacter, OffsetInWorld,
      HashOfName, GroupOfCharacter, CreateCharacter, MaySwitchWeapons, HashOfName, GiveWeapon,
      KeepInGroup, JoinGroup, ScreenResolution}},
    {"VehicleSpawner",
     [] { return in_spawner("load-frames 4\n"); },
     {PlaySound, HashOfName, ModelInData, ModelIsVehicle, RequestModel, ModelLoaded,
      PlayerCharacter, OffsetInWorld, CreateVehicle, VehicleOnGround, ReleaseModel,
      VehicleNoLongerNeeded}},
    {"VehicleSpawnerModelMissing",
     [] { return in_spawner("missing-model FIRETRUK\n"); },
     {PlaySound, HashOfName, ModelInData, ScreenResolution}},
    // Not in a vehicle: the paint job only looks.
    {"PaintJobOnFoot",
     [] { return Steps().open_sub_menu(3).down(1).tap("num5").end(300); },
     {PlaySound, PlayerCharacter, EntityExists, PlayerCharacter, SitsInAnyVehicle,
      ScreenResolution}},
};

// The calls by what they do, so that a failure reads as words.
std::vector<std::string> roles(const std::vector<std::uint64_t>& hashes) {
    // The output has one entry per hash, unknown ones included, so positions in the two compared
    // lists stay aligned.
    std::vector<std::string> out;
    for (std::uint64_t h : hashes) {
        const sim::NativeSpec* native = sim::find_native(h);
        out.push_back(native ? native->role : "unknown native");
    }
    return out;
}

class ActionSequence : public testing::TestWithParam<ActionCase> {};

TEST_P(ActionSequence, NativesInOrderFromTheSelect) {
    const ActionCase& c = GetParam();
    TestRun run(c.scenario());
    run.run();
    // Collapsing comes before the cut to length; otherwise repeated polls during a load would use
    // up the places of the calls that follow it.
    std::vector<std::uint64_t> got = collapse(hashes_of(natives_from_last_sound(run)), ModelLoaded);
    // Needed before the resize, which would fill a sequence that is too short with zeros and show
    // them as natives instead of reporting the missing calls.
    ASSERT_GE(got.size(), c.calls.size());
    // Drops the later calls, such as the rest of the drawing, which the table does not pin.
    got.resize(c.calls.size());
    EXPECT_EQ(roles(got), roles(c.calls));
}

// Test names may hold just letters, digits and underscores and must be unique within the suite, so
// a new row's name has to keep to that.
INSTANTIATE_TEST_SUITE_P(Actions, ActionSequence, testing::ValuesIn(Actions),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
