// entry.cpp: the library entry point. Registration only: no allocation, no
// native call and no wait happens at load time.
#include "shell/keyboard.h"
#include "shell/script.h"

#ifdef _WIN32
#define CINDERLOCK_ENTRY
#else
#define CINDERLOCK_ENTRY __attribute__((visibility("default")))
#endif

extern "C" CINDERLOCK_ENTRY BOOL DllMain(HMODULE module, DWORD reason, void*) {
    switch (reason) {
    case DllProcessAttach:
        scriptRegister(module, script_main);
        keyboardHandlerRegister(on_keyboard_message);
        break;
    case DllProcessDetach:
        scriptUnregister(script_main);
        keyboardHandlerUnregister(on_keyboard_message);
        break;
    default: break; // thread attach and detach
    }
    return 1;
}
