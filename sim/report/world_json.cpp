// world_json.cpp: the world's entities as JSON.
#include "report/world_json.h"

#include "report/format.h"

#include <algorithm>

namespace sim {

namespace {

using nlohmann::json;

//-----------------------------------------------------------------------------
// Values
//-----------------------------------------------------------------------------

json position(const Vec3& v) {
    // JSON numbers are held as doubles, and a float widened as it stands shows its rounding: 0.1f
    // would print as 0.10000000149011612. tidy_double is applied to each part for that reason.
    return json::array({tidy_double(v.x), tidy_double(v.y), tidy_double(v.z)});
}

json optional_int(const std::optional<int>& v) {
    // Both branches are spelled as json because the conditional operator needs one common type.
    // Null keeps a value that was not set apart from a real 0.
    return v ? json(*v) : json(nullptr);
}

json colour(const std::optional<Rgb>& c) {
    // The null pointer converts to a JSON null, so black, [0, 0, 0], differs from no colour.
    if (!c) return nullptr;
    return json::array({c->r, c->g, c->b});
}

json weapons(const World& world, const Character& c) {
    json out = json::array();
    for (const auto& [hash, ammo] : c.weapons)
        out.push_back({{"name", world.weapon_name(hash)}, {"ammo", ammo}});
    return out;
}

json components(const Character& c) {
    json out = json::array();
    // A pair of numbers by position: the drawable first, then the texture.
    for (const Component& k : c.components) out.push_back(json::array({k.drawable, k.texture}));
    return out;
}

// The corners of the vehicle's box on the ground, [x, y] each; empty without a box.
json footprint(const World& world, const Vehicle& v) {
    json out = json::array();
    for (const Vec3& p : world.footprint(v))
        out.push_back(json::array({tidy_double(p.x), tidy_double(p.y)}));
    return out;
}

// Looks a handle up without inserting it. The pointer leads into the map, so it holds only while
// that entry stays there; null means the handle is unknown, which lets callers search and test in
// one condition.
template <class Map>
const typename Map::mapped_type* find(const Map& map, int handle) {
    const auto it = map.find(handle);
    return it == map.end() ? nullptr : &it->second;
}

// Membership is decided by the world's list alone, not by the character's own group field. It is a
// linear search, run once per character written.
bool in_group(const World& world, int handle) {
    return std::find(world.group_members.begin(), world.group_members.end(), handle) !=
           world.group_members.end();
}

//-----------------------------------------------------------------------------
// Entities
//-----------------------------------------------------------------------------

json player(const World& world) {
    const Player& p = world.player;
    // The keys are set here with their empty values, so the object has the same shape even when
    // the player's handle has no character; the lookups below then overwrite what they can.
    json out = {
        {"handle", p.character},
        {"model", nullptr},
        {"position", nullptr},
        {"heading", nullptr},
        {"wanted_level", p.wanted_level},
        {"dead", p.dead},
        {"arrested", p.arrested},
        {"vehicle", nullptr},
        {"weapons", json::array()},
        {"components", json::array()},
        {"group", p.group},
        {"group_members", world.group_members},
    };
    if (const Character* c = find(world.characters, p.character)) {
        out["model"] = world.model_name(c->model);
        out["position"] = position(c->position);
        out["heading"] = tidy_double(c->heading);
        out["weapons"] = weapons(world, *c);
        out["components"] = components(*c);
    }
    // A handle that is not in the map leaves "vehicle" null, just as being on foot does.
    if (const Vehicle* v = find(world.vehicles, p.vehicle))
        out["vehicle"] = {{"handle", v->handle}, {"model", world.model_name(v->model)}};
    json partners = json::array();
    // A member whose character is gone is left out here but stays in "group_members". With members
    // 5 and 9 and only 5 in the map, "partners" has one entry and "group_members" two.
    for (int handle : world.group_members)
        if (const Character* c = find(world.characters, handle))
            partners.push_back({{"handle", handle}, {"model", world.model_name(c->model)}});
    out["partners"] = std::move(partners);
    return out;
}

json characters(const World& world) {
    json out = json::array();
    for (const auto& [handle, c] : world.characters) {
        if (handle == world.player.character) continue;
        // "group" is the character's own field while "partner" comes from the world's member list,
        // so the two are separate facts.
        out.push_back({
            {"handle", handle},
            {"model", world.model_name(c.model)},
            {"position", position(c.position)},
            {"heading", tidy_double(c.heading)},
            {"ped_type", c.ped_type},
            {"weapons", weapons(world, c)},
            {"components", components(c)},
            {"group", c.group},
            {"partner", in_group(world, handle)},
            {"never_leaves_group", c.never_leaves_group},
            {"kept_in_group", c.never_leaves_group},
            {"can_switch_weapons", c.can_switch_weapons},
            {"combat_ability", optional_int(c.combat_ability)},
        });
    }
    return out;
}

json vehicles(const World& world) {
    json out = json::array();
    // "explosion" is null until the vehicle has exploded, whatever its two flags hold. "occupied"
    // compares handles with the player's vehicle only, so other occupants do not count.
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
            {"occupied", handle == world.player.vehicle},
            {"overlaps_player", v.overlaps_player},
            {"footprint", footprint(world, v)},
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

} // namespace

nlohmann::json stubbed_json(const World& world) {
    json out = json::array();
    // The hash is written as text because a 64-bit number can pass 2^53, beyond which readers that
    // keep numbers as doubles lose digits.
    for (const auto& [hash, calls] : world.stubbed_calls)
        out.push_back({{"native", hex64(hash)}, {"calls", calls}});
    return out;
}

nlohmann::json world_json(const World& world) {
    // Each inner pair begins with a string, which is what makes the outer braces an object instead
    // of an array of arrays.
    return {{"player", player(world)},
            {"characters", characters(world)},
            {"vehicles", vehicles(world)},
            {"fires", fires(world)},
            {"blips", blips(world)}};
}

} // namespace sim
