// call_options.h: the "CALL OPTIONS" menu.
#pragma once

void call_options_menu();
