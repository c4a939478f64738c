// broken_status.cpp: the plug-in's status line, deliberately broken: every message
// stays 500 ms longer than it may. Built into a plug-in of its own with every
// other source unchanged, so the soak's test can show it catches the fault.
#include "menu/status.h"

#define StatusShowMs (StatusShowMs + 500)
#include "menu/status.cpp"
