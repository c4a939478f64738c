// feature_state.h: menu positions and feature flags kept between frames.
#pragma once

void reset_feature_state();
