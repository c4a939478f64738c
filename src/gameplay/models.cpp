// models.cpp: check, request and wait for a model.
#include "gameplay/models.h"

#include "gameplay/game.h"
#include "shell/host_api.h"

void load_model(Hash model) {
    request_model(model);
    while (!model_loaded(model)) scriptWait(0);
}

bool use_model(Hash model, ModelNeeds needs) {
    if (!model_in_data(model)) return false;
    if (needs == ModelNeeds::InDataValid && !model_valid(model)) return false;
    if (needs == ModelNeeds::InDataVehicle && !model_is_vehicle(model)) return false;
    load_model(model);
    return true;
}
