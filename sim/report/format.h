// format.h: the few ways reports write values, appended to a string and the same
// on every compiler and C library (no printf for floats).
//
//   append_int / append_uint      decimal
//   append_float                  shortest text that reads back as the same float
//   append_hex32 / append_hex64   "0x%08X" / "0x%016X" (world/hex.h, for the world too)
//   append_json_string            a quoted JSON string (invalid UTF-8 bytes as \u00XX)
//   append_xml_text               text for an XML element or attribute
//   tidy_double                   a float widened to the double its shortest text names
#pragma once

#include "world/hex.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

void append_int(std::string& out, std::int64_t v);
void append_uint(std::string& out, std::uint64_t v);
// Non-finite values become the JSON strings "NaN", "Infinity", "-Infinity".
void append_float(std::string& out, float v);
void append_json_string(std::string& out, std::string_view text);
void append_xml_text(std::string& out, std::string_view text);

// 0.35f becomes 0.35, not 0.3499999940395355 (for JSON documents built of doubles).
double tidy_double(float v);

} // namespace sim
