// drive.cpp: the measured states and the keys that reach them.
#include "drive.h"

#include <cstdio>

namespace {

constexpr std::uint32_t VkNumpad0 = 0x60;

constexpr int TickNatives = 7;
constexpr int BroadcastNatives = 1;
constexpr int SkinUsedNatives = 6;
constexpr int RowNatives = 21;
constexpr int StatusNatives = 10;

// Frames after a key's release: more than a select that loads a model, dresses the
// character and settles (about 20 frames at 60 frames per second).
constexpr int SettleFrames = 30;

// Keys: "1" opens the main menu (rows ON DUTY, EQUIPMENT, REQUEST PARTNER, REQUEST
// VEHICLE, ACCEPT CALL), "2" moves down, "5" selects, "0" backs out; spaces only group
// them. "1555 0225 00" suits up in the skin changer (ON DUTY, SUIT UP, FIRE SUIT),
// backs out to the duty options, switches BROADCAST ON DUTY on and leaves the menus;
// "1255 00" takes the equipment, which shows "all equipment added", and leaves.
// clang-format off
constexpr BenchState States[] = {
    {"idle", "idle", "", "", {0, false, false, false}},
    {"idle_status", "idle, status line live", "1255 00", "all equipment added",
     {0, false, false, true}, true},
    {"idle_duty", "idle, broadcast on, skin changer used", "1555 0225 00", "",
     {0, true, true, false}},
    {"main_menu", "main menu", "1", "CINDERLOCK!", {6, false, false, false}},
    {"main_menu_duty", "main menu, broadcast on, skin changer used", "1555 0225 00 1",
     "CINDERLOCK!", {6, true, true, false}},
    {"duty_options", "duty options", "15", "FIRE FIGHTER OPTIONS: ", {4, false, false, false}},
    {"skin_changer", "skin changer", "155", "SKIN CHANGER   1 / 1", {2, false, false, false}},
    {"equipment_locker", "equipment locker", "125", "EQUIPMENT LOCKER: ", {2, false, false, false}},
    {"partner_options", "partner options", "1225", "PARTNER OPTIONS: ", {2, false, false, false}},
    {"firetruck_selection", "firetruck selection", "12225", "FIRETRUCK SELECTION: ",
     {3, false, false, false}},
    {"vehicle_spawner", "vehicle spawner", "122255", "VEHICLE SPAWNER   1 / 1",
     {3, false, false, false}},
    {"call_options", "call options", "122225", "CALL OPTIONS", {4, false, false, false}},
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
