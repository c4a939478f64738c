// native.h: calling a game native by its 64-bit hash.
//
//   NativeCall<R>(hash, args...)   init, one 64-bit slot per argument, call
//
// Slots: 32-bit integers, handles, hashes and booleans fill the low half (-1 is
// 0x00000000FFFFFFFF); a float puts its bit pattern in the low half; text and
// by-reference arguments are pointers. Results: integer or boolean from the low
// half of slot 0, float from its bit pattern, Vector3 copied out of slots 0..2.
#pragma once

#include "shell/host_api.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A position result: x, y and z each in the low half of a 64-bit slot.
struct Vector3 {
    float x;
    std::uint32_t pad_x;
    float y;
    std::uint32_t pad_y;
    float z;
    std::uint32_t pad_z;
};
static_assert(sizeof(Vector3) == 24);

using Hash = std::uint32_t;

//-----------------------------------------------------------------------------
// Argument slots
//-----------------------------------------------------------------------------

inline UINT64 native_slot(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}
inline UINT64 native_slot(std::uint32_t v) {
    return v;
}
inline UINT64 native_slot(bool v) {
    return v ? 1u : 0u;
}
inline UINT64 native_slot(float v) {
    return std::bit_cast<std::uint32_t>(v);
}
inline UINT64 native_slot(const char* text) {
    return reinterpret_cast<std::uintptr_t>(text);
}
inline UINT64 native_slot(std::int32_t* ref) {
    return reinterpret_cast<std::uintptr_t>(ref);
}

//-----------------------------------------------------------------------------
// Results
//-----------------------------------------------------------------------------

template <typename R>
inline R native_result(const UINT64* slots) {
    if constexpr (std::is_same_v<R, float>) {
        return std::bit_cast<float>(static_cast<std::uint32_t>(slots[0]));
    } else if constexpr (std::is_same_v<R, bool>) {
        return static_cast<std::uint32_t>(slots[0]) != 0;
    } else if constexpr (std::is_same_v<R, Vector3>) {
        Vector3 v;
        std::memcpy(&v, slots, sizeof v);
        return v;
    } else {
        static_assert(std::is_integral_v<R> && sizeof(R) == 4, "32-bit integer result");
        return static_cast<R>(static_cast<std::uint32_t>(slots[0]));
    }
}

//-----------------------------------------------------------------------------
// The call
//-----------------------------------------------------------------------------

template <typename R = void, typename... Args>
inline R NativeCall(UINT64 hash, Args... args) {
    nativeInit(hash);
    (nativePush64(native_slot(args)), ...);
    UINT64* result = nativeCall();
    if constexpr (!std::is_void_v<R>)
        return native_result<R>(result);
    else
        (void)result;
}
