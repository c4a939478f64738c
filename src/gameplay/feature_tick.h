// feature_tick.h: the work done in every frame of the script.
#pragma once

void feature_tick();
