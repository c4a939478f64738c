// natives_models.cpp: name hashes and model loading.
#include "world/natives_handlers.h"

namespace sim::handlers {

void hash_of_name(World&, const NativeArgs& a, NativeResult& r) {
    r.set_uint(name_hash(text_or_empty(a.s(0))));
}

void model_in_data(World& w, const NativeArgs& a, NativeResult& r) {
    r.set_bool(w.model_in_data(a.u(0)));
}

// Every model in the game's data is valid: the catalogue holds no broken ones.
void model_valid(World& w, const NativeArgs& a, NativeResult& r) {
    r.set_bool(w.model_in_data(a.u(0)));
}

void model_is_vehicle(World& w, const NativeArgs& a, NativeResult& r) {
    r.set_bool(w.model_is_vehicle(a.u(0)));
}

void request_model(World& w, const NativeArgs& a, NativeResult&) {
    w.request_model(a.u(0));
}

void model_loaded(World& w, const NativeArgs& a, NativeResult& r) {
    r.set_bool(w.model_loaded(a.u(0)));
}

void model_no_longer_needed(World& w, const NativeArgs& a, NativeResult&) {
    w.release_model(a.u(0));
}

} // namespace sim::handlers
