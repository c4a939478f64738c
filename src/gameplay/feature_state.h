// feature_state.h: the FeatureState, the plug-in's memory between frames: every
// menu's position and the two feature flags. Plain globals, read and written
// directly by the menus that own them.
//
//   reset_feature_state()   all to 0 at script start, except partner_options_position
#pragma once

#include <cstdint>

// Menu positions: row (list menus) or page and item (grid menus), counted from 0.
extern std::int32_t main_menu_position;
extern std::int32_t duty_options_position;
extern std::int32_t equipment_locker_position;
extern std::int32_t firetruck_selection_position;
extern std::int32_t vehicle_spawner_page;
extern std::int32_t vehicle_spawner_item;
extern std::int32_t call_options_position;
extern std::int32_t skin_changer_page;
extern std::int32_t skin_changer_item;
extern std::int32_t partner_options_position; // one row: stays 0; the reset leaves it alone

// Flags. broadcast_on_duty: the wanted level is cleared in every frame.
// skin_changer_used: a skin has been applied, so the tick watches for death or arrest.
extern bool broadcast_on_duty;
extern bool skin_changer_used;

void reset_feature_state();
