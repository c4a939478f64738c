// bottom_points_up.h: a bottom file that includes one above it, for the check's own test.
#pragma once

#include "flat/top_file.h"
