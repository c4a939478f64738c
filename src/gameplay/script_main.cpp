// script_main.cpp: the script's frame loop. It sits in the top layer because it
// runs the main menu and the feature tick; the shell only registers it, as set here.
#include "gameplay/feature_state.h"
#include "gameplay/feature_tick.h"
#include "gameplay/main_menu.h"
#include "menu/nav.h"
#include "shell/keyboard.h"
#include "shell/random.h"
#include "shell/script.h"

namespace {

void script_main() {
    seed_random(GetTickCount());
    reset_feature_state();
    // Every frame of every menu runs the feature tick, so features work while a menu is open.
    set_menu_frame_work(feature_tick);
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

// Set as the module loads: static initialisation runs before the host calls DllMain.
[[maybe_unused]] const bool script_set = (set_script(script_main), true);

} // namespace
