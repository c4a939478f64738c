// natives_characters.cpp: clothing, weapons, groups and the vehicle a character
// sits in.
#include "world/natives_handlers.h"

#include "world/hex.h"

namespace sim::handlers {

//-----------------------------------------------------------------------------
// Clothing
//-----------------------------------------------------------------------------

void default_clothing(World& w, const NativeArgs& a, NativeResult&) {
    if (Character* c = character_or_count(w, a.i(0))) c->components = {};
}

// For a missing character the result is not set, so a fresh one reads as false, the same answer as
// for clothing that is not valid.
void clothing_valid(World& w, const NativeArgs& a, NativeResult& r) {
    if (const Character* c = character_or_count(w, a.i(0)))
        r.set_bool(w.component_valid(c->model, a.i(1), a.i(2), a.i(3)));
}

// The game ignores an invalid variation; the log says so, since a careful
// script asks first.
void set_clothing(World& w, const NativeArgs& a, NativeResult&) {
    // The three clothing numbers are judged against the character's model, so the character has to
    // be found before anything can be checked.
    Character* c = character_or_count(w, a.i(0));
    if (!c) return;
    const int component = a.i(1), drawable = a.i(2), texture = a.i(3);
    if (!w.component_valid(c->model, component, drawable, texture)) {
        w.note("ignored clothing (" + std::to_string(component) + ", " + std::to_string(drawable) +
               ", " + std::to_string(texture) + ") not valid for character " +
               std::to_string(c->handle));
        return;
    }
    // The cast would turn a negative component into a huge index, so this line depends on the
    // validity check above and must stay behind it.
    c->components[static_cast<std::size_t>(component)] = Component{drawable, texture};
}

//-----------------------------------------------------------------------------
// Weapons
//-----------------------------------------------------------------------------

namespace {
// The rounds a character holds: the sum, kept within 0 and the weapon's maximum.
int add_ammunition(const WeaponInfo& weapon, int have, int more) {
    // Summed in 64 bits because two ints can overflow. With a maximum of 250, 200 held and 100
    // more give 300, kept as 250; 10 held and -50 more give -40, kept as 0.
    const long long sum = static_cast<long long>(have) + more;
    return sum < 0 ? 0 : sum > weapon.max_ammo ? weapon.max_ammo : static_cast<int>(sum);
}

// A weapon given again adds its ammunition, up to what its ammo type holds; a weapon
// without ammunition holds none; a hash the game has no weapon for gives nothing.
void give(World& w, int handle, std::uint32_t weapon, int ammunition) {
    // The character is looked up before the weapon, so a call wrong in both is counted once, as a
    // missing entity, and not also as an ignored call.
    Character* c = character_or_count(w, handle);
    if (!c) return;
    const WeaponInfo* info = w.weapon_info(weapon);
    if (!info) {
        ++w.calls_ignored;
        std::string what = "no such weapon ";
        what += hex32(weapon);
        what += ": nothing given to character ";
        what += std::to_string(handle);
        w.note(std::move(what));
        return;
    }
    // Points at the ammunition inside the character's weapon list. Adding to the list can move its
    // entries, so the list must not grow between setting this pointer and its last use in the note
    // below.
    int* held = nullptr;
    for (auto& [hash, ammo] : c->weapons)
        if (hash == weapon) held = &ammo;
    // A new weapon starts at 0 rounds, so the same sum and limits apply to a first gift and to a
    // repeated one.
    if (!held) held = &c->weapons.emplace_back(weapon, 0).second;
    *held = add_ammunition(*info, *held, ammunition);
    std::string what = "gave ";
    what += info->name;
    what += " with ";
    // The note shows the amount asked for and, after it, the total held. The two need not add up
    // when the limit cut the sum.
    what += std::to_string(ammunition);
    what += " ammunition to character ";
    what += std::to_string(handle);
    what += ", holds ";
    what += std::to_string(*held);
    w.note(std::move(what));
}
} // namespace

void give_weapon_with_ammo(World& w, const NativeArgs& a, NativeResult&) {
    // The boolean in slot 3 is not read.
    give(w, a.i(0), a.u(1), a.i(2));
}

void give_weapon(World& w, const NativeArgs& a, NativeResult&) {
    // Slots 3 and 4, both booleans, are not read, so this has the same effect as
    // give_weapon_with_ammo.
    give(w, a.i(0), a.u(1), a.i(2));
}

//-----------------------------------------------------------------------------
// Groups
//-----------------------------------------------------------------------------

void group_of_character(World& w, const NativeArgs& a, NativeResult& r) {
    if (const Character* c = character_or_count(w, a.i(0))) r.set_int(c->group);
}

void may_switch_weapons(World& w, const NativeArgs& a, NativeResult&) {
    // Any nonzero value in the low 32 bits counts as true, not only 1.
    if (Character* c = character_or_count(w, a.i(0))) c->can_switch_weapons = a.u(1) != 0;
}

void keep_in_group(World& w, const NativeArgs& a, NativeResult&) {
    if (Character* c = character_or_count(w, a.i(0))) c->never_leaves_group = a.u(1) != 0;
}

void combat_ability(World& w, const NativeArgs& a, NativeResult&) {
    Character* c = character_or_count(w, a.i(0));
    if (!c) return;
    c->combat_ability = a.i(1);
    w.note("character " + std::to_string(c->handle) + " combat ability " + std::to_string(a.i(1)));
}

void join_group(World& w, const NativeArgs& a, NativeResult&) {
    Character* c = character_or_count(w, a.i(0));
    if (!c) return;
    const int group = a.i(1);
    // Besides saving work, this keeps a character that joins the player's group twice from being
    // listed twice in group_members.
    if (c->group == group) return;
    // Has to run while c->group still holds the old group. After the assignment below, a character
    // leaving the player's group would stay on the list.
    if (c->group == w.player.group) std::erase(w.group_members, c->handle);
    c->group = group;
    // group_members holds the player's companions, so the player's own handle is not added. Other
    // groups have no list; for them only the character's group number changes.
    if (group == w.player.group && c->handle != w.player.character)
        w.group_members.push_back(c->handle);
    w.note("character " + std::to_string(c->handle) + " joined group " + std::to_string(group));
}

//-----------------------------------------------------------------------------
// Vehicles of characters: only the player sits in one
//-----------------------------------------------------------------------------

void sits_in_any_vehicle(World& w, const NativeArgs& a, NativeResult& r) {
    const int handle = a.i(0);
    if (!character_or_count(w, handle)) return;
    // The vehicle is looked up rather than its handle compared with 0, so a handle left from a
    // vehicle that is gone answers false.
    r.set_bool(handle == w.player.character && w.vehicle(w.player.vehicle) != nullptr);
}

void vehicle_in_use(World& w, const NativeArgs& a, NativeResult& r) {
    const int handle = a.i(0);
    if (!character_or_count(w, handle)) return;
    // For other characters, or a player on foot, the result is not set and a fresh one reads as
    // handle 0.
    if (handle == w.player.character && w.vehicle(w.player.vehicle)) r.set_int(w.player.vehicle);
}

} // namespace sim::handlers
