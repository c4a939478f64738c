#include "gameplay/main_menu.h"

void main_menu() {}
