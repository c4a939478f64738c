// keyboard.h: the key state table, written by the host's keyboard callback and
// read by the script.
//
//   on_keyboard_message(...)     the callback: stamps the key's record
//   is_key_held(key)             down, last message less than 5000 ms ago
//   is_key_just_released(key)    released less than 100 ms ago
//   clear_key_record(key)        forget the key's last message (unstamp it)
//   consume_key_release(key)     just-released test and clear in one step
#pragma once

#include "shell/host_api.h"

#include <atomic>
#include <cstdint>

// The last message seen for one virtual-key code. The callback and the script share
// the table without a lock: the callback clears `stamped` first and sets it last
// (release), a query reads the fields only after seeing it set (acquire).
struct KeyRecord {
    std::atomic<std::uint32_t> tick;
    std::atomic<std::int32_t> with_alt;
    std::atomic<std::int32_t> was_down_before;
    std::atomic<std::int32_t> is_up_now;
    std::atomic<bool> stamped; // false until a message is stored, and again once cleared
};

inline constexpr std::uint32_t KeyCount = 255;
inline constexpr std::uint32_t KeyHeldMs = 5000;
inline constexpr std::uint32_t KeyReleasedMs = 100;

extern KeyRecord KeyStateTable[KeyCount];

// Windows virtual-key codes the plug-in asks about.
inline constexpr DWORD VkBack = 0x08;
inline constexpr DWORD VkNumpad0 = 0x60;
inline constexpr DWORD VkNumpad1 = 0x61;
inline constexpr DWORD VkNumpad2 = 0x62;
inline constexpr DWORD VkNumpad4 = 0x64;
inline constexpr DWORD VkNumpad5 = 0x65;
inline constexpr DWORD VkNumpad6 = 0x66;
inline constexpr DWORD VkNumpad8 = 0x68;

inline constexpr DWORD MenuHotkey = VkNumpad1;

void on_keyboard_message(DWORD key, WORD repeats, BYTE scan_code, BOOL is_extended,
                         BOOL is_with_alt, BOOL was_down_before, BOOL is_up_now);
bool is_key_held(DWORD key);
bool is_key_just_released(DWORD key);
void clear_key_record(DWORD key);
bool consume_key_release(DWORD key);
