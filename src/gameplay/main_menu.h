// main_menu.h: the "CINDERLOCK!" menu the hotkey opens, one row per sub-menu.
//
//   main_menu()   runs until the user backs out
#pragma once

void main_menu();
