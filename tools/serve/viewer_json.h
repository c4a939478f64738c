// viewer_json.h: what the page is sent, made from the world.
//
//   frame_json(sim)            one frame: screen shapes and drawn texts, the player,
//                              characters, vehicles, fires and blips (world_json.h),
//                              and the natives stubbed so far
//   LogCursor / collect_log    the world's notes, sounds and texts shown since the
//                              last call, as log lines with their ticks
//   log_line(tick, kind, text) one line of the page's log, as JSON text
#pragma once

#include "simulation.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace serve {

nlohmann::json frame_json(sim::Simulation& sim);

// How far into each of the world's append-only lists the log has read.
struct LogCursor {
    std::size_t notes = 0, sounds = 0, texts = 0;
};

struct LogLine {
    std::uint32_t tick = 0;
    std::string json; // {"tick":T,"kind":K,"text":S}
};

LogLine log_line(std::uint32_t tick, const std::string& kind, const std::string& text);

// Appends the lines for what the world added since the cursor, in tick order.
void collect_log(const sim::World& world, LogCursor& cursor, std::vector<LogLine>& out);

} // namespace serve
