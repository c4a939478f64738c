// run.h: run the plug-in in the simulated game from scenario text, for tests.
//
//   TestRun run("at 100 tap num1\nend 1000\n");
//   run.run();                      // or run.run_until(offset_ms)
//   run.world().player ...          // world state
//   run.trace.natives(hash) ...     // what the plug-in called
#pragma once

#include "simulation.h"
#include "support/recorder.h"

#include <memory>
#include <string>

namespace testing_support {

class TestRun {
  public:
    explicit TestRun(const std::string& scenario_text, bool record = true,
                     const std::string& plugin = CINDERLOCK_PLUGIN_PATH);
    explicit TestRun(const sim::Scenario& scenario, bool record = true,
                     const std::string& plugin = CINDERLOCK_PLUGIN_PATH);

    void run();                              // to the end, then unload
    void run_until(std::uint32_t offset_ms); // frames with offsets up to offset_ms
    void finish() { sim->finish(); }

    sim::World& world() { return sim->world(); }
    std::uint32_t now() { return sim->clock().now(); }
    std::uint32_t offset() { return sim->clock().elapsed(); }

    Recorder trace;
    std::unique_ptr<sim::Simulation> sim;
    bool started = false;
    std::string start_error;
};

} // namespace testing_support
