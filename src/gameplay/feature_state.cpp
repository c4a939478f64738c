#include "gameplay/feature_state.h"

void reset_feature_state() {}
