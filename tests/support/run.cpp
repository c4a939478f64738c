#include "support/run.h"

#include <gtest/gtest.h>

namespace testing_support {

TestRun::TestRun(const std::string& scenario_text, bool record)
    : TestRun(sim::parse_scenario(scenario_text, "test.scenario"), record) {}

TestRun::TestRun(const sim::Scenario& scenario, bool record) {
    sim = std::make_unique<sim::Simulation>(scenario, CINDERLOCK_PLUGIN_PATH,
                                            record ? &trace : nullptr);
    std::string error;
    if (!sim->start(error)) ADD_FAILURE() << "plug-in did not start: " << error << sim->fault();
}

void TestRun::run() {
    sim->run();
    EXPECT_FALSE(sim->faulted()) << sim->fault();
    sim->finish();
}

void TestRun::run_until(std::uint32_t offset_ms) {
    while (!sim->over()) {
        if (sim->frames_run() > 0 &&
            sim->clock().offset_of(sim->clock().frame() + 1) > offset_ms)
            break;
        if (!sim->step()) break;
    }
    EXPECT_FALSE(sim->faulted()) << sim->fault();
}

} // namespace testing_support
