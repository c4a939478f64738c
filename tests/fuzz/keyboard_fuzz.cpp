// keyboard_fuzz.cpp: the keyboard callback and the queries, driven by the fuzzer's
// bytes (messages with any key code and any flag values, clock steps across the
// 32-bit wrap, queries, consumes and clears), checked against a plain model of
// the table after every step.
#include "shell/keyboard.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The only clock: GetTickCount() below returns it and the model reads it, so both sides agree on
// the time of each step.
std::uint32_t now = 0;

struct Model {
    // Tells a key with no record from one whose message came at tick 0, which is a valid time.
    bool stamped = false;
    std::uint32_t tick = 0;
    std::int32_t is_up_now = 0;
};
Model model[KeyCount];

bool model_held(DWORD key) {
    if (key >= KeyCount) return false;
    const Model& m = model[key];
    // Unsigned subtraction stays right across the wrap: a message at 0xFFFFFFF0 seen at 0x10 is
    // 0x20, or 32 ms, old.
    return m.stamped && m.is_up_now == 0 && now - m.tick < KeyHeldMs;
}

bool model_released(DWORD key) {
    if (key >= KeyCount) return false;
    const Model& m = model[key];
    return m.stamped && m.is_up_now != 0 && now - m.tick < KeyReleasedMs;
}

class Bytes {
  public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    // Past the end it gives zeros, so a step cut short by the input still completes.
    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | u8();
        return v;
    }
    // Mostly a key of the table, sometimes any 32-bit code.
    DWORD key() {
        const std::uint8_t k = u8();
        // 0xFF is an escape to a full 32-bit code, which mostly lies outside the table.
        return k == 0xFF ? static_cast<DWORD>(u32()) : k;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" DWORD GetTickCount() {
    return now;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    now = in.u32();
    // The fuzzer calls this function many times in one process, so the table and the model both
    // start empty.
    for (DWORD k = 0; k < KeyCount; ++k) {
        clear_key_record(k);
        model[k] = Model{};
    }
    while (!in.empty()) {
        switch (in.u8() % 6) {
        case 0: {
            const DWORD key = in.key();
            const std::uint8_t flags = in.u8();
            // Zero means down. With the low bit set, any value may follow, since any nonzero one
            // counts as up.
            const std::int32_t up = flags & 1 ? static_cast<std::int32_t>(in.u32()) : 0;
            on_keyboard_message(key, static_cast<WORD>(in.u32()), in.u8(), flags >> 1 & 1,
                                flags >> 2 & 1, flags >> 3 & 1, up);
            if (key < KeyCount) model[key] = {true, now, up};
            break;
        }
        // Either a jump to anywhere in the 32-bit range or a short step of 0 to 4080 ms.
        case 1: now += in.u8() % 2 ? in.u32() : in.u8() * 16u; break;
        case 2: {
            const DWORD key = in.key();
            check(is_key_held(key) == model_held(key));
            break;
        }
        case 3: {
            const DWORD key = in.key();
            check(is_key_just_released(key) == model_released(key));
            break;
        }
        case 4: {
            const DWORD key = in.key();
            // Asked before consuming, which erases the record. A failed consume must leave the
            // record alone, so the model is reset only on success.
            const bool expected = model_released(key);
            check(consume_key_release(key) == expected);
            if (expected) model[key] = Model{};
            check(!is_key_just_released(key) || !expected);
            break;
        }
        case 5: {
            const DWORD key = in.key();
            clear_key_record(key);
            if (key < KeyCount) model[key] = Model{};
            check(!is_key_held(key) && !is_key_just_released(key));
            break;
        }
        }
    }
    return 0;
}
