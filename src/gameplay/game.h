// game.h: the game's natives that several game-play parts share, one small
// function each. Handles and the player index are 32-bit integers, models hashes.
//
//   Player:    player_index, player_character, player_being_arrested,
//              set_player_model, clear_wanted_level
//   Entities:  entity_exists, entity_dead, entity_model, offset_in_world,
//              set_default_components, give_weapon
//   Models:    hash_name, model_in_data, model_valid, model_is_vehicle,
//              request_model, model_loaded, release_model
#pragma once

#include "shell/native.h"

#include <cstdint>

//-----------------------------------------------------------------------------
// Player
//-----------------------------------------------------------------------------

std::int32_t player_index();
std::int32_t player_character();
bool player_being_arrested(std::int32_t player);
void set_player_model(std::int32_t player, Hash model);
void clear_wanted_level(std::int32_t player);

//-----------------------------------------------------------------------------
// Entities
//-----------------------------------------------------------------------------

bool entity_exists(std::int32_t entity);
bool entity_dead(std::int32_t entity);
Hash entity_model(std::int32_t entity);
// The world point at (x to the side, y ahead, z up) in the entity's own frame.
Vector3 offset_in_world(std::int32_t entity, float x, float y, float z);
void set_default_components(std::int32_t character);
// Gives a weapon with that much ammunition, not equipped, not in hand.
void give_weapon(std::int32_t character, Hash weapon, std::int32_t ammunition);

//-----------------------------------------------------------------------------
// Models and names
//-----------------------------------------------------------------------------

Hash hash_name(const char* name);
bool model_in_data(Hash model);
bool model_valid(Hash model);
bool model_is_vehicle(Hash model);
void request_model(Hash model);
bool model_loaded(Hash model);
void release_model(Hash model);
