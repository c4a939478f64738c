#include "menu/nav.h"

#include "shell/native.h"

void play_nav_sound() {
    NativeCall(0x67C540AA08E4A6F5, -1, "NAV_UP_DOWN", "HUD_FRONTEND_DEFAULT_SOUNDSET", 0);
}
