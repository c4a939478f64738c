// models.h: the one way a model is made ready for use.
//
//   load_model(model)          request it, then wait frame by frame until loaded;
//                              after ModelLoadLimitMs give up (false), still requested
//   use_model(model, needs)    give up (false) unless the game has it as needed,
//                              else load_model
//
// The waits draw nothing: no menu, no feature tick. The limit keeps a model that
// never loads from freezing the script for good; keeping the request lets a model
// slower than the limit be used on a later try.
#pragma once

#include "shell/native.h"

#include <cstdint>

inline constexpr std::uint32_t ModelLoadLimitMs = 5000;

// What a model must be for its use.
enum class ModelNeeds {
    InData,        // in the game's data
    InDataValid,   // in the game's data and valid (skins)
    InDataVehicle, // in the game's data and a vehicle model
};

[[nodiscard]] bool load_model(Hash model);
[[nodiscard]] bool use_model(Hash model, ModelNeeds needs);
