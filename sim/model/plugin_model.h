// plugin_model.h: what the plug-in draws and does, written down apart from the
// plug-in so that each checks the other: its menus (titles, rows, items), its
// status messages and how long they last, its time limits, the models it asks for,
// the vehicle spawner's list, and the native calls one frame makes. The soak's
// checks, the benchmark driver and the tests read these; the plug-in keeps its own.
//
// Adding a vehicle to the spawner: the plug-in's VehicleTable
// (src/gameplay/vehicle_request.cpp), Vehicles and VehicleItemsPerPage below, and
// docs/performance.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sim::model {

//-----------------------------------------------------------------------------
// Times (milliseconds)
//-----------------------------------------------------------------------------

inline constexpr std::uint32_t StatusShowMs = 2500;     // a status message stays this long
inline constexpr std::uint32_t ModelLoadLimitMs = 5000; // a wait for a model gives up by then
inline constexpr std::uint32_t KeyHeldMs = 5000;        // a key down counts as held this long
inline constexpr std::uint32_t KeyReleasedMs = 100;     // a release counts this long
inline constexpr std::uint32_t RestorePauseMs = 1000;   // before the restore after death

//-----------------------------------------------------------------------------
// Keys (Windows virtual-key codes)
//-----------------------------------------------------------------------------

inline constexpr std::uint32_t VkBack = 0x08;
inline constexpr std::uint32_t VkNumpad0 = 0x60;
inline constexpr std::uint32_t MenuHotkey = 0x61; // numeric keypad 1
inline constexpr std::uint32_t SelectKey = 0x65;  // numeric keypad 5
// Every key a menu reads as held: select, back (0 and Backspace), up, down, right, left.
inline constexpr std::uint32_t MenuKeys[] = {0x65, 0x60, 0x08, 0x68, 0x62, 0x66, 0x64};

//-----------------------------------------------------------------------------
// Models and the vehicle spawner
//-----------------------------------------------------------------------------

inline constexpr std::string_view DefaultPlayerModel = "player_zero";
inline constexpr std::string_view FireSuitModel = "s_m_y_fireman_01"; // suit and partner
inline constexpr std::string_view SuicideCallModel = "a_f_y_tourist_01";
inline constexpr std::string_view ExplodedCarModel = "asea";

// The vehicle spawner's items, in page order, and how many a page shows.
inline constexpr std::string_view Vehicles[] = {"FIRETRUK", "POLMAV"};
inline constexpr int VehicleItemsPerPage = 2;
inline constexpr int VehiclePages =
    static_cast<int>((std::size(Vehicles) + VehicleItemsPerPage - 1) / VehicleItemsPerPage);

// Every model an action asks the game for, the spawner's vehicles included.
inline constexpr std::array<std::string_view, 3 + std::size(Vehicles)> ActionModels = [] {
    std::array<std::string_view, 3 + std::size(Vehicles)> all{FireSuitModel, SuicideCallModel,
                                                              ExplodedCarModel};
    for (std::size_t i = 0; i < std::size(Vehicles); ++i) all[3 + i] = Vehicles[i];
    return all;
}();

//-----------------------------------------------------------------------------
// Menus
//-----------------------------------------------------------------------------

inline constexpr std::size_t CaptionWidth = 18; // list sub-menus pad captions to this

struct Menu {
    std::string_view title; // list menus: the title; grid menus: the title before the counter
    bool grid = false;
    bool padded = false; // list sub-menus pad captions to CaptionWidth
    std::span<const std::string_view> rows;
    int flag_row = -1;            // the row that shows " [ON]" or " [OFF]" after its padded caption
    int pages = 1;                // grid menus
    const Menu* parent = nullptr; // the menu whose select opens this one
    int per_page = 0;             // grid menus: items a page shows
};

inline constexpr std::string_view MainRows[] = {"ON DUTY", "EQUIPMENT", "REQUEST PARTNER",
                                                "REQUEST VEHICLE", "ACCEPT CALL"};
inline constexpr std::string_view DutyRows[] = {"SUIT UP", "OFF DUTY", "BROADCAST ON DUTY"};
inline constexpr std::string_view LockerRows[] = {"GET ALL EQUIPMENT"};
inline constexpr std::string_view FiretruckRows[] = {"SPAWN VEHICLE", "PAINT JOB"};
inline constexpr std::string_view CallRows[] = {"CALL #1", "CALL #2", "CALL #3"};
inline constexpr std::string_view PartnerRows[] = {"SPAWN PARTNER"};
inline constexpr std::string_view SkinItems[] = {"FIRE SUIT"};

inline constexpr std::size_t MenuCount = 8;
inline constexpr Menu Menus[MenuCount] = {
    {"CINDERLOCK!", false, false, MainRows, -1, 1, nullptr},
    {"FIRE FIGHTER OPTIONS: ", false, true, DutyRows, 2, 1, &Menus[0]},
    {"EQUIPMENT LOCKER: ", false, true, LockerRows, -1, 1, &Menus[0]},
    {"FIRETRUCK SELECTION: ", false, true, FiretruckRows, -1, 1, &Menus[0]},
    {"CALL OPTIONS", false, true, CallRows, -1, 1, &Menus[0]},
    {"PARTNER OPTIONS: ", false, true, PartnerRows, -1, 1, &Menus[0]},
    {"SKIN CHANGER   ", true, false, SkinItems, -1, 1, &Menus[1], 1},
    {"VEHICLE SPAWNER   ", true, false, Vehicles, -1, VehiclePages, &Menus[3], VehicleItemsPerPage},
};
inline constexpr const Menu& MainMenu = Menus[0];
inline constexpr const Menu& DutyMenu = Menus[1];
inline constexpr const Menu& LockerMenu = Menus[2];
inline constexpr const Menu& FiretruckMenu = Menus[3];
inline constexpr const Menu& CallMenu = Menus[4];
inline constexpr const Menu& PartnerMenu = Menus[5];
inline constexpr const Menu& SkinChanger = Menus[6];
inline constexpr const Menu& VehicleSpawner = Menus[7];

// Rows a menu draws on its first page, its title included.
constexpr int first_page_rows(const Menu& menu) {
    const std::size_t items = menu.rows.size();
    const std::size_t shown =
        menu.grid && static_cast<std::size_t>(menu.per_page) < items ? menu.per_page : items;
    return 1 + static_cast<int>(shown);
}

// A grid menu's title on a page (1-based): "VEHICLE SPAWNER   1 / 1".
inline std::string grid_title(const Menu& menu, int page) {
    return std::string(menu.title) + std::to_string(page) + " / " + std::to_string(menu.pages);
}

//-----------------------------------------------------------------------------
// Status messages, whole
//-----------------------------------------------------------------------------

inline constexpr std::string_view RestoreMessage = "turning to normal";
inline constexpr std::string_view OffDutyMessage = "undressed";
inline constexpr std::string_view EquipmentMessage = "all equipment added";
inline constexpr std::string_view NoVehicleMessage = "player isn't in a vehicle";
inline constexpr std::string_view SpawnedSuffix = " spawned"; // after the vehicle's name
inline constexpr std::string_view CallMessages[] = {
    "P32A Unit be advised: Citizen threating suicide, LSPD want you on the scene.",
    "P32A Unit be advised: Reports of freak fire in your area, sending GPS coords.",
    "P32A Unit be advised: Reports of exploded car in your area, sending GPS coords.",
};

// "FIRETRUK spawned"
inline std::string spawned_message(std::string_view vehicle) {
    return std::string(vehicle) + std::string(SpawnedSuffix);
}

//-----------------------------------------------------------------------------
// Native calls in one frame
//-----------------------------------------------------------------------------

inline constexpr int TickNatives = 7;      // the feature tick with the player up
inline constexpr int BroadcastNatives = 1; // BROADCAST ON DUTY on: the wanted level cleared
inline constexpr int SkinUsedNatives = 6;  // the restore's checks once the skin changer was used
inline constexpr int RowNatives = 21;      // one menu row: text, measure, line height, rectangle
inline constexpr int StatusNatives = 10;   // a live status line

} // namespace sim::model
