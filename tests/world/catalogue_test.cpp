// The model catalogue, the name hash and weapon names.
#include "world/game_data.h"
#include "world_fixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace world_test {
namespace {

//-----------------------------------------------------------------------------
// Name hash
//-----------------------------------------------------------------------------

struct HashCase {
    const char* name;
    std::uint32_t hash;
};

TEST(NameHash, MatchesTheGamesHashesOfKnownNames) {
    // The expected values are written out, not computed, so a change to the hash cannot pass by
    // agreeing with itself. Names in upper and lower case are both here.
    const HashCase cases[] = {
        {"player_zero", 0x0D7114C9},      {"FIRETRUK", 0x73920F8E},
        {"POLMAV", 0x1517D4D9},           {"s_m_y_fireman_01", 0xB6B1EDA8},
        {"a_f_y_tourist_01", 0x563B8570}, {"asea", 0x94204D89},
        {"WEAPON_STUNGUN", 0x3656C8C1},   {"WEAPON_PISTOL", 0x1B06D571},
        {"WEAPON_CROWBAR", 0x84BD7BFD},   {"", 0},
    };
    for (const HashCase& c : cases) EXPECT_EQ(sim::name_hash(c.name), c.hash) << c.name;
}

TEST(NameHash, IgnoresLetterCase) {
    EXPECT_EQ(sim::name_hash("firetruk"), sim::name_hash("FIRETRUK"));
    EXPECT_EQ(sim::name_hash("Player_Zero"), sim::name_hash("player_zero"));
    // Guards against a hash that ignores more than letter case.
    EXPECT_NE(sim::name_hash("player_zero"), sim::name_hash("player_one"));
}

using CatalogueTest = WorldTest;

TEST_F(CatalogueTest, HashNativeHashesTheTextAndTreatsNullAsEmpty) {
    EXPECT_EQ(call_hash(native::HashOfName, "FIRETRUK"), 0x73920F8Eu);
    // Null has to be answered with 0, not read as text.
    EXPECT_EQ(call_hash(native::HashOfName, nullptr), 0u);
}

//-----------------------------------------------------------------------------
// Models
//-----------------------------------------------------------------------------

struct ModelCase {
    const char* name;
    // Decides every expectation below: the kind, whether there is clothing, and the answer of
    // ModelIsVehicle.
    bool vehicle;
};

TEST_F(CatalogueTest, KnowsEachModelTheMenusUseAndItsKind) {
    const ModelCase cases[] = {
        {"player_zero", false},      {"player_one", false},
        {"player_two", false},       {"s_m_y_fireman_01", false},
        {"a_f_y_tourist_01", false}, {"asea", true},
        {"FIRETRUK", true},          {"POLMAV", true},
    };
    for (const ModelCase& c : cases) {
        // Adds the model's name to any failure in this round, as the checks themselves do not
        // print it.
        SCOPED_TRACE(c.name);
        const sim::ModelInfo* info = world.model_info(hash(c.name));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->name, c.name);
        EXPECT_EQ(info->kind, c.vehicle ? sim::ModelKind::Vehicle : sim::ModelKind::Character);
        // Compares two truth values, so it fails both for a character without clothing and for a
        // vehicle with some.
        EXPECT_EQ(info->clothing != nullptr, !c.vehicle);
        EXPECT_TRUE(call_bool(native::ModelInData, hash(c.name)));
        EXPECT_TRUE(call_bool(native::ModelValid, hash(c.name)));
        EXPECT_EQ(call_bool(native::ModelIsVehicle, hash(c.name)), c.vehicle);
    }
}

TEST_F(CatalogueTest, HasAFewMoreModelsOfEachKind) {
    int characters = 0, vehicles = 0;
    // The key must agree with the entry's own name, or lookups by hash and by name would find
    // different models. The conditional below yields one of the two counters itself, so the
    // increment lands on it.
    for (const auto& [h, info] : world.catalogue) {
        EXPECT_EQ(h, sim::name_hash(info.name));
        (info.kind == sim::ModelKind::Vehicle ? vehicles : characters)++;
    }
    // The test above names five characters and three vehicles, so these bounds ask for at least
    // one more of each.
    EXPECT_GT(characters, 5);
    EXPECT_GT(vehicles, 3);
}

TEST_F(CatalogueTest, FindsModelsByNameInAnyCase) {
    // Checked first because the next line dereferences the result. The name that comes back is the
    // catalogue's spelling, not the caller's.
    ASSERT_NE(world.model_info_by_name("firetruk"), nullptr);
    EXPECT_EQ(world.model_info_by_name("firetruk")->name, "FIRETRUK");
    EXPECT_EQ(world.model_info_by_name("S_M_Y_FIREMAN_01")->name, "s_m_y_fireman_01");
    EXPECT_EQ(world.model_info_by_name("no_such_model"), nullptr);
}

TEST_F(CatalogueTest, NamesUnknownHashesInHexadecimal) {
    EXPECT_EQ(world.model_name(hash("POLMAV")), "POLMAV");
    // Padded with zeros to eight upper-case digits, so 0xABCD becomes 0x0000ABCD.
    EXPECT_EQ(world.model_name(0x0000ABCD), "0x0000ABCD");
    EXPECT_EQ(world.weapon_name(hash("WEAPON_HATCHET")), "WEAPON_HATCHET");
    EXPECT_EQ(world.weapon_name(0xDEADBEEF), "0xDEADBEEF");
}

// A weapon missing from the catalogue would come back as hexadecimal text and fail the comparison.
// Six are listed, so the size check asks for at least one more.
TEST_F(CatalogueTest, NamesEveryWeaponThePlugInGives) {
    for (const char* w : {"WEAPON_CROWBAR", "WEAPON_STUNGUN", "WEAPON_FIREEXTINGUISHER",
                          "WEAPON_PETROLCAN", "WEAPON_HATCHET", "WEAPON_PISTOL"})
        EXPECT_EQ(world.weapon_name(hash(w)), w);
    EXPECT_GT(world.weapon_catalogue.size(), 6u);
}

//-----------------------------------------------------------------------------
// The game's data tables
//-----------------------------------------------------------------------------

// Each row's hash is the game's hash of its name, and the catalogue holds the row.
TEST_F(CatalogueTest, EveryHashInTheGamesDataIsTheHashOfItsName) {
    const sim::game_data::Tables& data = sim::game_data::tables();
    // Exact counts, so a row lost in parsing is noticed; adding a row to a table means changing
    // its number here.
    ASSERT_EQ(data.models.size(), 14u);
    ASSERT_EQ(data.weapons.size(), 11u);
    ASSERT_EQ(data.sounds.size(), 36u);
    for (const auto& m : data.models) {
        EXPECT_EQ(sim::name_hash(m.name), m.hash) << "models.tsv:" << m.line << " " << m.name;
        const sim::ModelInfo* info = world.model_info(m.hash);
        ASSERT_NE(info, nullptr) << m.name;
        EXPECT_EQ(info->name, m.name);
        // Vehicles have a box and characters have none, and the check holds in both directions.
        EXPECT_EQ(info->box.has_value(), m.vehicle) << m.name;
    }
    for (const auto& w : data.weapons) {
        EXPECT_EQ(sim::name_hash(w.name), w.hash) << "weapons.tsv:" << w.line << " " << w.name;
        EXPECT_EQ(world.weapon_name(w.hash), w.name);
    }
    // Sounds carry no hash to check; they are looked up by set and name together.
    for (const auto& s : data.sounds) EXPECT_TRUE(world.sound_known(s.set, s.name)) << s.name;
}

TEST_F(CatalogueTest, TheBuildEmbedsTheTablesOfTheRepository) {
    for (const auto& [file, embedded] : {std::pair{"models.tsv", sim::game_data::models_tsv()},
                                         std::pair{"weapons.tsv", sim::game_data::weapons_tsv()},
                                         std::pair{"sounds.tsv", sim::game_data::sounds_tsv()}}) {
        // Opened as binary so that line endings are compared byte for byte with the embedded text.
        std::ifstream in(std::string(CINDERLOCK_GAME_DATA) + "/" + file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), embedded) << file;
    }
}

TEST(GameData, AMalformedRowNamesItsFileAndLine) {
    // Turns the exception into its text so that messages can be compared whole. A parse that
    // succeeds gives "no error", which then shows up in the failed comparison.
    const auto error = [](const char* models, const char* weapons) {
        try {
            sim::game_data::parse(models, weapons, "");
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(error("# header\nasea\tvehicle\tSEDAN CAR\t0x94204D8\t0\t0\t0\t1\t1\t1\n", ""),
              "models.tsv:2: hash '0x94204D8' is not 0x and eight hexadecimal digits");
    EXPECT_EQ(error("", "WEAPON_PISTOL\t0x1B06D571\tGROUP_PISTOL\tAMMO_PISTOL\tmany\t1\t1\n"),
              "weapons.tsv:1: 'many' is not a count");
}

TEST_F(CatalogueTest, UnknownAndRemovedModelsAreNotInTheData) {
    EXPECT_FALSE(call_bool(native::ModelInData, hash("no_such_model")));
    EXPECT_FALSE(call_bool(native::ModelValid, hash("no_such_model")));
    EXPECT_FALSE(call_bool(native::ModelIsVehicle, hash("no_such_model")));
    // The entry stays in the catalogue and is still of the vehicle kind, yet all three natives
    // must now answer false, just as for a name that was never there.
    world.model_info_by_name("asea")->in_data = false;
    EXPECT_FALSE(call_bool(native::ModelInData, hash("asea")));
    EXPECT_FALSE(call_bool(native::ModelValid, hash("asea")));
    EXPECT_FALSE(call_bool(native::ModelIsVehicle, hash("asea")));
}

} // namespace
} // namespace world_test
