// models.h: the one way a model is made ready for use.
//
//   load_model(model)          request it, then wait frame by frame until loaded
//   use_model(model, needs)    give up (false) unless the game has it as needed,
//                              else load_model and true
//
// The waits have no time limit and draw nothing: no menu, no feature tick.
#pragma once

#include "shell/native.h"

// What a model must be for its use.
enum class ModelNeeds {
    InData,        // in the game's data
    InDataValid,   // in the game's data and valid (skins)
    InDataVehicle, // in the game's data and a vehicle model
};

void load_model(Hash model);
bool use_model(Hash model, ModelNeeds needs);
