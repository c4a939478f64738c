// partner_options.h: the "PARTNER OPTIONS: " menu.
#pragma once

void partner_options_menu();
