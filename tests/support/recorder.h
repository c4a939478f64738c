// recorder.h: a trace sink that keeps every event of a run, decoded, for tests.
#pragma once

#include "host/host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// One argument or result as the plug-in pushed it.
struct Value {
    char kind = 'i'; // the native's kind letter (natives.h)
    std::int64_t i = 0;
    float f = 0;
    std::string s; // text arguments
};

struct TraceRecord {
    enum Kind { Host, Key, World, Native } kind = Host;
    std::uint64_t frame = 0;
    std::uint32_t tick = 0;
    std::string name;       // host operation or world event
    std::int64_t arg = -1;  // host operation's count (scriptWait ms)
    sim::KeyMessage key;    // Key
    std::uint64_t hash = 0; // Native
    std::vector<Value> args;
    Value result;
};

class Recorder : public sim::TraceSink {
  public:
    void host_event(std::uint64_t frame, std::uint32_t tick, const char* name,
                    std::int64_t arg) override;
    void key_message(std::uint64_t frame, std::uint32_t tick, const sim::KeyMessage& msg) override;
    void world_event(std::uint64_t frame, std::uint32_t tick, const std::string& what) override;
    void native_call(std::uint64_t frame, std::uint32_t tick, const sim::NativeSpec& native,
                     const std::uint64_t* args, int count,
                     const sim::NativeResult& result) override;

    std::vector<TraceRecord> records;

    // Native calls only, optionally of one hash.
    std::vector<const TraceRecord*> natives(std::uint64_t hash = 0) const;
    // Native calls made in one frame, in order.
    std::vector<const TraceRecord*> natives_in_frame(std::uint64_t frame) const;
    std::size_t count(std::uint64_t hash) const { return natives(hash).size(); }
    // Host events of one name ("scriptWait", "scriptRegister", ...).
    std::vector<const TraceRecord*> host_events(const std::string& name) const;
};

} // namespace testing_support
