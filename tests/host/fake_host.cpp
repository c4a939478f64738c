/*
 * Stands in for the host with plain globals: a test sets the tick and result slots first, then
 * reads the hash, pushed slots and call count.
 */
#include "fake_host.h"

#include "shell/host_api.h"

namespace fake_host {
std::uint32_t tick = 0;
std::uint64_t init_hash = 0;
std::vector<std::uint64_t> pushed;
std::uint64_t result[3] = {0, 0, 0};
int calls = 0;
} // namespace fake_host

extern "C" {
DWORD GetTickCount() {
    return fake_host::tick;
}
void nativeInit(UINT64 hash) {
    fake_host::init_hash = hash;
    // Slots are dropped here and not in nativeCall, so a test can still read them after the call.
    fake_host::pushed.clear();
}
void nativePush64(UINT64 value) {
    fake_host::pushed.push_back(value);
}
UINT64* nativeCall() {
    ++fake_host::calls;
    return fake_host::result;
}
}
