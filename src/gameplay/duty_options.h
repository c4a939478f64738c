// duty_options.h: the "FIRE FIGHTER OPTIONS: " menu.
#pragma once

void duty_options_menu();
