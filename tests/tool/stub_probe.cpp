// stub_probe.cpp: a plug-in that calls two natives the simulated game lacks, passes
// the first one's answer to the second, then calls one it has and waits for ever.
#include "shell/host_api.h"

namespace {

constexpr UINT64 UnknownNative = 0x1234567890ABCDEFull;
constexpr UINT64 OtherUnknownNative = 0x00000000DEADBEEFull;
constexpr UINT64 PlayerIndex = 0x4F8644AF03D0E0D6ull;

void script_main() {
    UINT64 answer = 1;
    for (int k = 0; k < 3; ++k) {
        nativeInit(UnknownNative);
        nativePush64(1);
        nativePush64(2);
        answer = *nativeCall();
    }
    nativeInit(OtherUnknownNative);
    nativePush64(answer);
    nativeCall();
    nativeInit(PlayerIndex);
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
