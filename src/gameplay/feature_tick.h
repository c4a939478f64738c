// feature_tick.h: the work done in every frame of the script, in the main loop and
// in every menu alike.
//
//   feature_tick()           status line; restore after death or arrest once the skin
//                            changer was used; hold while the player is down; clear the
//                            wanted level while broadcasting on duty
//   restore_player_model()   back into "player_zero" after death or arrest in a model
//                            other than the three standard player models
#pragma once

void feature_tick();
void restore_player_model();
