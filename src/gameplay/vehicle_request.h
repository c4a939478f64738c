// vehicle_request.h: the "FIRETRUCK SELECTION: " menu.
#pragma once

void firetruck_selection_menu();
