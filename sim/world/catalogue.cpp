// catalogue.cpp: the game's models, weapons and sounds (from its data tables), the
// clothing tables, and the names reports give their hashes.
#include "world/world.h"

#include "world/game_data.h"
#include "world/hex.h"

#include <cstdio>

namespace sim {

namespace {

//-----------------------------------------------------------------------------
// Clothing tables
//-----------------------------------------------------------------------------
// Components: 0 head, 1 mask, 2 hair, 3 torso, 4 legs, 5 bag, 6 feet,
// 7 accessory, 8 undershirt, 9 armour, 10 decal, 11 jacket.

// The three player models have a full wardrobe.
constexpr ClothingTable PlayerZeroClothing = {"3",   "1",  "44", "9999", "9999", "1",
                                              "444", "21", "55", "1",    "1",    "7777"};
// Each string is one component, each character in it one drawable, and the digit the number of
// textures that drawable has. Here component 2 is "33": drawables 0 and 1, each with textures 0 to
// 2. An empty string leaves a component with no valid choice.
constexpr ClothingTable PlayerOneClothing = {"2",   "1", "33", "888", "888", "1",
                                             "333", "1", "44", "1",   "1",   "666"};
constexpr ClothingTable PlayerTwoClothing = {"4",   "1",  "55", "777", "7777", "1",
                                             "555", "11", "33", "1",   "1",    "5555"};

// The firefighter: four components with no valid choice at all (the random outfit
// keeps their defaults) and several with only one to four of the 100 combinations.
constexpr ClothingTable FiremanClothing = {"2",  "", "31", "2", "1", "",
                                           "11", "", "1",  "1", "",  "21"};

constexpr ClothingTable TouristClothing = {"3", "", "42", "3", "5", "", "2", "", "1", "", "", "4"};
constexpr ClothingTable CopClothing = {"2", "", "21", "33", "2", "", "1", "1", "3", "1", "1", "22"};
constexpr ClothingTable ParamedicClothing = {"3", "", "22", "2", "2", "",
                                             "1", "", "2",  "",  "1", "11"};
constexpr ClothingTable HipsterClothing = {"5",  "",  "333", "4444", "333", "1",
                                           "44", "2", "5",   "",     "",    "333"};

//-----------------------------------------------------------------------------
// Models, weapons and sounds, from the game's data
//-----------------------------------------------------------------------------

struct Wardrobe {
    std::string_view model;
    // Points at one of the constant tables above, which live as long as the program, so the
    // pointer can be copied into a ModelInfo without any ownership.
    const ClothingTable* clothing;
};

constexpr Wardrobe Wardrobes[] = {
    {"player_zero", &PlayerZeroClothing},       {"player_one", &PlayerOneClothing},
    {"player_two", &PlayerTwoClothing},         {"s_m_y_fireman_01", &FiremanClothing},
    {"a_f_y_tourist_01", &TouristClothing},     {"s_m_y_cop_01", &CopClothing},
    {"s_m_m_paramedic_01", &ParamedicClothing}, {"a_m_y_hipster_01", &HipsterClothing},
};

// Compares hashes because the data rows are looked up by hash. A model without a wardrobe gives
// null, and component_valid then refuses every choice for it.
const ClothingTable* clothing_of(std::uint32_t model) {
    for (const Wardrobe& w : Wardrobes)
        if (name_hash(w.model) == model) return w.clothing;
    return nullptr;
}

} // namespace

//-----------------------------------------------------------------------------
// Catalogue
//-----------------------------------------------------------------------------

void World::build_catalogue() {
    // Fills the three lookups from the parsed tables, keyed by hash, so the other methods here
    // find nothing until this has run. A malformed table throws from tables() before anything is
    // added.
    const game_data::Tables& data = game_data::tables();
    for (const game_data::ModelRow& row : data.models) {
        ModelInfo info;
        info.name = row.name;
        info.hash = row.hash;
        info.kind = row.vehicle ? ModelKind::Vehicle : ModelKind::Character;
        // The parser gives a box to each vehicle row and to no character row, so the else branch
        // handles characters only.
        if (row.box) {
            const auto& b = *row.box;
            info.box = Box{{b[0], b[1], b[2]}, {b[3], b[4], b[5]}};
        } else {
            info.clothing = clothing_of(row.hash);
        }
        // Assigned by hash, so a later row with the same hash replaces the earlier one. The info
        // is moved from and must not be used after this.
        catalogue[info.hash] = std::move(info);
    }
    for (const game_data::WeaponRow& row : data.weapons) {
        // A weapon whose ammo type is "NULL" gets a maximum of 0, whatever count its row has.
        const bool holds_ammo = row.ammo_type != "NULL";
        weapon_catalogue[row.hash] =
            WeaponInfo{row.name, row.hash, holds_ammo, holds_ammo ? row.max_ammo_default : 0};
    }
    for (const game_data::SoundRow& row : data.sounds)
        sound_catalogue.emplace(name_hash(row.set), name_hash(row.name));
}

// Null means the hash is not in the catalogue; callers test for it before they read the entry.
const ModelInfo* World::model_info(std::uint32_t hash) const {
    auto it = catalogue.find(hash);
    return it == catalogue.end() ? nullptr : &it->second;
}

// Looks up by name hash, so letter case does not matter. The entry returned is the catalogue's
// own, and a change to it shows in every later lookup.
ModelInfo* World::model_info_by_name(const std::string& name) {
    auto it = catalogue.find(name_hash(name));
    return it == catalogue.end() ? nullptr : &it->second;
}

// An unknown hash is written in hexadecimal, so log lines can name models that are not in the
// data.
std::string World::model_name(std::uint32_t hash) const {
    const ModelInfo* info = model_info(hash);
    return info ? info->name : hex32(hash);
}

std::string World::weapon_name(std::uint32_t hash) const {
    const WeaponInfo* info = weapon_info(hash);
    return info ? info->name : hex32(hash);
}

const WeaponInfo* World::weapon_info(std::uint32_t hash) const {
    auto it = weapon_catalogue.find(hash);
    return it == weapon_catalogue.end() ? nullptr : &it->second;
}

bool World::sound_known(std::string_view set, std::string_view name) const {
    return sound_catalogue.contains({name_hash(set), name_hash(name)});
}

//-----------------------------------------------------------------------------
// Clothing
//-----------------------------------------------------------------------------

bool World::component_valid(std::uint32_t model, int component, int drawable, int texture) const {
    const ModelInfo* info = model_info(model);
    if (!info || !info->clothing) return false;
    // The sign tests must come before the casts below, since a negative number would turn into a
    // huge index. The 12 matches the number of strings in each clothing table.
    if (component < 0 || component >= 12 || drawable < 0 || texture < 0) return false;
    const std::string_view drawables = (*info->clothing)[static_cast<std::size_t>(component)];
    if (static_cast<std::size_t>(drawable) >= drawables.size()) return false;
    // The digit is the texture count and textures start at 0. For the cop's component 2, "21",
    // drawable 0 accepts textures 0 and 1, and drawable 1 accepts only texture 0.
    return texture < drawables[static_cast<std::size_t>(drawable)] - '0';
}

} // namespace sim
