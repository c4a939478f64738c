// viewer_json.cpp: the world as the page sees it: its entities as the summary
// describes them, with the screen and the frame's place in the run.
#include "serve/viewer_json.h"

#include "report/screen.h"
#include "report/world_json.h"

#include <algorithm>

namespace serve {

using nlohmann::json;

//-----------------------------------------------------------------------------
// Frame
//-----------------------------------------------------------------------------

namespace {

json screen_json(const sim::World& world) {
    const int w = world.settings.width, h = world.settings.height;
    json texts = json::array();
    for (const sim::DrawItem& item : world.last_draw_list)
        if (item.kind == sim::DrawItem::Text) texts.push_back(item.text.text);
    return {{"width", w},
            {"height", h},
            {"shapes", sim::shapes_to_json(sim::layout_screen(world.last_draw_list, w, h))},
            {"texts", std::move(texts)}};
}

} // namespace

json frame_json(sim::Simulation& sim) {
    sim::World& world = sim.world();
    json out = sim::world_json(world);
    out["frame"] = sim.frames_run();
    out["tick"] = world.tick;
    out["elapsed"] = sim.clock().elapsed();
    out["over"] = sim.over();
    out["fault"] = sim.fault();
    out["screen"] = screen_json(world);
    out["stubbed"] = sim::stubbed_json(world);
    return out;
}

//-----------------------------------------------------------------------------
// Log
//-----------------------------------------------------------------------------

LogLine log_line(std::uint32_t tick, const std::string& kind, const std::string& text) {
    return {tick, json{{"tick", tick}, {"kind", kind}, {"text", text}}.dump()};
}

void collect_log(const sim::World& world, LogCursor& cursor, std::vector<LogLine>& out) {
    const std::size_t first = out.size();
    for (; cursor.notes < world.log.size(); ++cursor.notes) {
        const sim::LogEntry& e = world.log[cursor.notes];
        out.push_back(log_line(e.tick, "world", e.what));
    }
    for (; cursor.sounds < world.sounds.size(); ++cursor.sounds) {
        const sim::Sound& s = world.sounds[cursor.sounds];
        out.push_back(log_line(s.tick, "sound", s.name + " (" + s.set + ")"));
    }
    // A run that is already listed only grows; a new run is a text newly shown:
    // centred, a status message; else a menu row.
    for (; cursor.texts < world.text_runs.size(); ++cursor.texts) {
        const sim::TextRun& r = world.text_runs[cursor.texts];
        out.push_back(log_line(r.first_tick, r.centred ? "message" : "text", r.text));
    }
    // Ticks wrap: order by signed difference, right for entries close in time.
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                     [](const LogLine& a, const LogLine& b) {
                         return static_cast<std::int32_t>(a.tick - b.tick) < 0;
                     });
}

} // namespace serve
