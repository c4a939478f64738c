// call_options.h: the "CALL OPTIONS" menu, three emergency calls staged beside and
// ahead of the player, and the one-native helpers that create things at a point.
//
//   call_options_menu()               runs until the user backs out
//   spawn_ped_at(model, x, y, z)      a character of ped type 26, heading 1.0
//   spawn_vehicle_at(model, x, y, z)  a vehicle, heading 0.0
//   set_fire_at(x, y, z)              a fire with 10 children, gas-fed
// The spawn helpers need their model loaded; each returns the new handle.
#pragma once

#include "shell/native.h"

#include <cstdint>

void call_options_menu();

std::int32_t spawn_ped_at(Hash model, float x, float y, float z);
std::int32_t spawn_vehicle_at(Hash model, float x, float y, float z);
std::int32_t set_fire_at(float x, float y, float z);
