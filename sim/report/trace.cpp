// trace.cpp: the JSON-lines call trace. Each line is built in one reused buffer,
// so a long run writes its trace without allocating per call.
#include "report/trace.h"

#include "report/format.h"
#include "world/natives.h"

#include <bit>
#include <cstring>

namespace sim {

//-----------------------------------------------------------------------------
// Values
//-----------------------------------------------------------------------------

namespace {
float slot_float(std::uint64_t slot) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(slot));
}
std::int32_t slot_int(std::uint64_t slot) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(slot));
}
} // namespace

void append_trace_value(std::string& out, char kind, std::uint64_t slot) {
    switch (kind) {
    case 'h':
        out += '"';
        append_hex32(out, static_cast<std::uint32_t>(slot));
        out += '"';
        return;
    case 'f': append_float(out, slot_float(slot)); return;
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
    default: append_int(out, slot_int(slot)); return; // 'i', 'b'
    }
}

//-----------------------------------------------------------------------------
// The writer
//-----------------------------------------------------------------------------

JsonTraceWriter::JsonTraceWriter(std::ostream& out) : out_(out) {
    line_.reserve(1024);
}

void JsonTraceWriter::begin(std::uint64_t frame, std::uint32_t tick) {
    line_.clear();
    line_ += "{\"frame\":";
    append_uint(line_, frame);
    line_ += ",\"tick\":";
    append_uint(line_, tick);
}

void JsonTraceWriter::end() {
    line_ += "}\n";
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
}

void JsonTraceWriter::host_event(std::uint64_t frame, std::uint32_t tick, const char* name,
                                 std::int64_t arg) {
    begin(frame, tick);
    line_ += ",\"host\":";
    append_json_string(line_, name);
    if (arg >= 0) {
        line_ += std::strcmp(name, "scriptWait") == 0 ? ",\"ms\":" : ",\"arg\":";
        append_int(line_, arg);
    }
    end();
}

void JsonTraceWriter::key_message(std::uint64_t frame, std::uint32_t tick, const KeyMessage& m) {
    begin(frame, tick);
    line_ += ",\"key\":";
    append_uint(line_, m.key);
    line_ += ",\"repeats\":";
    append_uint(line_, m.repeats);
    line_ += ",\"scan_code\":";
    append_uint(line_, m.scan_code);
    line_ += ",\"is_extended\":";
    append_int(line_, m.is_extended);
    line_ += ",\"with_alt\":";
    append_int(line_, m.with_alt);
    line_ += ",\"was_down_before\":";
    append_int(line_, m.was_down_before);
    line_ += ",\"is_up_now\":";
    append_int(line_, m.is_up_now);
    end();
}

void JsonTraceWriter::world_event(std::uint64_t frame, std::uint32_t tick,
                                  const std::string& what) {
    begin(frame, tick);
    line_ += ",\"event\":";
    append_json_string(line_, what);
    end();
}

void JsonTraceWriter::native_call(std::uint64_t frame, std::uint32_t tick, const NativeSpec& native,
                                  const std::uint64_t* args, int count,
                                  const NativeResult& result) {
    begin(frame, tick);
    line_ += ",\"native\":\"";
    append_hex64(line_, native.hash);
    line_ += "\",\"args\":[";
    const std::size_t kinds = native.args.size();
    for (int k = 0; k < count; ++k) {
        if (k > 0) line_ += ',';
        const char kind = static_cast<std::size_t>(k) < kinds ? native.args[k] : 'i';
        append_trace_value(line_, kind, args[k]);
    }
    line_ += ']';
    switch (native.result) {
    case 'v': break;
    case 'V':
        line_ += ",\"result\":[";
        for (int k = 0; k < 3; ++k) {
            if (k > 0) line_ += ',';
            append_float(line_, slot_float(result.slots[k]));
        }
        line_ += ']';
        break;
    default:
        line_ += ",\"result\":";
        append_trace_value(line_, native.result, result.slots[0]);
        break;
    }
    end();
}

//-----------------------------------------------------------------------------
// The tee
//-----------------------------------------------------------------------------

void TraceTee::host_event(std::uint64_t frame, std::uint32_t tick, const char* name,
                          std::int64_t arg) {
    for (TraceSink* s : sinks_) s->host_event(frame, tick, name, arg);
}

void TraceTee::key_message(std::uint64_t frame, std::uint32_t tick, const KeyMessage& msg) {
    for (TraceSink* s : sinks_) s->key_message(frame, tick, msg);
}

void TraceTee::world_event(std::uint64_t frame, std::uint32_t tick, const std::string& what) {
    for (TraceSink* s : sinks_) s->world_event(frame, tick, what);
}

void TraceTee::native_call(std::uint64_t frame, std::uint32_t tick, const NativeSpec& native,
                           const std::uint64_t* args, int count, const NativeResult& result) {
    for (TraceSink* s : sinks_) s->native_call(frame, tick, native, args, count, result);
}

} // namespace sim
