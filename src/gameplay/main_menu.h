// main_menu.h: the menu the hotkey opens.
#pragma once

void main_menu();
