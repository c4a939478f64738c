// summary.h: the final world of a run as JSON (the --summary document).
//
//   { "frames", "start_tick", "end_tick", "player" {...}, "peds", "vehicles", "fires",
//     "blips", "texts", "sounds", "natives" {"calls", "calls_on_missing_entities",
//     "calls_ignored"} }
//
// A vehicle's "overlaps_player": the player stood inside its footprint when it was
// created. "calls_ignored": calls the game refuses (no such weapon, no such sound);
// "sounds" lists only the sounds that played.
//
// Models and weapons are given by name where the catalogue knows the hash, else as
// "0x%08X". Positions are [x, y, z]; colours [r, g, b] or null.
#pragma once

#include "world/world.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>

namespace sim {

class Simulation;

struct RunInfo {
    std::uint64_t frames = 0;
    std::uint32_t start_tick = 0;
    std::uint32_t end_tick = 0;
};

RunInfo run_info(Simulation& sim);

nlohmann::json summary_json(const World& world, const RunInfo& run);

// Indented JSON and a newline; text that is not UTF-8 is written with replacement characters.
void write_json(std::ostream& out, const nlohmann::json& doc);

} // namespace sim
