// trace.cpp: the JSON-lines call trace. Each line is built in one reused buffer,
// so a long run writes its trace without allocating per call.
#include "report/trace.h"

#include "report/call_json.h"

namespace sim {

//-----------------------------------------------------------------------------
// The writer
//-----------------------------------------------------------------------------

JsonTraceWriter::JsonTraceWriter(std::ostream& out) : out_(out) {
    // Room for an ordinary line; a longer one makes the buffer grow, and later lines can reuse
    // that room.
    line_.reserve(1024);
}

// Opens the object and leaves it open, with no comma after the tick. A caller adds the comma, then
// its own fields, then calls end(), which closes the brace.
void JsonTraceWriter::begin(std::uint64_t frame, std::uint32_t tick) {
    line_.clear();
    line_ += "{\"frame\":";
    append_uint(line_, frame);
    line_ += ",\"tick\":";
    append_uint(line_, tick);
}

void JsonTraceWriter::end() {
    line_ += "}\n";
    // The whole line goes out in one write, by length, so a zero byte in it would not cut it
    // short. There is no flush here: the last lines may sit in the stream's buffer until its owner
    // flushes or closes it.
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
}

void JsonTraceWriter::host_event(std::uint64_t frame, std::uint32_t tick, const char* name,
                                 std::int64_t arg) {
    begin(frame, tick);
    line_ += ',';
    append_host_fields(line_, name, arg);
    end();
}

void JsonTraceWriter::key_message(std::uint64_t frame, std::uint32_t tick, const KeyMessage& m) {
    begin(frame, tick);
    line_ += ',';
    append_key_fields(line_, m);
    end();
}

void JsonTraceWriter::world_event(std::uint64_t frame, std::uint32_t tick,
                                  const std::string& what) {
    begin(frame, tick);
    line_ += ',';
    append_event_fields(line_, what);
    end();
}

void JsonTraceWriter::native_call(std::uint64_t frame, std::uint32_t tick, const NativeSpec& native,
                                  const std::uint64_t* args, int count,
                                  const NativeResult& result) {
    begin(frame, tick);
    line_ += ',';
    // The callback writes argument k in the form its declared kind calls for, reading the raw
    // 64-bit slot. args must therefore hold every index that is asked for.
    append_native_fields(line_, native, count, result.slots, [&](std::string& out, int k) {
        append_trace_value(out, arg_kind(native, static_cast<std::size_t>(k)), args[k]);
    });
    end();
}

//-----------------------------------------------------------------------------
// The tee
//-----------------------------------------------------------------------------

void TraceTee::host_event(std::uint64_t frame, std::uint32_t tick, const char* name,
                          std::int64_t arg) {
    // Sinks run in the order they were added, and none at all is fine. The pointers are not owned,
    // so a sink has to outlive the tee's use; one that throws keeps the event from those after it.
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
    // The sinks get the same args pointer and result reference, not copies of their own.
    for (TraceSink* s : sinks_) s->native_call(frame, tick, native, args, count, result);
}

} // namespace sim
