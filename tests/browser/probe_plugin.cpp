// probe_plugin.cpp: a plug-in that breaks at its frame 100, for the viewer's tests.
// Built twice: PROBE_CRASH writes through a null pointer, PROBE_HANG never gives the
// script back to the host.
#include "shell/host_api.h"

namespace {

constexpr int BreakAt = 100;

[[gnu::noinline]] void fail() {
#if defined(PROBE_CRASH)
    int* volatile nowhere = nullptr;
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
    for (int frame = 1;; ++frame) {
        if (frame == BreakAt) fail();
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
