#include "gameplay/feature_tick.h"

void feature_tick() {}
