// call_json.h: what the host sees, as the fields of a JSON object (no braces), for
// the call trace and the viewer's calls panel alike.
//
//   append_native_fields(out, native, count, result, arg, role)
//       "native":"0x…"[,"role":R],"args":[…][,"result":…]   result left out for none
//   append_host_fields(out, name, arg)   "host":N[,"ms":M | ,"arg":A]   "ms" for scriptWait
//   append_key_fields(out, msg)          "key":K,"repeats":R,"scan_code":S,"is_extended":E,
//                                        "with_alt":A,"was_down_before":W,"is_up_now":U
//   append_event_fields(out, what)       "event":"kill"
//   append_trace_value(out, kind, slot)  one value of a kind letter (natives.h)
//
// Values are shown by their kind: integers and booleans as the numbers pushed,
// hashes as "0x%08X", floats as their shortest exact text, texts as strings, 'o' and
// 'r' pointers as the integer they hold after the call.
#pragma once

#include "host/host.h"
#include "report/format.h"
#include "world/natives.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

void append_trace_value(std::string& out, char kind, std::uint64_t slot);

// The kind of argument slot k: the native's own, 'i' past the slots it names.
inline char arg_kind(const NativeSpec& native, std::size_t k) {
    return k < native.args.size() ? native.args[k] : 'i';
}

// append_arg(out, k) appends argument k: the trace reads the plug-in's memory, the
// viewer its own copies. role: null to leave it out.
template <class AppendArg>
void append_native_fields(std::string& out, const NativeSpec& native, int count,
                          const std::uint64_t* result, AppendArg&& append_arg,
                          const char* role = nullptr) {
    out += "\"native\":\"";
    append_hex64(out, native.hash);
    out += '"';
    if (role) {
        out += ",\"role\":";
        append_json_string(out, role);
    }
    out += ",\"args\":[";
    for (int k = 0; k < count; ++k) {
        if (k > 0) out += ',';
        append_arg(out, k);
    }
    out += ']';
    if (native.result == 'v') return;
    out += ",\"result\":";
    if (native.result != 'V') {
        append_trace_value(out, native.result, result[0]);
        return;
    }
    out += '[';
    for (int k = 0; k < 3; ++k) {
        if (k > 0) out += ',';
        append_trace_value(out, 'f', result[k]);
    }
    out += ']';
}

void append_host_fields(std::string& out, const char* name, std::int64_t arg);
void append_key_fields(std::string& out, const KeyMessage& msg);
void append_event_fields(std::string& out, std::string_view what);

} // namespace sim
