// script.h: the plug-in's script and its library entry point.
//
//   DllMain(module, reason, reserved)   attach registers, detach unregisters
//   script_main()                       the frame loop the host runs, defined by the
//                                       top layer (gameplay/script_main.cpp)
#pragma once

#include "shell/host_api.h"

extern "C" BOOL DllMain(HMODULE module, DWORD reason, void* reserved);
void script_main();
