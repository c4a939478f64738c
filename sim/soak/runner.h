// runner.h: one checked run, shrinking a failing run, and a whole soak seed.
//
//   run_checked(scenario, plugin)          the run with every invariant checked
//
// Each takes stub_unknown last: natives the simulated game lacks answer 0 and the run
// goes on, as `run --stub-unknown` does.
//   shrink(scenario, failure, plugin, ...) a smaller scenario that fails the same check
//   soak_seed(seed, minutes, plugin, dir)  plan, run, and on failure shrink and write
//                                          DIR/seed-N.scenario
//   write_replay(dir, file, text)          DIR made and FILE written; "" or what failed
#pragma once

#include "scenario/scenario.h"
#include "soak/checker.h"
#include "soak/plan.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sim::soak {

struct RunOutcome {
    std::optional<Failure> failure;
    CheckStats stats;
    std::uint32_t game_ms = 0; // game time the run covered
};

RunOutcome run_checked(const Scenario& scenario, const std::string& plugin,
                       bool stub_unknown = false);

struct ShrinkLimits {
    int max_trials = 400;
    double max_seconds = 300;
};

struct Shrunk {
    Scenario scenario;
    Failure failure;
    int trials = 0;
};

Shrunk shrink(const Scenario& scenario, const Failure& failure, const std::string& plugin,
              const ShrinkLimits& limits = {}, bool stub_unknown = false);

struct SeedReport {
    std::uint64_t seed = 0;
    std::uint32_t minutes = 0;
    std::optional<Failure> failure;
    std::string replay_file; // the minimal scenario written for a failure
    std::string note;        // how the shrink and the replay went
    CheckStats stats;
    std::uint32_t game_ms = 0;
    FaultCounts faults{};
};

SeedReport soak_seed(std::uint64_t seed, std::uint32_t minutes, const std::string& plugin,
                     const std::string& out_dir, const ShrinkLimits& limits = {},
                     bool stub_unknown = false);

// "12:34.567": a run offset as minutes, seconds and milliseconds.
std::string format_offset(std::uint32_t ms);

// The folder made and the file written: "", or "cannot write FILE (the system's reason)".
std::string write_replay(const std::string& dir, const std::string& file, const std::string& text);

} // namespace sim::soak
