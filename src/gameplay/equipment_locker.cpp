#include "gameplay/equipment_locker.h"

void equipment_locker_menu() {}
