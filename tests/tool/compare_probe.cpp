// compare_probe.cpp: plug-ins that play a front-end sound in every frame, for compare's
// tests. From its frame 20 on, PROBE_NUMBER passes another sound id and PROBE_TEXT
// another sound name; without either, the call stays the same throughout.
#include "shell/host_api.h"

namespace {

constexpr int ChangeAt = 20;
constexpr UINT64 PlaySound = 0x67C540AA08E4A6F5ull;

#if defined(PROBE_NUMBER)
constexpr int LaterId = 7;
#else
constexpr int LaterId = -1;
#endif
#if defined(PROBE_TEXT)
constexpr const char* LaterName = "SELECT";
#else
constexpr const char* LaterName = "NAV_UP_DOWN";
#endif

void play(int frame) {
    const bool later = frame >= ChangeAt;
    nativeInit(PlaySound);
    nativePush64(static_cast<UINT64>(later ? LaterId : -1));
    nativePush64(reinterpret_cast<UINT64>(later ? LaterName : "NAV_UP_DOWN"));
    nativePush64(reinterpret_cast<UINT64>("HUD_FRONTEND_DEFAULT_SOUNDSET"));
    nativePush64(0);
    nativeCall();
}

void script_main() {
    for (int frame = 1;; ++frame) {
        play(frame);
        scriptWait(0);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HMODULE module, DWORD reason,
                                                               void*) {
    if (reason == DllProcessAttach)
        scriptRegister(module, script_main);
    else if (reason == DllProcessDetach)
        scriptUnregister(script_main);
    return 1;
}
