// keys.h: key names and the keyboard messages a key press makes.
//
//   key_code("num1")           0x61; also "backspace", "0x61", "97"; nullopt if unknown
//   key_name(0x61)             "num1", or "0x%02X" for keys without a name
//   key_down(code, repeat)     a key-down message (repeat: the key was already down)
//   key_up(code)               a key-up message
#pragma once

#include "host/host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Key codes a scenario may name: a virtual-key code from 1 to 254.
inline constexpr std::uint32_t MaxKeyCode = 254;

std::optional<std::uint32_t> key_code(std::string_view word);
std::string key_name(std::uint32_t code);
std::vector<std::string_view> key_names(); // every named key, for messages and docs

// The scan code a keyboard reports for a virtual key (0 when it has none we know),
// and whether it is an extended key.
std::uint8_t scan_code(std::uint32_t code);
bool is_extended_key(std::uint32_t code);

KeyMessage key_down(std::uint32_t code, bool repeat = false);
KeyMessage key_up(std::uint32_t code);

} // namespace sim
