// equipment_locker.h: the "EQUIPMENT LOCKER: " menu.
#pragma once

void equipment_locker_menu();
