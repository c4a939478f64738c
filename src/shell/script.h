// script.h: the plug-in's script and its library entry point.
//
//   set_script(script)                  the frame loop the host runs; the top layer
//                                       (gameplay/script_main.cpp) sets it as the
//                                       module loads, before the entry point runs
//   DllMain(module, reason, reserved)   attach registers, detach unregisters
#pragma once

#include "shell/host_api.h"

void set_script(void (*script)());
extern "C" BOOL DllMain(HMODULE module, DWORD reason, void* reserved);
