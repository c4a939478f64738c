// natives_player.cpp: the player: index, character, arrest, model and wanted
// level. The first three run every frame, so they only read.
#include "world/natives_handlers.h"

namespace sim::handlers {

void player_index(World&, const NativeArgs&, NativeResult& r) {
    r.set_int(0);
}

void player_character(World& w, const NativeArgs&, NativeResult& r) {
    r.set_int(w.player.character);
}

void player_being_arrested(World& w, const NativeArgs& a, NativeResult& r) {
    if (!player_or_count(w, a.i(0))) return;
    r.set_bool(w.player.arrested);
}

void set_player_model(World& w, const NativeArgs& a, NativeResult&) {
    if (!player_or_count(w, a.i(0))) return;
    w.set_player_model(a.u(1));
}

// At once, and a level set earlier in the frame never arrives.
void clear_wanted_level(World& w, const NativeArgs& a, NativeResult&) {
    if (!player_or_count(w, a.i(0))) return;
    w.player.next_wanted_level.reset();
    w.set_wanted_level(0);
}

// The game applies the level in its own time: at the start of the next frame.
void set_wanted_level(World& w, const NativeArgs& a, NativeResult&) {
    if (!player_or_count(w, a.i(0))) return;
    const int level = a.i(1);
    w.player.next_wanted_level = level < 0 ? 0 : level > 5 ? 5 : level; // the game's scale is 0..5
}

} // namespace sim::handlers
