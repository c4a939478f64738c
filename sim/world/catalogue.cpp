// catalogue.cpp: the game's models, weapons and clothing tables, and the names
// reports give their hashes.
#include "world/world.h"

#include "report/format.h"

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
// Models and weapons
//-----------------------------------------------------------------------------

struct CatalogueEntry {
    const char* name;
    ModelKind kind;
    const ClothingTable* clothing;
};

constexpr CatalogueEntry Models[] = {
    {"player_zero", ModelKind::Character, &PlayerZeroClothing},
    {"player_one", ModelKind::Character, &PlayerOneClothing},
    {"player_two", ModelKind::Character, &PlayerTwoClothing},
    {"s_m_y_fireman_01", ModelKind::Character, &FiremanClothing},
    {"a_f_y_tourist_01", ModelKind::Character, &TouristClothing},
    {"s_m_y_cop_01", ModelKind::Character, &CopClothing},
    {"s_m_m_paramedic_01", ModelKind::Character, &ParamedicClothing},
    {"a_m_y_hipster_01", ModelKind::Character, &HipsterClothing},
    {"asea", ModelKind::Vehicle, nullptr},
    {"FIRETRUK", ModelKind::Vehicle, nullptr},
    {"POLMAV", ModelKind::Vehicle, nullptr},
    {"POLICE", ModelKind::Vehicle, nullptr},
    {"AMBULANCE", ModelKind::Vehicle, nullptr},
    {"BLISTA", ModelKind::Vehicle, nullptr},
};

constexpr const char* Weapons[] = {
    "WEAPON_UNARMED",    "WEAPON_CROWBAR", "WEAPON_STUNGUN",      "WEAPON_FIREEXTINGUISHER",
    "WEAPON_PETROLCAN",  "WEAPON_HATCHET", "WEAPON_PISTOL",       "WEAPON_NIGHTSTICK",
    "WEAPON_FLASHLIGHT", "WEAPON_FLARE",   "WEAPON_CARBINERIFLE",
};

} // namespace

//-----------------------------------------------------------------------------
// Catalogue
//-----------------------------------------------------------------------------

void World::build_catalogue() {
    for (const CatalogueEntry& e : Models) {
        ModelInfo info;
        info.name = e.name;
        info.hash = name_hash(e.name);
        info.kind = e.kind;
        info.clothing = e.clothing;
        catalogue[info.hash] = info;
    }
    for (const char* w : Weapons) weapon_names[name_hash(w)] = w;
}

const ModelInfo* World::model_info(std::uint32_t hash) const {
    auto it = catalogue.find(hash);
    return it == catalogue.end() ? nullptr : &it->second;
}

ModelInfo* World::model_info_by_name(const std::string& name) {
    auto it = catalogue.find(name_hash(name));
    return it == catalogue.end() ? nullptr : &it->second;
}

std::string World::model_name(std::uint32_t hash) const {
    const ModelInfo* info = model_info(hash);
    return info ? info->name : hex32(hash);
}

std::string World::weapon_name(std::uint32_t hash) const {
    auto it = weapon_names.find(hash);
    return it == weapon_names.end() ? hex32(hash) : it->second;
}

//-----------------------------------------------------------------------------
// Clothing
//-----------------------------------------------------------------------------

bool World::component_valid(std::uint32_t model, int component, int drawable, int texture) const {
    const ModelInfo* info = model_info(model);
    if (!info || !info->clothing) return false;
    if (component < 0 || component >= 12 || drawable < 0 || texture < 0) return false;
    const std::string_view drawables = (*info->clothing)[static_cast<std::size_t>(component)];
    if (static_cast<std::size_t>(drawable) >= drawables.size()) return false;
    return texture < drawables[static_cast<std::size_t>(drawable)] - '0';
}

} // namespace sim
