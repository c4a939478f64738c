// summary.cpp: the summary document.
#include "report/summary.h"

#include "report/format.h"
#include "simulation.h"

namespace sim {

namespace {

using nlohmann::json;

json position(const Vec3& v) {
    return json::array({tidy_double(v.x), tidy_double(v.y), tidy_double(v.z)});
}

json optional_int(const std::optional<int>& v) {
    return v ? json(*v) : json(nullptr);
}

json colour(const std::optional<Rgb>& c) {
    if (!c) return nullptr;
    return json::array({c->r, c->g, c->b});
}

json weapons(const World& world, const Character& c) {
    json out = json::object();
    for (const auto& [hash, ammo] : c.weapons) out[world.weapon_name(hash)] = ammo;
    return out;
}

json components(const Character& c) {
    json out = json::array();
    for (const Component& k : c.components) out.push_back(json::array({k.drawable, k.texture}));
    return out;
}

json player(const World& world) {
    const Player& p = world.player;
    const auto it = world.characters.find(p.character);
    json out = {
        {"handle", p.character},
        {"wanted_level", p.wanted_level},
        {"dead", p.dead},
        {"arrested", p.arrested},
        {"vehicle", p.vehicle != 0 ? json(p.vehicle) : json(nullptr)},
        {"group", p.group},
        {"group_members", world.group_members},
    };
    if (it == world.characters.end()) {
        out["model"] = nullptr;
        out["position"] = nullptr;
        out["heading"] = nullptr;
        out["weapons"] = json::object();
        out["components"] = json::array();
        return out;
    }
    const Character& c = it->second;
    out["model"] = world.model_name(c.model);
    out["position"] = position(c.position);
    out["heading"] = tidy_double(c.heading);
    out["weapons"] = weapons(world, c);
    out["components"] = components(c);
    return out;
}

json peds(const World& world) {
    json out = json::array();
    for (const auto& [handle, c] : world.characters) {
        if (handle == world.player.character) continue;
        out.push_back({
            {"handle", handle},
            {"model", world.model_name(c.model)},
            {"position", position(c.position)},
            {"heading", tidy_double(c.heading)},
            {"ped_type", c.ped_type},
            {"weapons", weapons(world, c)},
            {"components", components(c)},
            {"group", c.group},
            {"never_leaves_group", c.never_leaves_group},
            {"can_switch_weapons", c.can_switch_weapons},
            {"combat_ability", optional_int(c.combat_ability)},
        });
    }
    return out;
}

json vehicles(const World& world) {
    json out = json::array();
    for (const auto& [handle, v] : world.vehicles)
        out.push_back({
            {"handle", handle},
            {"model", world.model_name(v.model)},
            {"position", position(v.position)},
            {"heading", tidy_double(v.heading)},
            {"on_ground", v.on_ground},
            {"exploded", v.exploded},
            {"explosion", v.exploded ? json{{"audible", v.explosion_audible},
                                            {"invisible", v.explosion_invisible}}
                                     : json(nullptr)},
            {"released", v.released},
            {"primary_colour", colour(v.primary_colour)},
            {"secondary_colour", colour(v.secondary_colour)},
            {"overlaps_player", v.overlaps_player},
        });
    return out;
}

json fires(const World& world) {
    json out = json::array();
    for (const Fire& f : world.fires)
        out.push_back({{"handle", f.handle},
                       {"position", position(f.position)},
                       {"children", f.children},
                       {"gas", f.gas}});
    return out;
}

json blips(const World& world) {
    json out = json::array();
    for (const Blip& b : world.blips)
        out.push_back({{"handle", b.handle},
                       {"position", position(b.position)},
                       {"route", b.route},
                       {"colour", optional_int(b.colour)}});
    return out;
}

json texts(const World& world) {
    json out = json::array();
    for (const TextRun& t : world.text_runs)
        out.push_back({{"text", t.text}, {"first_tick", t.first_tick}, {"last_tick", t.last_tick}});
    return out;
}

json sounds(const World& world) {
    json out = json::array();
    for (const Sound& s : world.sounds)
        out.push_back({{"tick", s.tick}, {"name", s.name}, {"set", s.set}});
    return out;
}

} // namespace

RunInfo run_info(Simulation& sim) {
    RunInfo run;
    run.frames = sim.frames_run();
    run.start_tick = sim.clock().start();
    run.end_tick = sim.world().tick;
    return run;
}

nlohmann::json summary_json(const World& world, const RunInfo& run) {
    return {
        {"frames", run.frames},
        {"start_tick", run.start_tick},
        {"end_tick", run.end_tick},
        {"player", player(world)},
        {"peds", peds(world)},
        {"vehicles", vehicles(world)},
        {"fires", fires(world)},
        {"blips", blips(world)},
        {"texts", texts(world)},
        {"sounds", sounds(world)},
        {"natives",
         {{"calls", world.native_calls},
          {"calls_on_missing_entities", world.calls_on_missing_entities},
          {"calls_ignored", world.calls_ignored}}},
    };
}

void write_json(std::ostream& out, const nlohmann::json& doc) {
    out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

} // namespace sim
