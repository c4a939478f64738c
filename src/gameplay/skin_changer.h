// skin_changer.h: the skin changer, a grid of skins (one page, one entry: the fire
// suit) that puts the player into the chosen model in random valid clothing.
//
//   skin_changer_menu()      runs until the user backs out
//   apply_skin(model_name)   load, set, dress at random, release; false if the model
//                            is not in the game's data or not valid
#pragma once

void skin_changer_menu();
bool apply_skin(const char* model_name);
