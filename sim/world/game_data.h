// game_data.h: the game's own data tables (sim/world/data/models.tsv, weapons.tsv,
// sounds.tsv), compiled into the simulator and read once. The world builds its
// catalogue of models, weapons and front-end sounds from them.
#pragma once

#include "world/embedded_file.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim::game_data {

// The tables as the build embedded them (cmake/game-data.cmake), and each one's text.
std::span<const EmbeddedFile> embedded_tables();
std::string_view models_tsv();
std::string_view weapons_tsv();
std::string_view sounds_tsv();

struct ModelRow {
    std::string name;
    bool vehicle = false; // kind: vehicle, else character
    std::string type;     // the game's character type or vehicle class and type
    std::uint32_t hash = 0;
    // Vehicles: min x, min y, min z, max x, max y, max z in the model's own frame, metres.
    std::optional<std::array<float, 6>> box;
    int line = 0;
};

struct WeaponRow {
    std::string name;
    std::uint32_t hash = 0;
    std::string group;
    std::string ammo_type;    // "NULL": holds no ammunition
    int max_ammo_default = 0; // the most rounds a character holds at the default skill
    int line = 0;
};

struct SoundRow {
    std::string set, name;
    int line = 0;
};

struct Tables {
    std::vector<ModelRow> models;
    std::vector<WeaponRow> weapons;
    std::vector<SoundRow> sounds;
};

// Reads the three tables; a malformed line throws std::runtime_error
// "FILE:LINE: what is wrong".
Tables parse(std::string_view models, std::string_view weapons, std::string_view sounds);

// The embedded tables, parsed on first use.
const Tables& tables();

} // namespace sim::game_data
