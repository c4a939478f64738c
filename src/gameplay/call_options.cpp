// call_options.cpp: the emergency calls and the spawn helpers.
#include "gameplay/call_options.h"

#include "gameplay/feature_state.h"
#include "gameplay/game.h"
#include "gameplay/models.h"
#include "menu/nav.h"
#include "menu/status.h"

namespace {

// Stages three emergency calls near the player and supplies the helpers that create their
// contents. A chosen row goes from run_list_menu to accept_call, which picks one staging function.
// Each of these turns a fixed offset from the player's character into a world point, creates its
// scene there, adds a blip and shows a status line. The two calls that need a model get it ready
// first and stop if that fails.
constexpr UINT64 CreatePed = 0xD49F9B0955C367DE;
constexpr UINT64 CreateVehicle = 0xAF35D0D2583051B0;
constexpr UINT64 StartScriptFire = 0x6B83617E04503888;
constexpr UINT64 ExplodeVehicle = 0xBA71116ADF5B514C;
constexpr UINT64 AddBlipForCoord = 0x5A039BB0BCA604B6;
constexpr UINT64 SetBlipRoute = 0x4F7D8A9BFB0B43E9;

// The values are row indices into CallRows, so both lists must keep the same order: FireCall is 1,
// which the menu shows as "CALL #2".
enum CallRow : std::int32_t { SuicideCall, FireCall, ExplodedCarCall };

constexpr MenuRow CallRows[] = {
    {"CALL #1", nullptr, nullptr},
    {"CALL #2", nullptr, nullptr},
    {"CALL #3", nullptr, nullptr},
};

// The call site, in the player character's own frame.
constexpr float CallSiteSide = 56.0f;
// Together with 56.0 to the side this puts the site about 60.5 units away, as 56² + 23² = 3665.
// The offset turns with the character, so the same call lands elsewhere when the player faces
// another way.
constexpr float CallSiteAhead = 23.0f;
constexpr float TouristAbove = 3.0f;

// Marks the site on the map, with or without a GPS route to it.
void add_call_blip(const Vector3& site, bool route) {
    const auto blip = NativeCall<std::int32_t>(AddBlipForCoord, site.x, site.y, site.z);
    // The route is set on the handle from the line above, so the blip has to be created first.
    NativeCall(SetBlipRoute, blip, route);
}

// A tourist armed with a pistol, threatening suicide 3.0 above the site.
void stage_suicide_call() {
    const std::int32_t character = player_character();
    const Hash model = hash_name("a_f_y_tourist_01");
    // Leaving here, before the message and the blip, keeps a call that cannot be staged from being
    // announced.
    if (!use_model(model, ModelNeeds::InData)) return;
    const Vector3 site = offset_in_world(character, CallSiteSide, CallSiteAhead, TouristAbove);
    show_status("P32A Unit be advised: Citizen threating suicide, LSPD want you on the scene.");
    const std::int32_t tourist = spawn_ped_at(model, site.x, site.y, site.z);
    give_weapon(tourist, hash_name("WEAPON_PISTOL"), 1);
    add_call_blip(site, true);
}

// A fire at the site; its blip gets no route.
void stage_fire_call() {
    const std::int32_t character = player_character();
    const Vector3 site = offset_in_world(character, CallSiteSide, CallSiteAhead, 0.0f);
    set_fire_at(site.x, site.y, site.z);
    add_call_blip(site, false);
    show_status("P32A Unit be advised: Reports of freak fire in your area, sending GPS coords.");
}

// A car at the site, blown up at once.
void stage_exploded_car_call() {
    const std::int32_t character = player_character();
    const Hash model = hash_name("asea");
    if (!use_model(model, ModelNeeds::InDataVehicle)) return;
    const Vector3 site = offset_in_world(character, CallSiteSide, CallSiteAhead, 0.0f);
    // The handle is needed by the next call, so the car must exist before it can be exploded.
    const std::int32_t car = spawn_vehicle_at(model, site.x, site.y, site.z);
    NativeCall(ExplodeVehicle, car, true, true);
    add_call_blip(site, true);
    show_status("P32A Unit be advised: Reports of exploded car in your area, sending GPS coords.");
}

// Stay is returned for each row, so the menu remains open, and it cannot tell a staged call from
// one that gave up over its model.
AfterSelect accept_call(std::int32_t row) {
    switch (row) {
    case SuicideCall: stage_suicide_call(); break;
    case FireCall: stage_fire_call(); break;
    case ExplodedCarCall: stage_exploded_car_call(); break;
    default: break;
    }
    return AfterSelect::Stay;
}

} // namespace

//-----------------------------------------------------------------------------
// Spawn helpers
//-----------------------------------------------------------------------------

std::int32_t spawn_ped_at(Hash model, float x, float y, float z) {
    constexpr std::int32_t PedType = 26;
    // Arguments are matched by position: the ped type comes before the model here, while
    // CreateVehicle starts with the model.
    return NativeCall<std::int32_t>(CreatePed, PedType, model, x, y, z, 1.0f, false, true);
}

std::int32_t spawn_vehicle_at(Hash model, float x, float y, float z) {
    return NativeCall<std::int32_t>(CreateVehicle, model, x, y, z, 0.0f, true, true, false);
}

// Takes no model, so unlike the other two helpers it can be called without loading anything first.
std::int32_t set_fire_at(float x, float y, float z) {
    constexpr std::int32_t Children = 10;
    return NativeCall<std::int32_t>(StartScriptFire, x, y, z, Children, true);
}

//-----------------------------------------------------------------------------
// Menu
//-----------------------------------------------------------------------------

void call_options_menu() {
    run_list_menu({
        .title = "CALL OPTIONS",
        .rows = CallRows,
        .captions = {},
        .position = &call_options_position,
        .select = accept_call,
    });
}
