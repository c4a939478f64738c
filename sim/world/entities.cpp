// entities.cpp: creating characters, vehicles, fires and blips, the player's
// model change, and points in an entity's own frame.
#include "world/world.h"

#include "world/trig.h"

#include <algorithm>

namespace sim {

//-----------------------------------------------------------------------------
// Creation
//-----------------------------------------------------------------------------

// Entities made here need no loaded model: the player's start, and scenario events.
// Their callers write the log line.
int World::add_character(std::uint32_t model, Vec3 position, float heading, int ped_type) {
    // Fields not set below keep their Character defaults.
    Character c;
    c.handle = new_handle();
    c.model = model;
    c.position = position;
    c.heading = heading;
    c.ped_type = ped_type;
    characters[c.handle] = c;
    ModelState& st = model_state(model);
    // Counts the entities that use the model; remove_character takes the same count back, so the
    // two must stay in step.
    ++st.users;
    if (model_in_data(model)) st.loaded = true; // a model in use is in memory
    return c.handle;
}

// Does for a vehicle what add_character does for a character: it stores the vehicle under a new
// handle, counts a user of the model and marks a model found in the data as loaded.
int World::add_vehicle(std::uint32_t model, Vec3 position, float heading) {
    Vehicle v;
    v.handle = new_handle();
    v.model = model;
    v.position = position;
    v.heading = heading;
    vehicles[v.handle] = v;
    ModelState& st = model_state(model);
    ++st.users;
    if (model_in_data(model)) st.loaded = true;
    return v.handle;
}

// An unknown handle is ignored, so set_player_model can call this even when the player had no
// character.
void World::remove_character(int handle) {
    auto it = characters.find(handle);
    if (it == characters.end()) return;
    // The model is read through the iterator, so the count must drop before the erase makes the
    // iterator invalid.
    --model_state(it->second.model).users;
    characters.erase(it);
    // The handle also leaves the group list, which would otherwise keep naming a character that is
    // gone.
    group_members.erase(std::remove(group_members.begin(), group_members.end(), handle),
                        group_members.end());
}

// Unlike add_character, this demands a known character model that is already loaded. On failure it
// writes the reason to the log and returns 0 without creating anything.
int World::create_character(std::uint32_t model, Vec3 position, float heading, int ped_type) {
    const ModelInfo* info = model_info(model);
    if (!info || info->kind != ModelKind::Character || !model_loaded(model)) {
        // Only a known model of the wrong kind is logged as such; a hash missing from the
        // catalogue falls under "model not loaded".
        note("could not create a character of model " + model_name(model) +
             (info && info->kind != ModelKind::Character ? ": not a character model"
                                                         : ": model not loaded"));
        return 0;
    }
    const int handle = add_character(model, position, heading, ped_type);
    note("created character " + std::to_string(handle) + " " + info->name + " at " +
         format_position(position));
    return handle;
}

int World::create_vehicle(std::uint32_t model, Vec3 position, float heading) {
    const ModelInfo* info = model_info(model);
    if (!info || info->kind != ModelKind::Vehicle || !model_loaded(model)) {
        note("could not create a vehicle of model " + model_name(model) +
             (info && info->kind != ModelKind::Vehicle ? ": not a vehicle model"
                                                       : ": model not loaded"));
        return 0;
    }
    const int handle = add_vehicle(model, position, heading);
    Vehicle& v = vehicles[handle];
    const Character* player_body = player_character();
    // Worked out once the vehicle has its position, heading and model, which covers() needs.
    // Without a player character the flag is false.
    v.overlaps_player = player_body && covers(v, player_body->position);
    note("created vehicle " + std::to_string(handle) + " " + info->name + " at " +
         format_position(position) + (v.overlaps_player ? ", covers the player" : ""));
    return handle;
}

int World::create_fire(Vec3 position, int children, bool gas) {
    Fire f;
    f.handle = new_handle();
    f.position = position;
    f.children = children;
    f.gas = gas;
    fires.push_back(f);
    note("started fire " + std::to_string(f.handle) + " at " + format_position(position));
    return f.handle;
}

int World::create_blip(Vec3 position) {
    Blip b;
    b.handle = new_handle();
    b.position = position;
    blips.push_back(b);
    note("added blip " + std::to_string(b.handle) + " at " + format_position(position));
    return b.handle;
}

// The player gets a new character: same place, heading and group, default
// clothing, no weapons; dead, arrested and the seat in a vehicle stay as they were.
bool World::set_player_model(std::uint32_t model) {
    // A refused model leaves the player's present character untouched, because every check comes
    // before the first change.
    const ModelInfo* info = model_info(model);
    if (!info || info->kind != ModelKind::Character || !model_loaded(model)) {
        note("player model not changed to " + model_name(model) +
             (info && info->kind != ModelKind::Character ? ": not a character model"
                                                         : ": model not loaded"));
        return false;
    }
    const Character* old = player_character();
    // Without a present character, the new one starts at the position and heading from the
    // settings.
    const Vec3 at = old ? old->position : settings.player_position;
    const float heading = old ? old->heading : settings.player_heading;
    const int ped_type = old ? old->ped_type : 0;
    const int old_handle = player.character;
    // The new character is added before the old one is removed. If both have the same model, its
    // user count goes from 1 to 2 and back to 1, never through 0. The values needed from the old
    // character are copied above, since its pointer is not valid after the removal.
    const int handle = add_character(model, at, heading, ped_type);
    character(handle)->group = player.group;
    remove_character(old_handle);
    player.character = handle;
    note("player model " + info->name + ": character " + std::to_string(handle) + " replaces " +
         std::to_string(old_handle));
    return true;
}

//-----------------------------------------------------------------------------
// Own frame
//-----------------------------------------------------------------------------

std::vector<Vec3> World::footprint(const Vehicle& v) const {
    // A model that is unknown or has no box gives an empty list, so callers must not count on four
    // corners.
    const ModelInfo* info = model_info(v.model);
    if (!info || !info->box) return {};
    const Box& b = *info->box;
    std::vector<Vec3> corners;
    // The corners go round the rectangle, so neighbours in the list share an edge and the last
    // joins the first.
    for (const auto& [x, y] : {std::pair{b.min.x, b.min.y}, std::pair{b.max.x, b.min.y},
                               std::pair{b.max.x, b.max.y}, std::pair{b.min.x, b.max.y}}) {
        // The corner is turned about the vehicle's origin first and moved to its position
        // afterwards; the other order would swing it round the world's origin.
        const Turned t = turn_by_heading(x, y, v.heading);
        corners.push_back({static_cast<float>(v.position.x + t.x),
                           static_cast<float>(v.position.y + t.y), v.position.z});
    }
    return corners;
}

// On the ground: the point, turned into the vehicle's own frame, lies within its box.
bool World::covers(const Vehicle& v, Vec3 point) const {
    const ModelInfo* info = model_info(v.model);
    if (!info || !info->box) return false;
    // The negative heading undoes the vehicle's turn. With heading 0, a vehicle at (10, 5) and a
    // point at (11, 7), the point becomes (1, 2), which a box from (-1, -3) to (1, 3) covers, as
    // the edges count as inside.
    const Turned t = turn_by_heading(static_cast<double>(point.x) - v.position.x,
                                     static_cast<double>(point.y) - v.position.y, -v.heading);
    const Box& b = *info->box;
    return t.x >= b.min.x && t.x <= b.max.x && t.y >= b.min.y && t.y <= b.max.y;
}

Vec3 World::offset_in_world(int handle, Vec3 offset) const {
    Vec3 position;
    float heading = 0;
    // The handle is looked for among characters first, then vehicles; any other handle gives a
    // default Vec3, with nothing logged.
    if (auto c = characters.find(handle); c != characters.end()) {
        position = c->second.position;
        heading = c->second.heading;
    } else if (auto v = vehicles.find(handle); v != vehicles.end()) {
        position = v->second.position;
        heading = v->second.heading;
    } else {
        return {};
    }
    // Heading turns only x and y; the height offset is added to z as it is.
    const Turned turned = turn_by_heading(offset.x, offset.y, heading);
    Vec3 out;
    out.x = static_cast<float>(position.x + turned.x);
    out.y = static_cast<float>(position.y + turned.y);
    out.z = static_cast<float>(static_cast<double>(position.z) + offset.z);
    return out;
}

} // namespace sim
