// equipment_locker.cpp: handing out the equipment.
#include "gameplay/equipment_locker.h"

#include "gameplay/feature_state.h"
#include "gameplay/game.h"
#include "menu/nav.h"
#include "menu/status.h"

namespace {

// Hands the player's character a fixed set of tools from a menu with a single row. Selecting it
// walks the weapon list, gives each entry by its hashed name and then confirms with a status line.
constexpr UINT64 GiveWeaponToPedWithAmmo = 0xB282DC6EBD803C75;

constexpr MenuRow LockerRows[] = {
    {"GET ALL EQUIPMENT", nullptr, nullptr},
};

// Given in this order.
constexpr const char* EquipmentWeapons[] = {
    "WEAPON_CROWBAR",   "WEAPON_STUNGUN", "WEAPON_FIREEXTINGUISHER",
    "WEAPON_PETROLCAN", "WEAPON_HATCHET",
};

// One amount for the whole list, passed for the crowbar just as for the extinguisher.
constexpr std::int32_t EquipmentAmmunition = 1000;

// The row is ignored because LockerRows has one entry; a second row would need a switch here.
AfterSelect give_all_equipment(std::int32_t) {
    const std::int32_t character = player_character();
    for (const char* weapon : EquipmentWeapons) {
        NativeCall(GiveWeaponToPedWithAmmo, character, hash_name(weapon), EquipmentAmmunition,
                   false);
    }
    show_status("all equipment added");
    return AfterSelect::Stay;
}

} // namespace

void equipment_locker_menu() {
    run_list_menu({
        .title = "EQUIPMENT LOCKER: ",
        .rows = LockerRows,
        .captions = {},
        .position = &equipment_locker_position,
        .select = give_all_equipment,
    });
}
