// keyboard.cpp: the key state table.
#include "shell/keyboard.h"

KeyRecord KeyStateTable[KeyCount];

namespace {
constexpr auto Relaxed = std::memory_order_relaxed;
constexpr auto Release = std::memory_order_release;
constexpr auto Acquire = std::memory_order_acquire;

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
    // Unstamped while the fields change, so that no query reads half a message. The
    // field stores are release stores so none moves ahead of the unstamping.
    r.stamped.store(false, Relaxed);
    r.tick.store(GetTickCount(), Release);
    r.with_alt.store(is_with_alt, Release);
    r.was_down_before.store(was_down_before, Release);
    r.is_up_now.store(is_up_now, Release);
    r.stamped.store(true, Release);
}

//-----------------------------------------------------------------------------
// Queries: the script
//-----------------------------------------------------------------------------

bool is_key_held(DWORD key) {
    if (key >= KeyCount) return false;
    const KeyRecord& r = KeyStateTable[key];
    if (!r.stamped.load(Acquire)) return false;
    return elapsed_since(r) < KeyHeldMs && r.is_up_now.load(Relaxed) == 0;
}

bool is_key_just_released(DWORD key) {
    if (key >= KeyCount) return false;
    const KeyRecord& r = KeyStateTable[key];
    if (!r.stamped.load(Acquire)) return false;
    return elapsed_since(r) < KeyReleasedMs && r.is_up_now.load(Relaxed) != 0;
}

// Only `stamped` is written: the callback alone writes the fields, so a message that
// lands during a clear is either kept whole or dropped, never left stamped with a
// zeroed tick. An unstamped record's fields are never read.
void clear_key_record(DWORD key) {
    if (key >= KeyCount) return;
    KeyStateTable[key].stamped.store(false, Release);
}

bool consume_key_release(DWORD key) {
    if (!is_key_just_released(key)) return false;
    clear_key_record(key);
    return true;
}
