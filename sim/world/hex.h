// hex.h: hashes and handles in hexadecimal, as every part of the simulator writes and
// reads them.
//
//   append_hex32 / append_hex64   "0x%08X" / "0x%016X", appended
//   hex32 / hex64                 the same as a string
//   parse_hex(text)               "0x" (or "0X") and 1 to 16 hexadecimal digits, any case
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

void append_hex32(std::string& out, std::uint32_t v);
void append_hex64(std::string& out, std::uint64_t v);
std::string hex32(std::uint32_t v);
std::string hex64(std::uint64_t v);

// Nothing for anything else: no prefix, no digits, more than 16, or a stray character.
std::optional<std::uint64_t> parse_hex(std::string_view text);

} // namespace sim
