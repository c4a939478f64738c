// world.cpp: the world's set-up, its frame, model loading and the scenario's events.
#include "world/world.h"

#include "world/trig.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {
// Whether the wrapping millisecond counter has reached a deadline.
bool reached(std::uint32_t now, std::uint32_t deadline) {
    // The unsigned difference wraps and its sign tells before from after: with deadline 0x10 and
    // now 0xFFFFFFF0 it is -32, not reached; at now 0x10 it is 0, reached. This holds while the
    // two lie less than 2^31 ms (about 24.8 days) apart.
    return static_cast<std::int32_t>(now - deadline) >= 0;
}
} // namespace

//-----------------------------------------------------------------------------
// Set-up
//-----------------------------------------------------------------------------

World::World() {
    build_catalogue();
    // Room for a busy frame, so drawing does not allocate once running.
    draw_list.reserve(256);
    last_draw_list.reserve(256);
    spare_texts_.reserve(256);
    spare_rects_.reserve(256);
    open_runs_.reserve(64);
    next_runs_.reserve(64);
}

// The settings and tick are stored first because note stamps its entries with the tick. An unknown
// player model is only logged; the character is created all the same.
void World::start(const WorldSettings& s, std::uint32_t start_tick) {
    settings = s;
    tick = start_tick;
    const std::uint32_t model = name_hash(settings.player_model);
    if (!model_info(model))
        note("player model " + settings.player_model + " is not in the catalogue");
    // add_character is used directly, so the player's model need not have been requested or
    // loaded.
    player.character = add_character(model, settings.player_position, settings.player_heading, 0);
    player_character()->group = player.group;
    note("player character " + std::to_string(player.character) + " " + model_name(model) + " at " +
         format_position(settings.player_position));
    // This comes after the character is placed, since enter_vehicle puts the vehicle at the
    // character's position and heading.
    if (settings.in_vehicle) {
        const int v = enter_vehicle(*settings.in_vehicle);
        if (!v)
            note("no start vehicle: model " + *settings.in_vehicle + " is not in the catalogue");
    }
}

//-----------------------------------------------------------------------------
// Frame
//-----------------------------------------------------------------------------

void World::begin_frame(std::uint32_t frame_tick) {
    // The new tick must be in place before anything below, which compares deadlines with it and
    // logs under it.
    tick = frame_tick;
    // Old items go to the spare list of their kind, so add_text gets back items whose strings
    // already have storage.
    for (DrawItem& item : draw_list)
        (item.kind == DrawItem::Text ? spare_texts_ : spare_rects_).push_back(std::move(item));
    draw_list.clear();
    progress_loads();
    // Resetting the pending level makes it apply once; otherwise it would overwrite later changes
    // at each frame's start.
    if (player.next_wanted_level) {
        set_wanted_level(*player.next_wanted_level);
        player.next_wanted_level.reset();
    }
    // The dead flag guards the tick: revive_player clears the flag but leaves respawn_tick stale.
    if (player.dead && reached(tick, player.respawn_tick)) {
        player.dead = false;
        note("player respawned");
    }
    if (player.arrested && reached(tick, player.arrest_end_tick)) {
        player.arrested = false;
        note("player released from arrest");
    }
}

void World::end_frame(std::uint32_t frame_tick) {
    unload_released();
    record_text_runs(frame_tick);
    last_draw_list = draw_list; // element-wise: reuses the strings of the last frame
}

// Counts down each load and compacts loading_ in place, kept being the next slot to fill. A load
// of 2 frames goes to 1 on the first call and completes on the second. An entry whose request was
// cancelled by unload_released is dropped here.
void World::progress_loads() {
    std::size_t kept = 0;
    for (std::uint32_t hash : loading_) {
        ModelState& st = model_state(hash);
        if (!st.requested || st.loaded) continue;
        if (st.frames_left > 0) --st.frames_left;
        if (st.frames_left == 0) {
            st.loaded = true;
            st.requested = false;
            continue;
        }
        loading_[kept++] = hash;
    }
    loading_.resize(kept);
}

// Also cancels a load still under way, by clearing requested. Models with live users stay listed
// and are tried again at the next frame's end.
void World::unload_released() {
    std::size_t kept = 0;
    for (std::uint32_t hash : releasing_) {
        ModelState& st = model_state(hash);
        // This also drops a second entry for the same hash, left by release, request and release
        // again: unloading at the first entry clears the flag.
        if (!st.no_longer_needed) continue; // needed again since
        if (st.users > 0) {
            releasing_[kept++] = hash;
            continue;
        }
        st.no_longer_needed = false;
        st.requested = false;
        st.frames_left = 0;
        if (st.loaded) note("unloaded model " + model_name(hash));
        st.loaded = false;
    }
    releasing_.resize(kept);
}

// A text drawn in the last frame and again in this one extends its run; texts are
// usually drawn in the same order every frame, so the same position is tried first.
void World::record_text_runs(std::uint32_t frame_tick) {
    // Runs are held as indices into text_runs, since push_back may move the elements. A run
    // missing from this frame's list is closed, so the same text drawn later starts a new one.
    next_runs_.clear();
    std::size_t k = 0;
    for (const DrawItem& item : draw_list) {
        if (item.kind != DrawItem::Text) continue;
        const DrawnText& t = item.text;
        const auto same = [&](std::size_t run) {
            return text_runs[run].centred == t.style.centre && text_runs[run].text == t.text;
        };
        // An index equal to the size means no open run matches.
        std::size_t found = text_runs.size();
        if (k < open_runs_.size() && same(open_runs_[k])) {
            found = open_runs_[k];
        } else {
            for (std::size_t run : open_runs_)
                if (same(run)) found = run;
        }
        // k counts repeated texts too, while the run lists hold each run once. After A, A, B the
        // open list is A, B, so next frame the second A and B miss their positions and are found
        // by the full search.
        ++k;
        if (found < text_runs.size()) {
            if (std::find(next_runs_.begin(), next_runs_.end(), found) != next_runs_.end())
                continue; // the same text twice in one frame
            text_runs[found].last_tick = frame_tick;
        } else {
            // A run started in this frame is in next_runs_ but not in open_runs_, so a repeat of a
            // new text has to be looked for here.
            bool drawn_twice = false;
            for (std::size_t run : next_runs_) drawn_twice = drawn_twice || same(run);
            if (drawn_twice) continue;
            found = text_runs.size();
            text_runs.push_back(TextRun{t.text, frame_tick, frame_tick, t.style.centre});
        }
        next_runs_.push_back(found);
    }
    std::swap(open_runs_, next_runs_);
}

//-----------------------------------------------------------------------------
// Models
//-----------------------------------------------------------------------------

ModelState& World::model_state(std::uint32_t hash) {
    // Inserts a default state for a hash not seen before; find_model_state looks without
    // inserting.
    return models[hash];
}

const ModelState* World::find_model_state(std::uint32_t hash) const {
    auto it = models.find(hash);
    return it == models.end() ? nullptr : &it->second;
}

bool World::model_in_data(std::uint32_t hash) const {
    const ModelInfo* info = model_info(hash);
    return info && info->in_data;
}

bool World::model_is_vehicle(std::uint32_t hash) const {
    const ModelInfo* info = model_info(hash);
    return info && info->in_data && info->kind == ModelKind::Vehicle;
}

bool World::model_loaded(std::uint32_t hash) const {
    const ModelState* st = find_model_state(hash);
    return st && st->loaded;
}

void World::request_model(std::uint32_t hash) {
    const ModelInfo* info = model_info(hash);
    if (!info || !info->in_data) return;
    ModelState& st = model_state(hash);
    // Done before the early return, so requesting a model that is already loaded still withdraws a
    // pending release.
    st.no_longer_needed = false;
    if (st.loaded || st.requested) return;
    st.requested = true;
    st.frames_left = info->load_frames >= 0 ? info->load_frames : settings.load_frames;
    // Such a model stays requested but never enters loading_, so progress_loads cannot complete
    // it.
    if (info->never_loads) {
        st.frames_left = -1; // never counts down
        return;
    }
    // A load of 0 frames completes within the request itself.
    if (st.frames_left <= 0) {
        st.loaded = true;
        st.requested = false;
        st.frames_left = 0;
        return;
    }
    loading_.push_back(hash);
}

// Only marks the model; it stays usable until end_frame. The flag check keeps repeated releases
// from listing it again.
void World::release_model(std::uint32_t hash) {
    auto it = models.find(hash);
    if (it == models.end() || (!it->second.loaded && !it->second.requested)) return;
    if (it->second.no_longer_needed) return;
    it->second.no_longer_needed = true;
    releasing_.push_back(hash);
}

//-----------------------------------------------------------------------------
// Scenario and viewer events
//-----------------------------------------------------------------------------

void World::kill_player() {
    player.dead = true;
    // The sum may wrap past zero, which reached allows for. Killing a dead player restarts the
    // wait.
    player.respawn_tick = tick + settings.respawn_ms;
    note("player killed");
}

void World::revive_player() {
    if (player.dead) note("player revived");
    player.dead = false;
}

// An arrest of 0 ms still lasts until the next begin_frame, where the deadline is tested.
void World::arrest_player(std::uint32_t ms) {
    player.arrested = true;
    player.arrest_end_tick = tick + ms;
    note("player arrested for " + std::to_string(ms) + " ms");
}

// Setting the current level again logs nothing. The range is not limited here; the native clamps
// to 0..5 beforehand.
void World::set_wanted_level(int level) {
    if (level == player.wanted_level) return;
    player.wanted_level = level;
    note("wanted level " + std::to_string(level));
}

void World::turn_player(float degrees) {
    const auto turn = [&](float& heading) {
        // Turning 350 by 20 gives 10.
        heading = static_cast<float>(normalize_degrees(static_cast<double>(heading) + degrees));
    };
    if (Character* c = player_character()) turn(c->heading);
    // On foot the handle is 0, which names no vehicle, so only the character turns.
    if (Vehicle* v = vehicle(player.vehicle)) turn(v->heading);
}

// Character and vehicle shift by the same delta, so their relative position is kept.
void World::move_player(Vec3 delta) {
    const auto move = [&](Vec3& p) {
        p.x += delta.x;
        p.y += delta.y;
        p.z += delta.z;
    };
    if (Character* c = player_character()) move(c->position);
    if (Vehicle* v = vehicle(player.vehicle)) move(v->position);
}

int World::enter_vehicle(const std::string& model_name_text) {
    const ModelInfo* info = model_info_by_name(model_name_text);
    if (!info || info->kind != ModelKind::Vehicle) return 0;
    const Character* c = player_character();
    const Vec3 at = c ? c->position : settings.player_position;
    const float heading = c ? c->heading : settings.player_heading;
    const int handle = add_vehicle(info->hash, at, heading);
    // A vehicle the player already sat in stays in the world; only the seat's handle changes.
    player.vehicle = handle;
    note("player seated in new vehicle " + std::to_string(handle) + " " + info->name + " at " +
         format_position(at));
    return handle;
}

void World::leave_vehicle() {
    if (!player.vehicle) return;
    // Logged before the handle is cleared, as the note names it. The vehicle itself remains.
    note("player left vehicle " + std::to_string(player.vehicle));
    player.vehicle = 0;
}

//-----------------------------------------------------------------------------
// Lookups
//-----------------------------------------------------------------------------

Character* World::character(int handle) {
    // Map elements do not move, so the pointer holds until this character is erased; the same goes
    // for vehicle.
    auto it = characters.find(handle);
    return it == characters.end() ? nullptr : &it->second;
}

Vehicle* World::vehicle(int handle) {
    auto it = vehicles.find(handle);
    return it == vehicles.end() ? nullptr : &it->second;
}

// The pointer leads into a vector, so adding or removing fires may invalidate it; blip has the
// same limit.
Fire* World::fire(int handle) {
    for (Fire& f : fires)
        if (f.handle == handle) return &f;
    return nullptr;
}

Blip* World::blip(int handle) {
    for (Blip& b : blips)
        if (b.handle == handle) return &b;
    return nullptr;
}

bool World::entity_exists(int handle) const {
    return characters.count(handle) != 0 || vehicles.count(handle) != 0;
}

//-----------------------------------------------------------------------------
// Drawing and log
//-----------------------------------------------------------------------------

DrawnText& World::add_text() {
    // A reused item keeps its old text, style and lines, so the caller must set them all. The
    // reference holds only until the next item is added, which may move the list.
    if (spare_texts_.empty()) {
        draw_list.emplace_back();
    } else {
        draw_list.push_back(std::move(spare_texts_.back()));
        spare_texts_.pop_back();
    }
    DrawItem& item = draw_list.back();
    item.kind = DrawItem::Text;
    return item.text;
}

DrawnRect& World::add_rect() {
    if (spare_rects_.empty()) {
        draw_list.emplace_back();
    } else {
        draw_list.push_back(std::move(spare_rects_.back()));
        spare_rects_.pop_back();
    }
    DrawItem& item = draw_list.back();
    item.kind = DrawItem::Rect;
    // Unlike a text, a reused rectangle is reset to its defaults, having no storage worth keeping.
    item.rect = DrawnRect{};
    return item.rect;
}

void World::note(std::string what) {
    log.push_back(LogEntry{tick, std::move(what)});
}

} // namespace sim
