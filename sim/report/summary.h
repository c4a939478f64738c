// summary.h: the final world of a run as JSON (the --summary document).
//
//   { "format", "frames", "start_tick", "end_tick", "player" {...}, "characters", "peds",
//     "vehicles", "fires", "blips", "texts", "sounds", "natives" {"calls",
//     "calls_on_missing_entities", "calls_ignored"}, "stubbed" }
//
// The player, characters, vehicles, fires and blips are written as world_json.h
// describes them, as the viewer shows them. "peds" is the same list as
// "characters", kept for readers of older summaries. "calls_ignored": calls the
// game refuses (no such weapon, no such sound); "sounds" lists only the sounds that
// played. "stubbed": the natives unknown to the simulated game that were answered
// with 0 (run --stub-unknown), [] when none. "format": the document's form, 2 since
// every "weapons" became a list and the player's "vehicle" an object; 1.0.0's
// summary has no "format".
#pragma once

#include "world/world.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>

namespace sim {

// What the summary needs of the run besides its world.
struct RunInfo {
    std::uint64_t frames = 0;
    std::uint32_t start_tick = 0;
    std::uint32_t end_tick = 0;
};

// The summary's form, written as "format"; raised whenever a key changes its meaning.
inline constexpr int summary_format = 2;

nlohmann::json summary_json(const World& world, const RunInfo& run);

// Indented JSON and a newline; text that is not UTF-8 is written with replacement characters.
void write_json(std::ostream& out, const nlohmann::json& doc);

} // namespace sim
