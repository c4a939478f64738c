// probe_plugin.cpp: small plug-ins for the viewer's tests, one per definition, their
// frames numbered as the trace numbers them (from 0): PROBE_CRASH writes through a
// null pointer at frame 100, PROBE_HANG never gives the script back to the host from
// frame 100, PROBE_QUIET only waits, and PROBE_ASKS asks for the player's index at
// frame 49 (a build that behaves like the quiet one up to there), PROBE_LATE the same
// at frame 900. PROBE_EQUIPMENT draws the text "EQUIPMENT" from its frame 49 on, and
// PROBE_GEAR "GEAR": two builds that differ in one menu text.
#include "shell/host_api.h"

namespace {

constexpr int BreakAt = 100;
#if defined(PROBE_LATE)
constexpr int AskAt = 900;
#else
constexpr int AskAt = 49;
#endif
constexpr UINT64 PlayerIndex = 0x4F8644AF03D0E0D6ull;
constexpr UINT64 BeginText = 0x25FBB336DF1804CBull;
constexpr UINT64 AddText = 0x6C188BE134E074AAull;
constexpr UINT64 DrawText = 0xCD015E5BB0D96A57ull;

#if defined(PROBE_EQUIPMENT) || defined(PROBE_GEAR)
// Pushed as the game reads it: a float in the low 32 bits.
UINT64 as_arg(float v) {
    UINT64 bits = 0;
    __builtin_memcpy(&bits, &v, sizeof v);
    return bits;
}

void draw_text(const char* text) {
    nativeInit(BeginText);
    nativePush64(reinterpret_cast<UINT64>("STRING"));
    nativeCall();
    nativeInit(AddText);
    nativePush64(reinterpret_cast<UINT64>(text));
    nativeCall();
    nativeInit(DrawText);
    nativePush64(as_arg(0.1f));
    nativePush64(as_arg(0.1f));
    nativePush64(0);
    nativeCall();
}
#endif

[[gnu::noinline]] void fail() {
#if defined(PROBE_CRASH)
    volatile int* volatile nowhere = nullptr; // a store the compiler must make
    *nowhere = 1;
#elif defined(PROBE_HANG)
    volatile unsigned spin = 0;
    for (;;) {
        const unsigned next = spin + 1u;
        spin = next;
    } // never given back: the frame does not end
#endif
}

void script_main() {
    for (int frame = 0;; ++frame) {
        if (frame == BreakAt) fail();
#if defined(PROBE_ASKS) || defined(PROBE_LATE)
        if (frame == AskAt) {
            nativeInit(PlayerIndex);
            nativeCall();
        }
#endif
#if defined(PROBE_EQUIPMENT)
        if (frame >= AskAt) draw_text("EQUIPMENT");
#elif defined(PROBE_GEAR)
        if (frame >= AskAt) draw_text("GEAR");
#endif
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
