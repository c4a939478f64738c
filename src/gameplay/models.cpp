// models.cpp: check, request and wait for a model.
#include "gameplay/models.h"

#include "gameplay/game.h"
#include "shell/host_api.h"

bool load_model(Hash model) {
    request_model(model);
    const DWORD requested = GetTickCount();
    while (!model_loaded(model)) {
        // Elapsed time in unsigned 32-bit arithmetic stays right across the counter's wrap.
        // The request stays: the load goes on, a later try finds the model resident,
        // and the action that uses it then releases it.
        if (static_cast<std::uint32_t>(GetTickCount() - requested) >= ModelLoadLimitMs)
            return false;
        scriptWait(0);
    }
    return true;
}

bool use_model(Hash model, ModelNeeds needs) {
    if (!model_in_data(model)) return false;
    if (needs == ModelNeeds::InDataValid && !model_valid(model)) return false;
    if (needs == ModelNeeds::InDataVehicle && !model_is_vehicle(model)) return false;
    return load_model(model);
}
