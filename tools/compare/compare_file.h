// compare_file.h: one scenario run with two builds of the plug-in, compared call for
// call: every native call with its arguments and answer, the host's operations (its
// waits, loads and contract checks), key messages and world events, in order. The
// screen is drawn from those calls, so a change on screen is a change in them.
//
//   FileComparison c = compare_file(scenario, "old/Cinderlock.so", "Cinderlock.so");
//   c.error           the build that could not be loaded, in words (nothing compared)
//   c.frames          frames the scenario ran with the build before
//   c.first           the first difference, or none: the same behaviour
//   c.faults          each build that broke the host's contract, and how
//
// Frames are numbered as the trace numbers them (its "frame": frames run less one);
// the load belongs to frame 0, the unload to the frame after the last one run (or to
// the frame whose fault stopped the run). Calls are written as the viewer's calls
// panel writes them, and numbered as it numbers them, from 1.
//
// Both builds run in this process, one after the other: the host serves one plug-in
// at a time per process (sim/host/host.h).
#pragma once

#include "scenario/scenario.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace compare {

struct Difference {
    std::uint64_t frame = 0;
    std::uint64_t call = 0;        // from 1
    nlohmann::ordered_json before; // null where that build made no such call
    nlohmann::ordered_json after;
};

struct FileComparison {
    std::string error;
    std::uint64_t frames = 0;
    std::optional<Difference> first;
    std::vector<std::string> faults; // "BEFORE broke the host's contract at frame F: why"
};

// stub_unknown: natives the simulated game lacks answer 0 in both builds, as with
// `run --stub-unknown`.
FileComparison compare_file(const sim::Scenario& scenario, const std::string& before,
                            const std::string& after, bool stub_unknown = false);

} // namespace compare
