#include "gameplay/call_options.h"

void call_options_menu() {}
