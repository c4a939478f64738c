// trace.h: the call trace, one JSON line per event of a run.
//
//   {"frame":F,"tick":T,"native":"0x...","args":[...],"result":...}   result left out for none
//   {"frame":F,"tick":T,"host":"scriptWait","ms":0}                   "ms" only where it applies
//   {"frame":F,"tick":T,"key":K,"repeats":R,"scan_code":S,"is_extended":E,"with_alt":A,
//    "was_down_before":W,"is_up_now":U}
//   {"frame":F,"tick":T,"event":"kill"}
//
// The fields are written as call_json.h writes them, as the viewer shows them.
#pragma once

#include "host/host.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

class JsonTraceWriter : public TraceSink {
  public:
    explicit JsonTraceWriter(std::ostream& out);

    void host_event(std::uint64_t frame, std::uint32_t tick, const char* name,
                    std::int64_t arg) override;
    void key_message(std::uint64_t frame, std::uint32_t tick, const KeyMessage& msg) override;
    void world_event(std::uint64_t frame, std::uint32_t tick, const std::string& what) override;
    void native_call(std::uint64_t frame, std::uint32_t tick, const NativeSpec& native,
                     const std::uint64_t* args, int count, const NativeResult& result) override;

  private:
    void begin(std::uint64_t frame, std::uint32_t tick);
    void end();

    std::ostream& out_;
    std::string line_; // reused for every line
};

// Passes every event on to several sinks, in order.
class TraceTee : public TraceSink {
  public:
    void add(TraceSink* sink) {
        if (sink) sinks_.push_back(sink);
    }

    void host_event(std::uint64_t frame, std::uint32_t tick, const char* name,
                    std::int64_t arg) override;
    void key_message(std::uint64_t frame, std::uint32_t tick, const KeyMessage& msg) override;
    void world_event(std::uint64_t frame, std::uint32_t tick, const std::string& what) override;
    void native_call(std::uint64_t frame, std::uint32_t tick, const NativeSpec& native,
                     const std::uint64_t* args, int count, const NativeResult& result) override;

  private:
    std::vector<TraceSink*> sinks_;
};

} // namespace sim
