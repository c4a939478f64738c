// call_json.cpp: host events, key messages, world events and values as JSON fields.
#include "report/call_json.h"

#include <bit>
#include <cstring>
#include <utility>

namespace sim {

// Appends trace values and event records to the caller's string as bare JSON fields, so the caller
// supplies the braces and any comma between groups. A native's 64-bit slots go through
// append_trace_value, where the kind letter decides whether the bits are a number, a hash, a float
// or a pointer. The pointer kinds are read during the call, so what they point to must still be
// alive.
void append_trace_value(std::string& out, char kind, std::uint64_t slot) {
    switch (kind) {
    case 'h':
        out += '"';
        append_hex32(out, static_cast<std::uint32_t>(slot));
        out += '"';
        return;
    // The float sits as raw bits in the low half of the slot: 0x3F800000 comes out as 1, not
    // 1065353216.
    case 'f': append_float(out, std::bit_cast<float>(static_cast<std::uint32_t>(slot))); return;
    case 's': {
        const char* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(slot));
        if (text)
            append_json_string(out, text);
        else
            out += "null";
        return;
    }
    case 'o':
    case 'r': {
        const auto* ref = reinterpret_cast<const std::int32_t*>(static_cast<std::uintptr_t>(slot));
        if (ref)
            append_int(out, *ref);
        else
            out += "null";
        return;
    }
    default: // 'i', 'b'
        // Cutting to 32 bits first restores the sign: a slot of 0xFFFFFFFF prints as -1.
        append_int(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(slot)));
        return;
    }
}

void append_host_fields(std::string& out, const char* name, std::int64_t arg) {
    out += "\"host\":";
    append_json_string(out, name);
    // A negative arg means the event carries none; 0 is still written.
    if (arg < 0) return;
    out += std::strcmp(name, "scriptWait") == 0 ? ",\"ms\":" : ",\"arg\":";
    append_int(out, arg);
}

void append_key_fields(std::string& out, const KeyMessage& m) {
    out += "\"key\":";
    append_uint(out, m.key);
    const std::pair<const char*, std::int64_t> fields[] = {
        {",\"repeats\":", m.repeats},
        {",\"scan_code\":", m.scan_code},
        {",\"is_extended\":", m.is_extended},
        {",\"with_alt\":", m.with_alt},
        {",\"was_down_before\":", m.was_down_before},
        {",\"is_up_now\":", m.is_up_now}};
    for (const auto& [name, value] : fields) {
        out += name;
        append_int(out, value);
    }
}

void append_event_fields(std::string& out, std::string_view what) {
    out += "\"event\":";
    append_json_string(out, what);
}

} // namespace sim
