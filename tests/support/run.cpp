/*
 * Construction starts the simulation but only stores a failure; running it then turns that or a
 * fault into a test failure.
 */
#include "support/run.h"

#include <gtest/gtest.h>

namespace testing_support {

TestRun::TestRun(const std::string& scenario_text, bool record, const std::string& plugin)
    : TestRun(sim::parse_scenario(scenario_text, "test.scenario"), record, plugin) {}

TestRun::TestRun(const sim::Scenario& scenario, bool record, const std::string& plugin) {
    sim = std::make_unique<sim::Simulation>(scenario, plugin, record ? &trace : nullptr);
    started = sim->start(start_error);
}

void TestRun::run() {
    EXPECT_TRUE(started) << start_error << sim->fault();
    sim->run();
    EXPECT_FALSE(sim->faulted()) << sim->fault();
    sim->finish();
}

void TestRun::run_until(std::uint32_t offset_ms) {
    while (!sim->over()) {
        // The next frame's offset is checked before stepping, so no frame beyond the limit runs,
        // except that the first one always may.
        if (sim->frames_run() > 0 && sim->clock().offset_of(sim->clock().frame() + 1) > offset_ms)
            break;
        if (!sim->step()) break;
    }
    EXPECT_FALSE(sim->faulted()) << sim->fault();
}

} // namespace testing_support
