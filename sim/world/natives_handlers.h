// natives_handlers.h: the handlers behind the natives table (natives.cpp), one
// per native, grouped by the file that holds them, and the checks they share.
// Internal to the world: the host and reports go through find_native.
#pragma once

#include "world/natives.h"

namespace sim::handlers {

//-----------------------------------------------------------------------------
// Shared checks: a handle that names nothing is counted and the native does nothing
//-----------------------------------------------------------------------------

Character* character_or_count(World& w, int handle);
// Accepts vehicle handles only: a character's handle finds no vehicle and is counted as missing. A
// handler that takes either kind asks the world itself, as entity_dead does.
Vehicle* vehicle_or_count(World& w, int handle);
Blip* blip_or_count(World& w, int handle);
// Answers only whether the index is valid. The player's state is read from World::player, not
// through a pointer returned here.
bool player_or_count(World& w, int player_index); // the only player is index 0
// Lets handlers build strings from a text slot that may be null. Nothing is copied, so the result
// is valid only as long as the script's own text, and a handler that keeps the text must copy it.
inline const char* text_or_empty(const char* s) {
    return s ? s : "";
}

//-----------------------------------------------------------------------------
// natives_drawing.cpp
//-----------------------------------------------------------------------------

void screen_resolution(World&, const NativeArgs&, NativeResult&);
// Changes World::pending_style, as the other settings do. They add up in any order until a draw or
// a measure puts them all back to their defaults. All handlers share one signature because the
// table stores them as NativeFn.
void text_font(World&, const NativeArgs&, NativeResult&);
void text_scale(World&, const NativeArgs&, NativeResult&);
void text_colour(World&, const NativeArgs&, NativeResult&);
void text_centre(World&, const NativeArgs&, NativeResult&);
void text_drop_shadow(World&, const NativeArgs&, NativeResult&);
void text_outline(World&, const NativeArgs&, NativeResult&);
// Sets the outline flag of the pending style; text_outline leaves that flag alone.
void text_outline_black(World&, const NativeArgs&, NativeResult&);
void text_wrap(World&, const NativeArgs&, NativeResult&);
// Empties the pending string but keeps the pending style, so settings made before this call still
// apply to the text.
void begin_drawn_text(World&, const NativeArgs&, NativeResult&);
void add_literal_string(World&, const NativeArgs&, NativeResult&);
// Records a text only after begin_drawn_text. It clears the string and the settings in either
// case, so a draw without a matching begin also loses the settings made for it.
void draw_text(World&, const NativeArgs&, NativeResult&);
void begin_measured_text(World&, const NativeArgs&, NativeResult&);
// Answers 0 lines unless begin_measured_text came first. The settings are gone afterwards, so a
// script that measures a text and then draws it has to set them again.
void end_measured_text(World&, const NativeArgs&, NativeResult&);
// Works from the scale in slot 0 alone. It reads neither the integer in slot 1 nor the pending
// style, and does not end a pending text.
void line_height(World&, const NativeArgs&, NativeResult&);
// Reads position, size and four colour values from slots 0 to 7. The boolean in slot 8 is not
// read.
void draw_rect(World&, const NativeArgs&, NativeResult&);
// The name is in slot 1 and its set in slot 2, the reverse of the order in which
// World::sound_known takes them. Slots 0 and 3 are not read.
void play_frontend_sound(World&, const NativeArgs&, NativeResult&);

//-----------------------------------------------------------------------------
// natives_player.cpp
//-----------------------------------------------------------------------------

void player_index(World&, const NativeArgs&, NativeResult&);
void player_character(World&, const NativeArgs&, NativeResult&);
void player_being_arrested(World&, const NativeArgs&, NativeResult&);
void set_player_model(World&, const NativeArgs&, NativeResult&);
void clear_wanted_level(World&, const NativeArgs&, NativeResult&);
void set_wanted_level(World&, const NativeArgs&, NativeResult&);

//-----------------------------------------------------------------------------
// natives_entities.cpp: any entity, creation, fires and blips
//-----------------------------------------------------------------------------

void entity_exists(World&, const NativeArgs&, NativeResult&);
// A missing entity is counted here, unlike in entity_exists, so a script that asks about a stale
// handle shows up in the counter.
void entity_dead(World&, const NativeArgs&, NativeResult&);
void entity_model(World&, const NativeArgs&, NativeResult&);
// Slot 0 is the entity and slots 1 to 3 the offset. The answer fills all three result slots.
void offset_in_world(World&, const NativeArgs&, NativeResult&);
void create_character(World&, const NativeArgs&, NativeResult&);
void create_vehicle(World&, const NativeArgs&, NativeResult&);
void start_fire(World&, const NativeArgs&, NativeResult&);
void add_blip(World&, const NativeArgs&, NativeResult&);
void blip_colour(World&, const NativeArgs&, NativeResult&);
void blip_route(World&, const NativeArgs&, NativeResult&);

//-----------------------------------------------------------------------------
// natives_characters.cpp
//-----------------------------------------------------------------------------

void default_clothing(World&, const NativeArgs&, NativeResult&);
void clothing_valid(World&, const NativeArgs&, NativeResult&);
void set_clothing(World&, const NativeArgs&, NativeResult&);
void give_weapon_with_ammo(World&, const NativeArgs&, NativeResult&);
// Shares its work with give_weapon_with_ammo, so a change to the ammunition rules reaches both.
void give_weapon(World&, const NativeArgs&, NativeResult&);
void group_of_character(World&, const NativeArgs&, NativeResult&);
void may_switch_weapons(World&, const NativeArgs&, NativeResult&);
void keep_in_group(World&, const NativeArgs&, NativeResult&);
void combat_ability(World&, const NativeArgs&, NativeResult&);
// The one handler of this group that changes World::group_members. Code that sets a character's
// group directly would leave that list out of step.
void join_group(World&, const NativeArgs&, NativeResult&);
void sits_in_any_vehicle(World&, const NativeArgs&, NativeResult&);
// Only the player can get a handle other than 0 here.
void vehicle_in_use(World&, const NativeArgs&, NativeResult&);

//-----------------------------------------------------------------------------
// natives_vehicles.cpp
//-----------------------------------------------------------------------------

void explode_vehicle(World&, const NativeArgs&, NativeResult&);
void custom_primary_colour(World&, const NativeArgs&, NativeResult&);
void primary_colour_is_custom(World&, const NativeArgs&, NativeResult&);
void custom_secondary_colour(World&, const NativeArgs&, NativeResult&);
// Declared with a boolean result although it acts on the vehicle, so the script gets an answer it
// can test.
void vehicle_on_ground(World&, const NativeArgs&, NativeResult&);
// Declared with argument kind 'r', the only one in the table: the slot is a pointer to the handle,
// to be read through NativeArgs::ref and not through i.
void vehicle_no_longer_needed(World&, const NativeArgs&, NativeResult&);

//-----------------------------------------------------------------------------
// natives_models.cpp
//-----------------------------------------------------------------------------

void hash_of_name(World&, const NativeArgs&, NativeResult&);
// This and the five handlers below are declared with a single argument, the model's hash in slot
// 0, whereas hash_of_name takes a text.
void model_in_data(World&, const NativeArgs&, NativeResult&);
void model_valid(World&, const NativeArgs&, NativeResult&);
void model_is_vehicle(World&, const NativeArgs&, NativeResult&);
void request_model(World&, const NativeArgs&, NativeResult&);
void model_loaded(World&, const NativeArgs&, NativeResult&);
void model_no_longer_needed(World&, const NativeArgs&, NativeResult&);

} // namespace sim::handlers
