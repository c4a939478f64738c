// world_json.h: the world's entities as JSON, one description for every reader (the
// run's summary and the live viewer's state).
//
//   world_json(world)    {"player", "characters", "vehicles", "fires", "blips"}
//   stubbed_json(world)  [{"native": "0x%016X", "calls": N}]: natives unknown to the
//                        simulated game, answered 0 (World::stubbed_calls), by hash
//
// player       handle, model, position, heading, wanted_level, dead, arrested,
//              vehicle ({"handle", "model"} or null), weapons, components, group,
//              group_members (handles), partners ([{"handle", "model"}])
// characters   every character but the player's: handle, model, position, heading,
//              ped_type, weapons, components, group, partner, never_leaves_group,
//              kept_in_group (the same), can_switch_weapons, combat_ability
// vehicles     handle, model, position, heading, on_ground, exploded, explosion
//              ({"audible", "invisible"} or null), released, primary_colour,
//              secondary_colour, occupied, overlaps_player, footprint ([x, y] corners)
// fires        handle, position, children, gas
// blips        handle, position, route, colour
//
// Weapons are [{"name", "ammo"}] in the order given. Models and weapons are named
// where the catalogue knows the hash, else "0x%08X". Positions are [x, y, z] and
// every float is written as the shortest decimal that names it; colours are
// [r, g, b] or null; settings nobody made are null.
#pragma once

#include "world/world.h"

#include <nlohmann/json.hpp>

namespace sim {

nlohmann::json world_json(const World& world);
nlohmann::json stubbed_json(const World& world);

} // namespace sim
