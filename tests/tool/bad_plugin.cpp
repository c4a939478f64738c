// bad_plugin.cpp: a plug-in that breaks the host's contract. It registers and
// unregisters as it should, but its script calls a native the game does not have.
#include "shell/host_api.h"

namespace {

constexpr UINT64 UnknownNative = 0x1234567890ABCDEFull;

void script_main() {
    nativeInit(UnknownNative);
    nativePush64(1);
    nativeCall();
    for (;;) scriptWait(0);
}

void on_keyboard_message(DWORD, WORD, BYTE, BOOL, BOOL, BOOL, BOOL) {}

} // namespace

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HMODULE module, DWORD reason,
                                                               void*) {
    if (reason == DllProcessAttach) {
        scriptRegister(module, script_main);
        keyboardHandlerRegister(on_keyboard_message);
    } else if (reason == DllProcessDetach) {
        scriptUnregister(script_main);
        keyboardHandlerUnregister(on_keyboard_message);
    }
    return 1;
}
