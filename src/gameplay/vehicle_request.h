// vehicle_request.h: the "FIRETRUCK SELECTION: " menu and the vehicle spawner it
// opens.
//
//   firetruck_selection_menu()          runs until the user backs out, or a vehicle
//                                       has been spawned
//   vehicle_spawner_menu()              a grid of vehicle models; true when it spawned
//                                       one, false when the user backed out
//   apply_paint_job(character, exists)  random custom colours for the vehicle the
//                                       player's character is using
#pragma once

#include <cstdint>

void firetruck_selection_menu();
bool vehicle_spawner_menu();
void apply_paint_job(std::int32_t character, bool character_exists);
