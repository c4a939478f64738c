// entry.cpp: the library entry point. Registration only: no allocation, no
// native call and no wait happens at load time. The script it registers is set by
// the layer above, so the shell names nothing above it.
#include "shell/keyboard.h"
#include "shell/script.h"

#ifdef _WIN32
#define CINDERLOCK_ENTRY
#else
#define CINDERLOCK_ENTRY __attribute__((visibility("default")))
#endif

namespace {
void (*script)() = nullptr;
} // namespace

void set_script(void (*frame_loop)()) {
    script = frame_loop;
}

extern "C" CINDERLOCK_ENTRY BOOL DllMain(HMODULE module, DWORD reason, void*) {
    switch (reason) {
    case DllProcessAttach:
        scriptRegister(module, script);
        keyboardHandlerRegister(on_keyboard_message);
        break;
    case DllProcessDetach:
        scriptUnregister(script);
        keyboardHandlerUnregister(on_keyboard_message);
        break;
    default: break; // thread attach and detach
    }
    return 1;
}
