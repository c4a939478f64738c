// host_probe.cpp: a tiny plug-in that exercises one behaviour of the host,
// chosen at build time (PROBE_<behaviour>).
#include "shell/host_api.h"

#include <cstdint>

namespace {

constexpr UINT64 SetWantedLevel = 0x39FF19C64EF7DA5B;
constexpr UINT64 PlayerIndex = 0x4F8644AF03D0E0D6;

volatile DWORD last_key = 0;
volatile bool key_seen = false;

void on_key(DWORD key, WORD, BYTE, BOOL, BOOL, BOOL, BOOL) {
    last_key = key;
    key_seen = true;
}

void script() {
#if defined(PROBE_waits)
    scriptWait(0);
    scriptWait(0);
    scriptWait(100);
    scriptWait(1000);
    scriptWait(17);
    for (;;) scriptWait(0);
#elif defined(PROBE_unknown_hash)
    scriptWait(0);
    nativeInit(0x1234567890ABCDEFull);
    nativePush64(1);
    nativeCall();
    for (;;) scriptWait(0);
#elif defined(PROBE_wrong_slots)
    scriptWait(0);
    nativeInit(PlayerIndex);
    nativePush64(5);
    nativeCall();
    for (;;) scriptWait(0);
#else
    static std::uint32_t frames = 0; // starts at 0 only in a freshly loaded module
    for (;;) {
        ++frames;
        if (key_seen) {
            key_seen = false;
            // Shows in the trace which frame saw the key.
            nativeInit(SetWantedLevel);
            nativePush64(0);
            nativePush64(last_key);
            nativePush64(frames);
            nativeCall();
        }
        scriptWait(0);
    }
#endif
}

} // namespace

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HMODULE module, DWORD reason,
                                                               void*) {
    if (reason == DllProcessAttach) {
        scriptRegister(module, script);
        keyboardHandlerRegister(on_key);
#if defined(PROBE_wait_at_load)
        scriptWait(0);
#endif
    } else if (reason == DllProcessDetach) {
#if !defined(PROBE_no_unregister)
        scriptUnregister(script);
        keyboardHandlerUnregister(on_key);
#endif
    }
    return 1;
}
