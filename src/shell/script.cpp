// script.cpp: the script's frame loop.
#include "shell/script.h"

#include "gameplay/feature_state.h"
#include "gameplay/feature_tick.h"
#include "gameplay/main_menu.h"
#include "menu/nav.h"
#include "shell/keyboard.h"
#include "shell/random.h"

void script_main() {
    seed_random(GetTickCount());
    reset_feature_state();
    for (;;) {
        // One release opens the menu once: the record is cleared before it runs.
        if (consume_key_release(MenuHotkey)) {
            play_nav_sound();
            main_menu();
        }
        feature_tick();
        scriptWait(0);
    }
}
