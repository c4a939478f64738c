#include "gameplay/duty_options.h"

void duty_options_menu() {}
