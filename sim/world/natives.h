// natives.h: the game's natives, one handler per hash.
//
// Each native declares its argument slots and its result, so the host can check
// the plug-in's calls and the trace can show the arguments as they were pushed.
//   argument kinds: 'i' signed 32-bit, 'h' 32-bit hash, 'b' boolean, 'f' float,
//                   's' text pointer, 'o' pointer to a 32-bit integer the native fills,
//                   'r' pointer to a 32-bit integer the native reads
//   result kinds:   'v' none, 'i' signed 32-bit, 'h' hash, 'b' boolean, 'f' float, 'V' Vector3
#pragma once

#include "world/world.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace sim {

struct NativeArgs {
    const std::uint64_t* slots;
    int count;

    std::int32_t i(int k) const {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(slots[k]));
    }
    std::uint32_t u(int k) const { return static_cast<std::uint32_t>(slots[k]); }
    float f(int k) const;
    const char* s(int k) const {
        return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(slots[k]));
    }
    std::int32_t* ref(int k) const {
        return reinterpret_cast<std::int32_t*>(static_cast<std::uintptr_t>(slots[k]));
    }
};

struct NativeResult {
    std::uint64_t slots[3] = {0, 0, 0};

    void set_int(std::int32_t v) { slots[0] = static_cast<std::uint32_t>(v); }
    void set_uint(std::uint32_t v) { slots[0] = v; }
    void set_bool(bool v) { slots[0] = v ? 1 : 0; }
    void set_float(float v);
    void set_vec3(Vec3 v);
};

using NativeFn = void (*)(World&, const NativeArgs&, NativeResult&);

struct NativeSpec {
    std::uint64_t hash;
    const char* role;      // what it does, in a few words (used in reports)
    std::string_view args; // one kind letter per slot (its size is the slot count)
    char result;           // result kind letter
    NativeFn fn;           // a handler given a handle that names nothing does nothing and
                           // counts the call in World::calls_on_missing_entities (asking
                           // whether an entity exists is a question, not a failure: not counted)
};

// The native for a hash, or null when the game has none.
const NativeSpec* find_native(std::uint64_t hash);
// A stand-in for a native the simulated game lacks: any arguments (shown as integers),
// does nothing, answers 0. The same lasting object for a hash, on any thread.
const NativeSpec& stub_native(std::uint64_t hash);
std::span<const NativeSpec> all_natives();

} // namespace sim
