// drive.cpp: the measured states and the keys that reach them.
#include "drive.h"

#include "model/plugin_model.h"

#include <cstdio>

namespace {

using namespace sim::model;

// Grid titles on their first page, and the first text of a frame of each menu.
const std::string SkinTitle = grid_title(SkinChanger, 1);
const std::string VehicleTitle = grid_title(VehicleSpawner, 1);

const char* title(const Menu& menu) {
    return menu.grid ? (&menu == &SkinChanger ? SkinTitle : VehicleTitle).c_str()
                     : menu.title.data(); // the model's titles are literals
}

// Frames after a key's release: more than a select that loads a model, dresses the
// character and settles (about 20 frames at 60 frames per second).
constexpr int SettleFrames = 30;

// Keys: "1" opens the main menu (rows ON DUTY, EQUIPMENT, REQUEST PARTNER, REQUEST
// VEHICLE, ACCEPT CALL), "2" moves down, "5" selects, "0" backs out; spaces only group
// them. "1555 0225 00" suits up in the skin changer (ON DUTY, SUIT UP, FIRE SUIT),
// backs out to the duty options, switches BROADCAST ON DUTY on and leaves the menus;
// "1255 00" takes the equipment, which shows "all equipment added", and leaves.
// clang-format off
const BenchState States[] = {
    {"idle", "idle", "", "", {0, false, false, false}},
    {"idle_status", "idle, status line live", "1255 00", EquipmentMessage.data(),
     {0, false, false, true}, true},
    {"idle_duty", "idle, broadcast on, skin changer used", "1555 0225 00", "",
     {0, true, true, false}},
    {"main_menu", "main menu", "1", title(MainMenu), {first_page_rows(MainMenu), false, false, false}},
    {"main_menu_duty", "main menu, broadcast on, skin changer used", "1555 0225 00 1",
     title(MainMenu), {first_page_rows(MainMenu), true, true, false}},
    {"duty_options", "duty options", "15", title(DutyMenu), {first_page_rows(DutyMenu), false, false, false}},
    {"skin_changer", "skin changer", "155", title(SkinChanger),
     {first_page_rows(SkinChanger), false, false, false}},
    {"equipment_locker", "equipment locker", "125", title(LockerMenu),
     {first_page_rows(LockerMenu), false, false, false}},
    {"partner_options", "partner options", "1225", title(PartnerMenu),
     {first_page_rows(PartnerMenu), false, false, false}},
    {"firetruck_selection", "firetruck selection", "12225", title(FiretruckMenu),
     {first_page_rows(FiretruckMenu), false, false, false}},
    {"vehicle_spawner", "vehicle spawner", "122255", title(VehicleSpawner),
     {first_page_rows(VehicleSpawner), false, false, false}},
    {"call_options", "call options", "122225", title(CallMenu), {first_page_rows(CallMenu), false, false, false}},
};
// clang-format on

std::uint32_t key_code(char key) {
    return VkNumpad0 + static_cast<std::uint32_t>(key - '0');
}

} // namespace

std::span<const BenchState> bench_states() {
    return States;
}

const BenchState* find_state(const std::string& name) {
    for (const BenchState& s : States)
        if (name == s.name) return &s;
    return nullptr;
}

int expected_natives(const FrameShape& shape) {
    return TickNatives + (shape.broadcast ? BroadcastNatives : 0) +
           (shape.skin_used ? SkinUsedNatives : 0) + shape.rows * RowNatives +
           (shape.status ? StatusNatives : 0);
}

std::string natives_breakdown(const FrameShape& shape) {
    std::string out = std::to_string(TickNatives) + " tick";
    if (shape.broadcast) out += " + " + std::to_string(BroadcastNatives) + " broadcast";
    if (shape.skin_used) out += " + " + std::to_string(SkinUsedNatives) + " skin changer used";
    if (shape.rows > 0) {
        char rows[48];
        std::snprintf(rows, sizeof rows, " + %d rows x %d", shape.rows, RowNatives);
        out += rows;
    }
    if (shape.status) out += " + " + std::to_string(StatusNatives) + " status line";
    return out + " = " + std::to_string(expected_natives(shape));
}

void enter_state(Driver& driver, const BenchState& state) {
    driver.frames(SettleFrames);
    for (const char* k = state.keys; *k != '\0'; ++k) {
        if (*k == ' ') continue;
        driver.key(key_code(*k), false);
        driver.frames(1);
        driver.key(key_code(*k), true);
        driver.frames(SettleFrames);
    }
}
