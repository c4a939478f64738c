#include "gameplay/vehicle_request.h"

void firetruck_selection_menu() {}
