// vehicle_request.cpp: spawning a vehicle ahead of the player, and repainting the
// current one.
#include "gameplay/vehicle_request.h"

#include "gameplay/call_options.h"
#include "gameplay/feature_state.h"
#include "gameplay/game.h"
#include "gameplay/models.h"
#include "menu/caption.h"
#include "menu/nav.h"
#include "menu/status.h"
#include "shell/host_api.h"
#include "shell/random.h"

namespace {

// Runs a two-row list whose first row opens a nested grid of vehicles and whose second repaints
// the vehicle in use. A successful spawn unwinds both menus: spawn_vehicle returns
// GridSelect::Leave, run_grid_menu then returns true, and select_firetruck_row answers with
// AfterSelect::Leave. Backing out of the grid, or painting, leaves the list open. The menu
// positions live in the feature state, so a reopened menu starts where it was left.
constexpr UINT64 IsPedInAnyVehicle = 0x997ABD671D25CA0B;
constexpr UINT64 GetVehiclePedIsUsing = 0x6094AD011A2EA87D;
constexpr UINT64 SetVehicleCustomPrimaryColour = 0x7141766F91D15BEA;
constexpr UINT64 GetIsVehiclePrimaryColourCustom = 0xF095C0405307B21B;
constexpr UINT64 SetVehicleCustomSecondaryColour = 0x36CED73BFED89754;
constexpr UINT64 SetVehicleOnGroundProperly = 0x49733E92263139D1;
constexpr UINT64 SetVehicleAsNoLongerNeeded = 0x629BFA74418D6239;

// The on-ground call's second argument: the value the game's own scripts pass.
constexpr float GroundProbe = 5.0f;

// The values are row positions, 0 and 1, so their order must match FiretruckSelectionRows.
enum FiretruckSelectionRow : std::int32_t { SpawnVehicle, PaintJob };

constexpr MenuRow FiretruckSelectionRows[] = {
    {"SPAWN VEHICLE", nullptr, nullptr},
    {"PAINT JOB", nullptr, nullptr},
};

constexpr std::int32_t VehiclePageCount = 1;
// Sizes the table together with VehiclePageCount. The grid forms indices up to pages * items - 1,
// so both counts must change along with the entries.
constexpr std::int32_t VehicleItemsPerPage = 2;

// Page by page, VehicleItemsPerPage model names each.
constexpr const char* VehicleTable[VehiclePageCount * VehicleItemsPerPage] = {
    "FIRETRUK",
    "POLMAV",
};

constexpr float SpawnAhead = 5.0f;
constexpr int ColourLevels = 255; // components 0..254

//-----------------------------------------------------------------------------
// Paint job
//-----------------------------------------------------------------------------

struct Colour {
    std::int32_t r, g, b;
};

// Blue is drawn first, red last.
Colour random_colour() {
    Colour c{};
    // Separate statements fix the order of the draws; a braced initialiser would evaluate r first
    // and give other colours for the same random sequence.
    c.b = next_random() % ColourLevels;
    c.g = next_random() % ColourLevels;
    c.r = next_random() % ColourLevels;
    return c;
}

//-----------------------------------------------------------------------------
// Vehicle spawner
//-----------------------------------------------------------------------------

const char* vehicle_caption(std::int32_t index) {
    // The model name doubles as the caption, so changing an entry changes both what is shown and
    // what is spawned.
    return VehicleTable[index];
}

// Creates the vehicle 5.0 ahead of the player, hands it and its model back to the
// game and says so.
GridSelect spawn_vehicle(std::int32_t index) {
    const char* name = VehicleTable[index];
    const Hash model = hash_name(name);
    // Nothing has been created yet at this point, so a missing, unsuitable or slow model just
    // leaves the grid open.
    if (!use_model(model, ModelNeeds::InDataVehicle)) return GridSelect::Failed;
    const Vector3 at = offset_in_world(player_character(), 0.0f, SpawnAhead, 0.0f);
    // Not const, because the handle's address is passed on below.
    std::int32_t vehicle = spawn_vehicle_at(model, at.x, at.y, at.z);
    NativeCall(SetVehicleOnGroundProperly, vehicle, GroundProbe);
    scriptWait(0);
    // Released only after the vehicle exists, since creating it needs the model loaded.
    release_model(model);
    NativeCall(SetVehicleAsNoLongerNeeded, &vehicle);
    char message[FormatBufferSize];
    // "FIRETRUK spawned" takes 16 of the 31 characters available; a name longer than 23 would push
    // the end of the message out.
    format_text(message, "%s spawned", name);
    show_status(message);
    return GridSelect::Leave;
}

//-----------------------------------------------------------------------------
// Firetruck selection
//-----------------------------------------------------------------------------

AfterSelect select_firetruck_row(std::int32_t row) {
    const std::int32_t first_look = player_character();
    const bool character_exists = entity_exists(first_look);
    const std::int32_t character = player_character();
    switch (row) {
    case SpawnVehicle:
        // True means a vehicle was spawned, so this list closes too. False means the user backed
        // out of the grid, and the list carries on.
        if (vehicle_spawner_menu()) return AfterSelect::Leave;
        break;
    case PaintJob: apply_paint_job(character, character_exists); break;
    default: break;
    }
    return AfterSelect::Stay;
}

} // namespace

void apply_paint_job(std::int32_t character, bool character_exists) {
    if (!character_exists) return;
    if (!NativeCall<bool>(IsPedInAnyVehicle, character, false)) {
        show_status("player isn't in a vehicle");
        return;
    }
    const auto vehicle = NativeCall<std::int32_t>(GetVehiclePedIsUsing, character);
    const Colour primary = random_colour();
    NativeCall(SetVehicleCustomPrimaryColour, vehicle, primary.r, primary.g, primary.b);
    // The secondary colour follows only if the game now reports a custom primary. Otherwise the
    // job ends without a message, and the second set of three random numbers is not drawn.
    if (!NativeCall<bool>(GetIsVehiclePrimaryColourCustom, vehicle)) return;
    const Colour secondary = random_colour();
    NativeCall(SetVehicleCustomSecondaryColour, vehicle, secondary.r, secondary.g, secondary.b);
}

bool vehicle_spawner_menu() {
    return run_grid_menu({
        .title_format = "VEHICLE SPAWNER   %d / %d",
        .page_count = VehiclePageCount,
        .items_per_page = VehicleItemsPerPage,
        .page = &vehicle_spawner_page,
        .item = &vehicle_spawner_item,
        .caption = vehicle_caption,
        .select = spawn_vehicle,
    });
}

void firetruck_selection_menu() {
    run_list_menu({
        .title = "FIRETRUCK SELECTION: ",
        .rows = FiretruckSelectionRows,
        .captions = {},
        .position = &firetruck_selection_position,
        .select = select_firetruck_row,
    });
}
