/*
 * Each trace callback becomes one record, appended in call order, and the queries pick records out
 * by kind, hash, frame or name. Native arguments are decoded during the call, while the pointers
 * in their slots can still be read. The queries return pointers into the records vector, so a
 * later event may invalidate them.
 */
#include "support/recorder.h"

#include <bit>

namespace testing_support {

namespace {
// Only the field that fits the kind is filled. The low half alone counts for numbers: 0xFFFFFFFF
// becomes 4294967295 for 'h' but -1 for 'i'.
Value decode(char kind, std::uint64_t slot) {
    Value v;
    v.kind = kind;
    const auto low = static_cast<std::uint32_t>(slot);
    switch (kind) {
    case 'f': v.f = std::bit_cast<float>(low); break;
    case 's': {
        const char* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(slot));
        // The text is copied, so the record does not depend on the caller's buffer. A null pointer
        // is recorded as empty text, just as a null reference below is recorded as 0.
        v.s = text ? text : "";
        break;
    }
    case 'o':
    case 'r': {
        const auto* ref = reinterpret_cast<const std::int32_t*>(static_cast<std::uintptr_t>(slot));
        v.i = ref ? *ref : 0;
        break;
    }
    case 'h': v.i = low; break;
    default: v.i = static_cast<std::int32_t>(low); break;
    }
    return v;
}
} // namespace

void Recorder::host_event(std::uint64_t frame, std::uint32_t tick, const char* name,
                          std::int64_t arg) {
    TraceRecord r;
    r.kind = TraceRecord::Host;
    r.frame = frame;
    r.tick = tick;
    r.name = name;
    r.arg = arg;
    records.push_back(std::move(r));
}

void Recorder::key_message(std::uint64_t frame, std::uint32_t tick, const sim::KeyMessage& msg) {
    TraceRecord r;
    r.kind = TraceRecord::Key;
    r.frame = frame;
    r.tick = tick;
    r.key = msg;
    records.push_back(std::move(r));
}

void Recorder::world_event(std::uint64_t frame, std::uint32_t tick, const std::string& what) {
    TraceRecord r;
    r.kind = TraceRecord::World;
    r.frame = frame;
    r.tick = tick;
    r.name = what;
    records.push_back(std::move(r));
}

void Recorder::native_call(std::uint64_t frame, std::uint32_t tick, const sim::NativeSpec& native,
                           const std::uint64_t* args, int count, const sim::NativeResult& result) {
    TraceRecord r;
    r.kind = TraceRecord::Native;
    r.frame = frame;
    r.tick = tick;
    r.hash = native.hash;
    r.name = native.role;
    // The native's kind string must have a letter for each of the count slots.
    for (int k = 0; k < count; ++k) r.args.push_back(decode(native.args[k], args[k]));
    // A vector result keeps only its kind, not its components. For 'v' the result stays at its
    // default, kind 'i' with value 0.
    if (native.result == 'V') {
        r.result.kind = 'V';
    } else if (native.result != 'v') {
        r.result = decode(native.result, result.slots[0]);
    }
    records.push_back(std::move(r));
}

// A hash of 0 selects every native call.
std::vector<const TraceRecord*> Recorder::natives(std::uint64_t hash) const {
    std::vector<const TraceRecord*> out;
    for (const TraceRecord& r : records)
        if (r.kind == TraceRecord::Native && (hash == 0 || r.hash == hash)) out.push_back(&r);
    return out;
}

std::vector<const TraceRecord*> Recorder::natives_in_frame(std::uint64_t frame) const {
    std::vector<const TraceRecord*> out;
    for (const TraceRecord& r : records)
        if (r.kind == TraceRecord::Native && r.frame == frame) out.push_back(&r);
    return out;
}

std::vector<const TraceRecord*> Recorder::host_events(const std::string& name) const {
    std::vector<const TraceRecord*> out;
    for (const TraceRecord& r : records)
        if (r.kind == TraceRecord::Host && r.name == name) out.push_back(&r);
    return out;
}

} // namespace testing_support
