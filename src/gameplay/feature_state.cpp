// feature_state.cpp: the feature state's globals and their reset.
#include "gameplay/feature_state.h"

// Defines the storage shared by the menus and the per-frame tick, which lets a menu reopen where
// it was left. The reset assigns start values again to globals that may have changed since.
std::int32_t main_menu_position = 0;
std::int32_t duty_options_position = 0;
std::int32_t equipment_locker_position = 0;
std::int32_t firetruck_selection_position = 0;
std::int32_t vehicle_spawner_page = 0;
std::int32_t vehicle_spawner_item = 0;
std::int32_t call_options_position = 0;
std::int32_t skin_changer_page = 0;
std::int32_t skin_changer_item = 0;
std::int32_t partner_options_position = 0;

bool broadcast_on_duty = false;
bool skin_changer_used = false;

// Nothing ties this list to the definitions, so a new position or flag needs its own line here.
void reset_feature_state() {
    main_menu_position = 0;
    duty_options_position = 0;
    equipment_locker_position = 0;
    firetruck_selection_position = 0;
    vehicle_spawner_page = 0;
    vehicle_spawner_item = 0;
    call_options_position = 0;
    skin_changer_page = 0;
    skin_changer_item = 0;
    broadcast_on_duty = false;
    skin_changer_used = false;
}
