// natives_entities.cpp: questions any entity answers, creating characters and
// vehicles, fires and blips.
#include "world/natives_handlers.h"

namespace sim::handlers {

namespace {
// Takes three slots in a row, one float in each: with first = 2 it reads slots 2, 3 and 4.
Vec3 vec(const NativeArgs& a, int first) {
    return Vec3{a.f(first), a.f(first + 1), a.f(first + 2)};
}
} // namespace

//-----------------------------------------------------------------------------
// Any entity
//-----------------------------------------------------------------------------

// Asking whether a handle names something is no failed call: it is not counted.
void entity_exists(World& w, const NativeArgs& a, NativeResult& r) {
    r.set_bool(w.entity_exists(a.i(0)));
}

// Characters die only as the player; a vehicle is dead once exploded.
void entity_dead(World& w, const NativeArgs& a, NativeResult& r) {
    const int handle = a.i(0);
    if (w.character(handle)) {
        // A character other than the player answers false here, whatever has happened to it.
        r.set_bool(handle == w.player.character && w.player.dead);
    } else if (const Vehicle* v = w.vehicle(handle)) {
        r.set_bool(v->exploded);
    } else {
        // The result is left alone, so a missing entity reads as not dead. Only the counter tells
        // it from a living one.
        ++w.calls_on_missing_entities;
    }
}

void entity_model(World& w, const NativeArgs& a, NativeResult& r) {
    const int handle = a.i(0);
    if (const Character* c = w.character(handle)) {
        r.set_uint(c->model);
    } else if (const Vehicle* v = w.vehicle(handle)) {
        r.set_uint(v->model);
    } else {
        ++w.calls_on_missing_entities;
    }
}

void offset_in_world(World& w, const NativeArgs& a, NativeResult& r) {
    const int handle = a.i(0);
    // Checked before the calculation so that a missing entity is counted and leaves the zero
    // vector of a fresh result.
    if (!w.entity_exists(handle)) {
        ++w.calls_on_missing_entities;
        return;
    }
    r.set_vec3(w.offset_in_world(handle, vec(a, 1)));
}

//-----------------------------------------------------------------------------
// Creation
//-----------------------------------------------------------------------------

void create_character(World& w, const NativeArgs& a, NativeResult& r) {
    // The slots come in another order than the world's parameters: slot 0 goes last, the model is
    // in slot 1, the point in slots 2 to 4 and one more float in slot 5. The booleans in slots 6
    // and 7 are not read.
    r.set_int(w.create_character(a.u(1), vec(a, 2), a.f(5), a.i(0)));
}

void create_vehicle(World& w, const NativeArgs& a, NativeResult& r) {
    // Here the model comes first, so the point starts at slot 1, one earlier than for a character.
    // The booleans in slots 5 to 7 are not read.
    r.set_int(w.create_vehicle(a.u(0), vec(a, 1), a.f(4)));
}

void start_fire(World& w, const NativeArgs& a, NativeResult& r) {
    r.set_int(w.create_fire(vec(a, 0), a.i(3), a.u(4) != 0));
}

void add_blip(World& w, const NativeArgs& a, NativeResult& r) {
    r.set_int(w.create_blip(vec(a, 0)));
}

void blip_colour(World& w, const NativeArgs& a, NativeResult&) {
    Blip* b = blip_or_count(w, a.i(0));
    if (!b) return;
    const int colour = a.i(1);
    // Compared before the new colour is stored, so only a real change is noted. A script that
    // repeats the call each frame does not fill the log.
    if (b->colour != colour)
        w.note("blip " + std::to_string(b->handle) + " colour " + std::to_string(colour));
    b->colour = colour;
}

void blip_route(World& w, const NativeArgs& a, NativeResult&) {
    Blip* b = blip_or_count(w, a.i(0));
    if (!b) return;
    const bool route = a.u(1) != 0;
    // Both sides are booleans by now, so a 1 followed by a 2 is no change and is not noted again.
    if (b->route != route)
        w.note("GPS route to blip " + std::to_string(b->handle) + (route ? " on" : " off"));
    b->route = route;
}

} // namespace sim::handlers
