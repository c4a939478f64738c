// duty_options.cpp: going on and off duty.
#include "gameplay/duty_options.h"

#include "gameplay/feature_state.h"
#include "gameplay/game.h"
#include "gameplay/models.h"
#include "gameplay/skin_changer.h"
#include "menu/nav.h"
#include "menu/status.h"

namespace {

constexpr UINT64 SetPlayerWantedLevel = 0x39FF19C64EF7DA5B;

enum DutyOptionRow : std::int32_t { SuitUp, OffDuty, BroadcastOnDuty };

constexpr MenuRow DutyOptionRows[] = {
    {"SUIT UP", nullptr, nullptr},
    {"OFF DUTY", nullptr, nullptr},
    {"BROADCAST ON DUTY", &broadcast_on_duty, nullptr},
};

// Back into "player_zero". The model is loaded first, as setting it needs it resident;
// otherwise the change would fail while "undressed" still claimed success. A game
// without the model gives up silently rather than wait for it for ever.
void go_off_duty(std::int32_t player) {
    const Hash model = hash_name("player_zero");
    if (!use_model(model, ModelNeeds::InData)) return;
    set_player_model(player, model);
    release_model(model);
    show_status("undressed");
}

AfterSelect select_duty_option(std::int32_t row) {
    const std::int32_t player = player_index();
    switch (row) {
    case SuitUp:
        NativeCall(SetPlayerWantedLevel, player, 0, true);
        skin_changer_menu();
        break;
    case OffDuty: go_off_duty(player); break;
    case BroadcastOnDuty: toggle_menu_row(DutyOptionRows[BroadcastOnDuty]); break;
    default: break;
    }
    return AfterSelect::Stay;
}

} // namespace

void duty_options_menu() {
    run_list_menu({
        .title = "FIRE FIGHTER OPTIONS: ",
        .rows = DutyOptionRows,
        .captions = {},
        .position = &duty_options_position,
        .select = select_duty_option,
    });
}
