// keyboard.cpp: the key state table.
#include "shell/keyboard.h"

KeyRecord KeyStateTable[KeyCount];

namespace {
constexpr auto Relaxed = std::memory_order_relaxed;

// Milliseconds since the record's message, in unsigned 32-bit arithmetic so that
// a message stamped just before the counter wraps ages like any other.
std::uint32_t elapsed_since(const KeyRecord& r) {
    return GetTickCount() - r.tick.load(Relaxed);
}
} // namespace

//-----------------------------------------------------------------------------
// Writer: the host's keyboard callback
//-----------------------------------------------------------------------------

void on_keyboard_message(DWORD key, WORD, BYTE, BOOL, BOOL is_with_alt, BOOL was_down_before,
                         BOOL is_up_now) {
    if (key >= KeyCount) return;
    KeyRecord& r = KeyStateTable[key];
    r.tick.store(GetTickCount(), Relaxed);
    r.with_alt.store(is_with_alt, Relaxed);
    r.was_down_before.store(was_down_before, Relaxed);
    r.is_up_now.store(is_up_now, Relaxed);
    r.stamped.store(true, Relaxed);
}

//-----------------------------------------------------------------------------
// Queries: the script
//-----------------------------------------------------------------------------

bool is_key_held(DWORD key) {
    if (key >= KeyCount) return false;
    const KeyRecord& r = KeyStateTable[key];
    if (!r.stamped.load(Relaxed)) return false;
    return elapsed_since(r) < KeyHeldMs && r.is_up_now.load(Relaxed) == 0;
}

bool is_key_just_released(DWORD key) {
    if (key >= KeyCount) return false;
    const KeyRecord& r = KeyStateTable[key];
    if (!r.stamped.load(Relaxed)) return false;
    return elapsed_since(r) < KeyReleasedMs && r.is_up_now.load(Relaxed) != 0;
}

void clear_key_record(DWORD key) {
    if (key >= KeyCount) return;
    KeyRecord& r = KeyStateTable[key];
    r.stamped.store(false, Relaxed);
    r.tick.store(0, Relaxed);
    r.with_alt.store(0, Relaxed);
    r.was_down_before.store(0, Relaxed);
    r.is_up_now.store(0, Relaxed);
}

bool consume_key_release(DWORD key) {
    if (!is_key_just_released(key)) return false;
    clear_key_record(key);
    return true;
}
