// main_menu.cpp: the main menu and its dispatch to the sub-menus.
#include "gameplay/main_menu.h"

#include "gameplay/call_options.h"
#include "gameplay/duty_options.h"
#include "gameplay/equipment_locker.h"
#include "gameplay/feature_state.h"
#include "gameplay/partner_options.h"
#include "gameplay/vehicle_request.h"
#include "menu/nav.h"

namespace {

// Drawn as written: the main menu's rows carry no flag and no padding.
constexpr const char* MainMenuCaptions[] = {
    "ON DUTY", "EQUIPMENT", "REQUEST PARTNER", "REQUEST VEHICLE", "ACCEPT CALL",
};

AfterSelect open_sub_menu(std::int32_t row) {
    switch (row) {
    case 0: duty_options_menu(); break;
    case 1: equipment_locker_menu(); break;
    case 2: partner_options_menu(); break;
    case 3: firetruck_selection_menu(); break;
    case 4: call_options_menu(); break;
    default: break;
    }
    return AfterSelect::Stay;
}

} // namespace

void main_menu() {
    run_list_menu({
        .title = "CINDERLOCK!",
        .rows = {},
        .captions = MainMenuCaptions,
        .position = &main_menu_position,
        .select = open_sub_menu,
    });
}
