// natives_vehicles.cpp: explosions, custom colours, setting on the ground and
// giving a vehicle back to the game.
#include "world/natives_handlers.h"

namespace sim::handlers {

namespace {
std::string colour_text(const Rgb& c) {
    // Appended piece by piece: the chained operator+ trips a false -Wrestrict in
    // optimised builds of GCC 12.
    std::string out = "(";
    out += std::to_string(c.r);
    out += ", ";
    out += std::to_string(c.g);
    out += ", ";
    out += std::to_string(c.b);
    out += ")";
    return out;
}
} // namespace

void explode_vehicle(World& w, const NativeArgs& a, NativeResult&) {
    Vehicle* v = vehicle_or_count(w, a.i(0));
    if (!v) return;
    const bool audible = a.u(1) != 0, invisible = a.u(2) != 0;
    if (!v->exploded) {
        std::string what = "exploded vehicle " + std::to_string(v->handle) + " at ";
        what += format_position(v->position);
        what += audible ? ", with a sound" : ", silently";
        if (invisible) what += ", no visible blast";
        w.note(std::move(what));
        v->exploded = true;
        v->explosion_audible = audible;
        v->explosion_invisible = invisible;
    }
}

void custom_primary_colour(World& w, const NativeArgs& a, NativeResult&) {
    Vehicle* v = vehicle_or_count(w, a.i(0));
    if (!v) return;
    v->primary_colour = Rgb{a.i(1), a.i(2), a.i(3)};
    w.note("vehicle " + std::to_string(v->handle) + " primary colour " +
           colour_text(*v->primary_colour));
}

void primary_colour_is_custom(World& w, const NativeArgs& a, NativeResult& r) {
    if (const Vehicle* v = vehicle_or_count(w, a.i(0))) r.set_bool(v->primary_colour.has_value());
}

void custom_secondary_colour(World& w, const NativeArgs& a, NativeResult&) {
    Vehicle* v = vehicle_or_count(w, a.i(0));
    if (!v) return;
    v->secondary_colour = Rgb{a.i(1), a.i(2), a.i(3)};
    w.note("vehicle " + std::to_string(v->handle) + " secondary colour " +
           colour_text(*v->secondary_colour));
}

// Succeeds (1) whenever the vehicle exists.
void vehicle_on_ground(World& w, const NativeArgs& a, NativeResult& r) {
    Vehicle* v = vehicle_or_count(w, a.i(0));
    if (!v) return;
    v->on_ground = true;
    r.set_bool(true);
}

// The handle is read through the caller's pointer; a null pointer names no vehicle.
void vehicle_no_longer_needed(World& w, const NativeArgs& a, NativeResult&) {
    const std::int32_t* handle = a.ref(0);
    Vehicle* v = handle ? w.vehicle(*handle) : nullptr;
    if (!v) {
        ++w.calls_on_missing_entities;
        return;
    }
    v->released = true;
}

} // namespace sim::handlers
