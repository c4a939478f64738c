// duty_options.h: the "FIRE FIGHTER OPTIONS: " menu: suit up, go off duty, and
// switch "BROADCAST ON DUTY".
//
//   duty_options_menu()   runs until the user backs out
#pragma once

void duty_options_menu();
