// natives.cpp: the table of every native the game answers, and its lookup.
#include "world/natives.h"

#include "world/natives_handlers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <mutex>

namespace sim {

//-----------------------------------------------------------------------------
// Argument and result slots
//-----------------------------------------------------------------------------

float NativeArgs::f(int k) const {
    // Only the low 32 bits of the slot count, and they are reinterpreted rather than converted: a
    // slot holding 0x3F800000 reads as 1.0, not as 1065353216.0. Whatever the caller left in the
    // upper half is ignored.
    return std::bit_cast<float>(static_cast<std::uint32_t>(slots[k]));
}

// The float's bits go into the low half of the slot and the upper half becomes zero, the mirror of
// what NativeArgs::f reads.
void NativeResult::set_float(float v) {
    slots[0] = std::bit_cast<std::uint32_t>(v);
}

void NativeResult::set_vec3(Vec3 v) {
    // Each component takes a 64-bit slot of its own. Packing two floats into one slot would put y
    // where the reader of a Vector3 result does not look for it.
    slots[0] = std::bit_cast<std::uint32_t>(v.x);
    slots[1] = std::bit_cast<std::uint32_t>(v.y);
    slots[2] = std::bit_cast<std::uint32_t>(v.z);
}

namespace {

using namespace handlers;

//-----------------------------------------------------------------------------
// The table
//-----------------------------------------------------------------------------

constexpr NativeSpec Table[] = {
    // Drawing and sound
    {0x888D57E407E63624, "screen resolution in pixels", "oo", 'v', screen_resolution},
    {0x66E0276CC5F6B9DA, "font of the next text", "i", 'v', text_font},
    {0x07C837F9A01C34C9, "scale of the next text", "ff", 'v', text_scale},
    {0xBE6B23FFA53FB442, "colour of the next text", "iiii", 'v', text_colour},
    {0xC02F4DBFB51D988B, "centring of the next text", "b", 'v', text_centre},
    {0x465C84BC39F1C351, "drop shadow of the next text", "iiiii", 'v', text_drop_shadow},
    {0x441603240D202FA6, "outline of the next text", "iiiii", 'v', text_outline},
    {0x2513DFB0FB8400FE, "outline the next text in black", "", 'v', text_outline_black},
    {0x63145D9C883A1A70, "wrap range of the next text", "ff", 'v', text_wrap},
    {0x25FBB336DF1804CB, "begin a drawn text", "s", 'v', begin_drawn_text},
    {0x6C188BE134E074AA, "add a literal string to the pending text", "s", 'v', add_literal_string},
    {0xCD015E5BB0D96A57, "draw the pending text", "ffi", 'v', draw_text},
    {0x521FB041D93DD0E4, "begin a measured text", "s", 'v', begin_measured_text},
    {0x9040DFB09BE75706, "line count of the measured text", "ff", 'i', end_measured_text},
    {0xDB88A37483346780, "height of one text line", "fi", 'f', line_height},
    {0x3A618A217E5154F0, "filled rectangle", "ffffiiiib", 'v', draw_rect},
    {0x67C540AA08E4A6F5, "front-end sound", "issb", 'v', play_frontend_sound},
    // The player
    {0x4F8644AF03D0E0D6, "player index", "", 'i', player_index},
    {0xD80958FC74E988A6, "player's character handle", "", 'i', player_character},
    {0x388A47C51ABDAC8E, "player being arrested", "ib", 'b', player_being_arrested},
    {0x00A1CADD00108836, "set the player's model", "ih", 'v', set_player_model},
    {0xB302540597885499, "clear the player's wanted level", "i", 'v', clear_wanted_level},
    {0x39FF19C64EF7DA5B, "set the player's wanted level", "iib", 'v', set_wanted_level},
    // Entities
    {0x7239B21A38F536BA, "entity exists", "i", 'b', entity_exists},
    {0x5F9532F3B5CC2551, "entity dead", "ib", 'b', entity_dead},
    {0x9F47B058362C84B5, "model of an entity", "i", 'h', entity_model},
    {0x1899F328B0E12848,
     "the world point at an offset in the entity's own frame (x to the side, y ahead, z up)",
     "ifff", 'V', offset_in_world},
    {0xD49F9B0955C367DE, "create a character", "ihffffbb", 'i', create_character},
    {0xAF35D0D2583051B0, "create a vehicle", "hffffbbb", 'i', create_vehicle},
    {0x6B83617E04503888, "start a fire", "fffib", 'i', start_fire},
    {0x5A039BB0BCA604B6, "add a map blip at a point", "fff", 'i', add_blip},
    {0x4F7D8A9BFB0B43E9, "switches a blip's GPS route on (1) or off (0)", "ib", 'v', blip_route},
    {0x03D7FB09E75D6B7E,
     "sets a blip's colour (a colour index; 0 white, 1 red, ...); does NOT touch the GPS route",
     "ii", 'v', blip_colour},
    // Characters
    {0x45EEE61580806D63, "character to its model's default clothing", "i", 'v', default_clothing},
    {0xE825F6B6CEA7671D, "clothing valid for the character", "iiii", 'b', clothing_valid},
    {0x262B14F48D29DE80, "set clothing", "iiiii", 'v', set_clothing},
    {0xB282DC6EBD803C75, "give weapon with ammunition", "ihib", 'v', give_weapon_with_ammo},
    {0xBF0FD6E56C964FCB, "give weapon", "ihibb", 'v', give_weapon},
    {0xF162E133B4E7A675, "group index of a character", "i", 'i', group_of_character},
    {0xED7F7EFE9FABF340, "may a character switch weapons", "ib", 'v', may_switch_weapons},
    {0xC7622C0D36B2FDA8,
     "sets a character's combat ability (0 poor, 1 average, 2 professional); does NOT touch group "
     "membership",
     "ii", 'v', combat_ability},
    {0x3DBFC55D5C9BB447, "keeps a character in its group for good (1) or lets it leave (0)", "ib",
     'v', keep_in_group},
    {0x9F3480FE65DB31B5, "make a character a member of a group", "ii", 'v', join_group},
    {0x997ABD671D25CA0B, "character sits in any vehicle", "ib", 'b', sits_in_any_vehicle},
    {0x6094AD011A2EA87D, "vehicle a character is using", "i", 'i', vehicle_in_use},
    // Vehicles
    {0xBA71116ADF5B514C, "explode a vehicle", "ibb", 'v', explode_vehicle},
    {0x7141766F91D15BEA, "vehicle custom primary colour", "iiii", 'v', custom_primary_colour},
    {0xF095C0405307B21B, "vehicle primary colour is custom", "i", 'b', primary_colour_is_custom},
    {0x36CED73BFED89754, "vehicle custom secondary colour", "iiii", 'v', custom_secondary_colour},
    {0x49733E92263139D1, "set a vehicle on the ground", "if", 'b', vehicle_on_ground},
    {0x629BFA74418D6239, "vehicle no longer needed", "r", 'v', vehicle_no_longer_needed},
    // Models
    {0xD24D37CC275948CC, "hash of a name", "s", 'h', hash_of_name},
    {0x35B9E0803292B641, "model is in the game's data", "h", 'b', model_in_data},
    {0xC0296A2EDF545E92, "model is valid", "h", 'b', model_valid},
    {0x19AAC8F07BFEC53E, "model is a vehicle model", "h", 'b', model_is_vehicle},
    {0x963D27A58DF860AC, "request a model", "h", 'v', request_model},
    {0x98A4EB5D89A0C952, "model loaded", "h", 'b', model_loaded},
    {0xE532F5D78798DAAB, "model no longer needed", "h", 'v', model_no_longer_needed},
};

constexpr std::size_t NativeCount = std::size(Table);

// A copy of the table in hash order, made at compile time. Table itself can stay grouped by
// subject, and a new row may go anywhere in it. The positions kept in Index refer to this copy,
// not to Table.
constexpr auto Sorted = [] {
    std::array<NativeSpec, NativeCount> t{};
    std::copy(std::begin(Table), std::end(Table), t.begin());
    // Sorting brings equal hashes next to each other, which distinct_hashes relies on.
    std::sort(t.begin(), t.end(),
              [](const NativeSpec& a, const NativeSpec& b) { return a.hash < b.hash; });
    return t;
}();

//-----------------------------------------------------------------------------
// Lookup: open addressing over the sorted table, one or two probes per call
//-----------------------------------------------------------------------------

constexpr std::size_t Buckets = 256; // a power of two, well over twice the natives
// Marks a free bucket. Zero would not do, since it is the position of the first sorted native.
constexpr std::uint8_t Empty = 0xFF;
// The first condition keeps every position below the Empty mark, so it also fits in a byte. The
// second leaves at least half of the buckets free, which is what ends the probing loops here and
// in find_native. With 256 buckets the table may grow to 128 natives.
static_assert(NativeCount < Empty && NativeCount * 2 <= Buckets);

constexpr std::size_t bucket_of(std::uint64_t hash) {
    // The product wraps at 64 bits and its top eight bits choose the bucket: hash 1 gives 0x9E,
    // bucket 158, and hash 2 gives 0x3C, bucket 60. The shift by 56 goes with 256 buckets. With
    // more buckets it would have to shrink, or the added ones would be no hash's first choice.
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> 56) & (Buckets - 1);
}

// Maps a bucket to a position in Sorted. A native whose bucket is taken goes to the next free one,
// wrapping from 255 to 0.
constexpr auto Index = [] {
    std::array<std::uint8_t, Buckets> index{};
    // The array starts as zeros, which would read as full buckets, so it has to be filled with the
    // mark before the first insertion.
    for (auto& b : index) b = Empty;
    for (std::size_t k = 0; k < NativeCount; ++k) {
        std::size_t b = bucket_of(Sorted[k].hash);
        while (index[b] != Empty) b = (b + 1) & (Buckets - 1);
        index[b] = static_cast<std::uint8_t>(k);
    }
    return index;
}();

constexpr bool distinct_hashes() {
    // Starts at 1 because each step compares an entry with the one before it. Neighbours are
    // enough since the array is sorted.
    for (std::size_t k = 1; k < NativeCount; ++k)
        if (Sorted[k - 1].hash == Sorted[k].hash) return false;
    return true;
}
// With two equal hashes the lookup would stop at the first one it probes and the other row's
// handler could not be reached, so a duplicate fails the build.
static_assert(distinct_hashes(), "a native hash is listed twice");

} // namespace

// Probes in the same steps that placed the entries in Index, so both must change together. The
// pointer leads into constant data and stays valid for the whole run.
const NativeSpec* find_native(std::uint64_t hash) {
    for (std::size_t b = bucket_of(hash);; b = (b + 1) & (Buckets - 1)) {
        const std::uint8_t k = Index[b];
        // No entry is ever taken out of Index, so a free bucket on the path proves that the hash
        // is not in the table.
        if (k == Empty) return nullptr;
        // The full hash is compared because different hashes can share a bucket or be pushed into
        // each other's.
        if (Sorted[k].hash == hash) return &Sorted[k];
    }
}

// Runs in ascending hash order, not in the subject order of Table. The span is a view of constant
// data, so it may be kept.
std::span<const NativeSpec> all_natives() {
    return {Sorted.data(), Sorted.size()};
}

//-----------------------------------------------------------------------------
// Stubs
//-----------------------------------------------------------------------------

namespace {
// Leaves the result as it was passed in. The answer is 0 because the slots of a new NativeResult
// start at zero, so a caller must not hand over one that was already used.
void answer_zero(World&, const NativeArgs&, NativeResult&) {}
} // namespace

// Does not look in the table: a hash the game does have would get a stub here too, so find_native
// has to be asked first.
const NativeSpec& stub_native(std::uint64_t hash) {
    // Kept for the process: traces and the viewer's history hold pointers to them.
    static std::mutex mutex;
    // A map's entries keep their address when others are added, and nothing is erased here. A
    // container that moves its entries would break the pointers already handed out.
    static std::map<std::uint64_t, NativeSpec> stubs;
    // The lock covers the search and the insertion. Callers can read the returned entry without
    // it, since an entry is not changed once it is in the map.
    const std::lock_guard lock(mutex);
    // try_emplace leaves an existing entry untouched, so the second request for a hash gets the
    // object made by the first.
    return stubs
        .try_emplace(hash, NativeSpec{hash, "unknown to the simulated game, answered 0", "", 'i',
                                      answer_zero})
        .first->second;
}

} // namespace sim
