// world.h: the simulated game, a small deterministic world.
//
// Handles are positive 32-bit integers, never reused in a run. The player index
// is 0. Natives (natives.h) read and change this state; the host drives the
// frame (begin_frame / end_frame); scenario events call the event functions.
#pragma once

#include "world/hash.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

//-----------------------------------------------------------------------------
// Basic values
//-----------------------------------------------------------------------------

struct Vec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
};
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
struct Rgba {
    int r = 255, g = 255, b = 255, a = 255;
    bool operator==(const Rgba&) const = default;
};

// One decimal, rounded half away from zero, the same text on every platform.
std::string format_decimal(double v);
// "(1.0, 5.0, 0.0)"
std::string format_position(Vec3 p);

//-----------------------------------------------------------------------------
// Models
//-----------------------------------------------------------------------------

enum class ModelKind { Character, Vehicle };

// Valid clothing of a character model, one entry per component 0..11: the number
// of textures of each drawable in turn ("31": drawable 0 with textures 0..2,
// drawable 1 with texture 0). An empty entry: the component has no valid choice.
using ClothingTable = std::array<std::string_view, 12>;

// A vehicle's extent in its own frame (x to the right, y ahead, z up), metres.
struct Box {
    Vec3 min, max;
    bool operator==(const Box&) const = default;
};

struct ModelInfo {
    std::string name;
    std::uint32_t hash = 0;
    ModelKind kind = ModelKind::Character;
    std::optional<Box> box; // vehicles
    bool in_data = true;    // false: removed from the game's data (missing-model)
    bool never_loads = false;
    int load_frames = -1;                    // frames a load takes; -1: the world's default
    const ClothingTable* clothing = nullptr; // characters only
};

struct ModelState {
    bool requested = false; // a load is under way
    int frames_left = 0;    // frames until the load completes
    bool loaded = false;
    bool no_longer_needed = false; // released: unloaded at the end of the frame unless in use
    int users = 0;                 // live characters and vehicles of this model
};

struct WeaponInfo {
    std::string name;
    std::uint32_t hash = 0;
    bool holds_ammo = true; // false: melee and unarmed, given with 0 rounds
    int max_ammo = 0;       // the most rounds a character holds, at the default skill
};

//-----------------------------------------------------------------------------
// Entities
//-----------------------------------------------------------------------------

struct Component {
    int drawable = 0, texture = 0;
};

struct Character {
    int handle = 0;
    std::uint32_t model = 0;
    Vec3 position;
    float heading = 0;
    int ped_type = 0;
    // (weapon hash, ammunition), first given first
    std::vector<std::pair<std::uint32_t, int>> weapons;
    std::array<Component, 12> components{};
    int group = 0; // 0: no group
    bool can_switch_weapons = true;
    bool never_leaves_group = false;
    std::optional<int> combat_ability; // 0 poor, 1 average, 2 professional; unset: the model's
};

struct Vehicle {
    int handle = 0;
    std::uint32_t model = 0;
    Vec3 position;
    float heading = 0;
    bool on_ground = false;
    bool exploded = false;
    bool explosion_audible = false;   // the blast made a sound
    bool explosion_invisible = false; // no visible blast: the wreck just falls apart and burns
    bool released = false;
    std::optional<Rgb> primary_colour, secondary_colour;
    // the player's character stood inside the vehicle's footprint when it was created
    bool overlaps_player = false;
};

struct Fire {
    int handle = 0;
    Vec3 position;
    int children = 0;
    bool gas = false;
};

struct Blip {
    int handle = 0;
    Vec3 position;
    bool route = false;
    std::optional<int> colour; // colour index (0 white, 1 red, ...); unset: the default
};

struct Player {
    int character = 0; // handle of the player's character
    int wanted_level = 0;
    std::optional<int> next_wanted_level; // set by the native, applied at the next frame's start
    bool dead = false;
    std::uint32_t respawn_tick = 0; // valid while dead
    bool arrested = false;
    std::uint32_t arrest_end_tick = 0; // valid while arrested
    int vehicle = 0;                   // handle of the vehicle it sits in, 0 on foot
    int group = 1;                     // the player's group index
};

//-----------------------------------------------------------------------------
// Drawing and sound
//-----------------------------------------------------------------------------

struct TextStyle {
    int font = 0;
    float scale_x = 1.0f, scale_y = 1.0f;
    Rgba colour{};
    bool centre = false;
    float wrap_start = 0.0f, wrap_end = 1.0f;
    std::array<int, 5> shadow{};
    bool outline = false; // outlined in black
    bool operator==(const TextStyle&) const = default;
};

struct DrawnText {
    std::string text;
    float x = 0, y = 0; // screen fractions: left (or centre) and top
    TextStyle style;
    std::vector<std::string> lines; // as wrapped by the text metrics
};

struct DrawnRect {
    float cx = 0, cy = 0, w = 0, h = 0; // screen fractions
    Rgba colour{};
};

struct DrawItem {
    enum Kind { Text, Rect } kind = Text;
    DrawnText text; // when kind == Text
    DrawnRect rect; // when kind == Rect
};

struct Sound {
    std::uint32_t tick = 0;
    std::string name, set;
};

// A text on screen in consecutive frames.
struct TextRun {
    std::string text;
    std::uint32_t first_tick = 0, last_tick = 0;
    bool centred = false; // centred: a status message; left-aligned: a menu row
};

// A note of something the world did that a person would want to read about.
struct LogEntry {
    std::uint32_t tick = 0;
    std::string what; // e.g. "created vehicle 7 FIRETRUK at (1.0, 5.0, 0.0)"
};

//-----------------------------------------------------------------------------
// The world
//-----------------------------------------------------------------------------

struct WorldSettings {
    int width = 1280, height = 720;
    int load_frames = 2;
    std::uint32_t respawn_ms = 8000;
    Vec3 player_position{};
    float player_heading = 0;
    std::string player_model = "player_zero";
    // the player starts seated in a new vehicle of this model
    std::optional<std::string> in_vehicle;
};

class World {
  public:
    World(); // the catalogue is ready at once, so settings can adjust its models before start

    // Set up from the settings at tick; call once before the first frame.
    void start(const WorldSettings& settings, std::uint32_t tick);

    // Model catalogue
    const ModelInfo* model_info(std::uint32_t hash) const;
    ModelInfo* model_info_by_name(const std::string& name);  // case-insensitive; null if unknown
    std::string model_name(std::uint32_t hash) const;        // name, or 0x%08X when unknown
    std::string weapon_name(std::uint32_t hash) const;       // name, or 0x%08X when unknown
    const WeaponInfo* weapon_info(std::uint32_t hash) const; // null: no weapon of the game
    // Whether the game has this front-end sound (names and sets in any case).
    bool sound_known(std::string_view set, std::string_view name) const;
    // The corners of a vehicle's footprint on the ground, counter-clockwise from its
    // rear left; empty when its model has no box.
    std::vector<Vec3> footprint(const Vehicle& v) const;
    // Whether a point lies within a vehicle's footprint (its box seen from above).
    bool covers(const Vehicle& v, Vec3 point) const;
    ModelState& model_state(std::uint32_t hash);
    const ModelState* find_model_state(std::uint32_t hash) const; // null if never touched

    // Model loading, as the game's model natives see it
    bool model_in_data(std::uint32_t hash) const;    // known and not removed
    bool model_is_vehicle(std::uint32_t hash) const; // in data and a vehicle model
    bool model_loaded(std::uint32_t hash) const;
    void request_model(std::uint32_t hash); // starts a load; no effect unless in data
    void release_model(std::uint32_t hash); // unloads at end_frame once no entity uses it

    // Frame
    // clock moved on: loads progress, timers expire, draw list cleared
    void begin_frame(std::uint32_t tick);
    // released models unload, text runs recorded, last_draw_list kept
    void end_frame(std::uint32_t tick);

    // Scenario and viewer events
    void kill_player();
    void revive_player();
    void arrest_player(std::uint32_t ms);
    void set_wanted_level(int level);
    void turn_player(float degrees);
    void move_player(Vec3 delta); // in the world frame
    // creates a vehicle of that model (bypassing loading) and seats the player; 0 if the
    // model is unknown
    int enter_vehicle(const std::string& model);
    void leave_vehicle();

    // Lookups (null when the handle names nothing)
    Character* character(int handle);
    Vehicle* vehicle(int handle);
    Fire* fire(int handle);
    Blip* blip(int handle);
    Character* player_character() { return character(player.character); }
    bool entity_exists(int handle) const; // a character or a vehicle

    // Creation (the model must be loaded, else 0)
    int create_character(std::uint32_t model, Vec3 position, float heading, int ped_type);
    int create_vehicle(std::uint32_t model, Vec3 position, float heading);
    int create_fire(Vec3 position, int children, bool gas);
    int create_blip(Vec3 position);
    bool
    set_player_model(std::uint32_t model); // false (nothing changes) unless the model is loaded

    // Position of a point given in an entity's own frame ({} when the handle names nothing).
    Vec3 offset_in_world(int handle, Vec3 offset) const;

    // Clothing
    bool component_valid(std::uint32_t model, int component, int drawable, int texture) const;

    // Drawing: a new item in this frame's draw list, reusing the storage of past frames
    DrawnText& add_text();
    DrawnRect& add_rect();

    // A line for the log, stamped with the current tick
    void note(std::string what);

    int new_handle() { return next_handle_++; }

    // State, read freely by natives, reports and tests
    WorldSettings settings;
    std::uint32_t tick = 0;
    Player player;
    std::map<int, Character> characters;
    std::map<int, Vehicle> vehicles;
    std::vector<Fire> fires;
    std::vector<Blip> blips;
    std::vector<int> group_members; // handles in the player's group, in joining order
    std::map<std::uint32_t, ModelInfo> catalogue;
    std::map<std::uint32_t, ModelState> models;
    std::map<std::uint32_t, WeaponInfo> weapon_catalogue;
    std::set<std::pair<std::uint32_t, std::uint32_t>> sound_catalogue; // (set hash, name hash)

    // Drawing: the frame under way, and the last complete frame
    TextStyle pending_style;
    enum class PendingText { None, Draw, Measure } pending_text = PendingText::None;
    std::string pending_string;
    std::vector<DrawItem> draw_list;
    std::vector<DrawItem> last_draw_list;

    std::vector<Sound> sounds;
    std::vector<TextRun> text_runs;
    std::vector<LogEntry> log;

    std::uint64_t native_calls = 0;
    std::uint64_t calls_on_missing_entities = 0;
    std::uint64_t calls_ignored = 0; // calls the game refuses: no such weapon, no such sound
    // Natives unknown to the simulated game that the host answered with 0 (its stub
    // setting), with their calls.
    std::map<std::uint64_t, std::uint64_t> stubbed_calls;

  private:
    void build_catalogue();
    int add_character(std::uint32_t model, Vec3 position, float heading, int ped_type);
    int add_vehicle(std::uint32_t model, Vec3 position, float heading);
    void remove_character(int handle);
    void progress_loads();
    void unload_released();
    void record_text_runs(std::uint32_t frame_tick);

    int next_handle_ = 1;
    std::vector<std::uint32_t> loading_;              // models with a load under way
    std::vector<std::uint32_t> releasing_;            // released models, unloaded once unused
    std::vector<DrawItem> spare_texts_, spare_rects_; // items of past frames, kept for storage
    std::vector<std::size_t> open_runs_, next_runs_;  // text runs drawn in the last frame
};

} // namespace sim
