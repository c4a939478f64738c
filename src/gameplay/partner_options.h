// partner_options.h: the "PARTNER OPTIONS: " menu: a firefighter partner armed with
// a stun gun who joins the player's group for good.
//
//   partner_options_menu()   runs until the user backs out
#pragma once

void partner_options_menu();
