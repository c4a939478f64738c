// nav.h: the navigation loop shared by every menu.
#pragma once

void play_nav_sound();
