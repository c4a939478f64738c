// viewer_json.cpp: the world as the page sees it.
#include "serve/viewer_json.h"

#include "report/screen.h"

#include <algorithm>

namespace serve {

using nlohmann::json;

//-----------------------------------------------------------------------------
// Entities
//-----------------------------------------------------------------------------

namespace {

json vec(const sim::Vec3& v) {
    return json::array({v.x, v.y, v.z});
}

json weapons_json(const sim::World& world, const sim::Character& c) {
    json out = json::array();
    for (const auto& [hash, ammo] : c.weapons)
        out.push_back({{"name", world.weapon_name(hash)}, {"ammo", ammo}});
    return out;
}

json player_json(sim::World& world) {
    const sim::Player& p = world.player;
    json out = {{"handle", p.character},   {"wanted_level", p.wanted_level},
                {"dead", p.dead},          {"arrested", p.arrested},
                {"vehicle", nullptr},      {"model", nullptr},
                {"position", nullptr},     {"heading", nullptr},
                {"weapons", json::array()}};
    if (const sim::Character* c = world.character(p.character)) {
        out["model"] = world.model_name(c->model);
        out["position"] = vec(c->position);
        out["heading"] = c->heading;
        out["weapons"] = weapons_json(world, *c);
    }
    if (const sim::Vehicle* v = world.vehicle(p.vehicle))
        out["vehicle"] = {{"handle", v->handle}, {"model", world.model_name(v->model)}};
    json partners = json::array();
    for (int handle : world.group_members)
        if (const sim::Character* c = world.character(handle))
            partners.push_back({{"handle", handle}, {"model", world.model_name(c->model)}});
    out["partners"] = std::move(partners);
    return out;
}

json characters_json(sim::World& world) {
    json out = json::array();
    for (const auto& [handle, c] : world.characters) {
        if (handle == world.player.character) continue;
        const bool partner = std::find(world.group_members.begin(), world.group_members.end(),
                                       handle) != world.group_members.end();
        out.push_back({{"handle", handle},
                       {"model", world.model_name(c.model)},
                       {"position", vec(c.position)},
                       {"heading", c.heading},
                       {"partner", partner},
                       {"kept_in_group", c.never_leaves_group},
                       {"combat_ability", c.combat_ability ? json(*c.combat_ability) : json()},
                       {"weapons", weapons_json(world, c)}});
    }
    return out;
}

// The corners of the vehicle's box on the ground, [x, y] each; empty without a box.
json footprint_json(const sim::World& world, const sim::Vehicle& v) {
    json out = json::array();
    for (const sim::Vec3& p : world.footprint(v)) out.push_back(json::array({p.x, p.y}));
    return out;
}

json vehicles_json(const sim::World& world) {
    json out = json::array();
    for (const auto& [handle, v] : world.vehicles)
        out.push_back({{"handle", handle},
                       {"model", world.model_name(v.model)},
                       {"position", vec(v.position)},
                       {"heading", v.heading},
                       {"exploded", v.exploded},
                       {"released", v.released},
                       {"occupied", handle == world.player.vehicle},
                       {"overlaps_player", v.overlaps_player},
                       {"footprint", footprint_json(world, v)}});
    return out;
}

json fires_json(const sim::World& world) {
    json out = json::array();
    for (const sim::Fire& f : world.fires)
        out.push_back({{"handle", f.handle},
                       {"position", vec(f.position)},
                       {"children", f.children},
                       {"gas", f.gas}});
    return out;
}

json blips_json(const sim::World& world) {
    json out = json::array();
    for (const sim::Blip& b : world.blips)
        out.push_back({{"handle", b.handle},
                       {"position", vec(b.position)},
                       {"route", b.route},
                       {"colour", b.colour ? json(*b.colour) : json()}});
    return out;
}

//-----------------------------------------------------------------------------
// Screen
//-----------------------------------------------------------------------------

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
    json out = {{"frame", sim.frames_run()},
                {"tick", world.tick},
                {"elapsed", sim.clock().elapsed()},
                {"over", sim.over()},
                {"fault", sim.fault()},
                {"screen", screen_json(world)},
                {"player", player_json(world)},
                {"characters", characters_json(world)},
                {"vehicles", vehicles_json(world)},
                {"fires", fires_json(world)},
                {"blips", blips_json(world)}};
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
