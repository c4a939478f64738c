#include "gameplay/partner_options.h"

void partner_options_menu() {}
