// top_file.h: a top file that includes one below it, as allowed.
#pragma once

#include "bottom_points_up.h"
#include "simulation.h"
