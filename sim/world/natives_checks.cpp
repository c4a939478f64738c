// natives_checks.cpp: what every handler does with a handle that names nothing:
// nothing, except counting the call (the real game fails such calls silently).
#include "world/natives_handlers.h"

namespace sim::handlers {

Character* character_or_count(World& w, int handle) {
    Character* c = w.character(handle);
    if (!c) ++w.calls_on_missing_entities;
    return c;
}

Vehicle* vehicle_or_count(World& w, int handle) {
    Vehicle* v = w.vehicle(handle);
    if (!v) ++w.calls_on_missing_entities;
    return v;
}

Blip* blip_or_count(World& w, int handle) {
    Blip* b = w.blip(handle);
    if (!b) ++w.calls_on_missing_entities;
    return b;
}

bool player_or_count(World& w, int player_index) {
    if (player_index == 0) return true;
    ++w.calls_on_missing_entities;
    return false;
}

} // namespace sim::handlers
