// equipment_locker.h: the "EQUIPMENT LOCKER: " menu: the firefighter's five tools
// with ammunition.
//
//   equipment_locker_menu()   runs until the user backs out
#pragma once

void equipment_locker_menu();
