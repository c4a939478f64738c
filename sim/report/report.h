// report.h: the short human report of a run: messages shown on the status line,
// what the world logged (entities created and the like) and what exists at the end,
// the player's final state, native call counts, and the natives stubbed because the
// simulated game lacks them.
//
//   NativeCounter counts;            a trace sink: calls per native
//   write_report(out, file, world, run_info(sim), &counts);
#pragma once

#include "host/host.h"
#include "report/summary.h"
#include "world/world.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace sim {

class NativeCounter : public TraceSink {
  public:
    struct Count {
        const NativeSpec* native = nullptr;
        std::uint64_t calls = 0;
    };

    void host_event(std::uint64_t, std::uint32_t, const char*, std::int64_t) override {}
    void key_message(std::uint64_t, std::uint32_t, const KeyMessage&) override {}
    void world_event(std::uint64_t, std::uint32_t, const std::string&) override {}
    void native_call(std::uint64_t frame, std::uint32_t tick, const NativeSpec& native,
                     const std::uint64_t* args, int count, const NativeResult& result) override;

    const std::map<std::uint64_t, Count>& counts() const { return counts_; }

  private:
    std::map<std::uint64_t, Count> counts_;
};

// counts may be null: the report then gives the totals only.
void write_report(std::ostream& out, const std::string& scenario_file, const World& world,
                  const RunInfo& run, const NativeCounter* counts);

} // namespace sim
