// The model catalogue, the name hash and weapon names.
#include "world_fixture.h"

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
    EXPECT_NE(sim::name_hash("player_zero"), sim::name_hash("player_one"));
}

using CatalogueTest = WorldTest;

TEST_F(CatalogueTest, HashNativeHashesTheTextAndTreatsNullAsEmpty) {
    EXPECT_EQ(call_hash(native::HashOfName, "FIRETRUK"), 0x73920F8Eu);
    EXPECT_EQ(call_hash(native::HashOfName, nullptr), 0u);
}

//-----------------------------------------------------------------------------
// Models
//-----------------------------------------------------------------------------

struct ModelCase {
    const char* name;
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
        SCOPED_TRACE(c.name);
        const sim::ModelInfo* info = world.model_info(hash(c.name));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->name, c.name);
        EXPECT_EQ(info->kind, c.vehicle ? sim::ModelKind::Vehicle : sim::ModelKind::Character);
        EXPECT_EQ(info->clothing != nullptr, !c.vehicle);
        EXPECT_TRUE(call_bool(native::ModelInData, hash(c.name)));
        EXPECT_TRUE(call_bool(native::ModelValid, hash(c.name)));
        EXPECT_EQ(call_bool(native::ModelIsVehicle, hash(c.name)), c.vehicle);
    }
}

TEST_F(CatalogueTest, HasAFewMoreModelsOfEachKind) {
    int characters = 0, vehicles = 0;
    for (const auto& [h, info] : world.catalogue) {
        EXPECT_EQ(h, sim::name_hash(info.name));
        (info.kind == sim::ModelKind::Vehicle ? vehicles : characters)++;
    }
    EXPECT_GT(characters, 5);
    EXPECT_GT(vehicles, 3);
}

TEST_F(CatalogueTest, FindsModelsByNameInAnyCase) {
    ASSERT_NE(world.model_info_by_name("firetruk"), nullptr);
    EXPECT_EQ(world.model_info_by_name("firetruk")->name, "FIRETRUK");
    EXPECT_EQ(world.model_info_by_name("S_M_Y_FIREMAN_01")->name, "s_m_y_fireman_01");
    EXPECT_EQ(world.model_info_by_name("no_such_model"), nullptr);
}

TEST_F(CatalogueTest, NamesUnknownHashesInHexadecimal) {
    EXPECT_EQ(world.model_name(hash("POLMAV")), "POLMAV");
    EXPECT_EQ(world.model_name(0x0000ABCD), "0x0000ABCD");
    EXPECT_EQ(world.weapon_name(hash("WEAPON_HATCHET")), "WEAPON_HATCHET");
    EXPECT_EQ(world.weapon_name(0xDEADBEEF), "0xDEADBEEF");
}

TEST_F(CatalogueTest, NamesEveryWeaponThePlugInGives) {
    for (const char* w : {"WEAPON_CROWBAR", "WEAPON_STUNGUN", "WEAPON_FIREEXTINGUISHER",
                          "WEAPON_PETROLCAN", "WEAPON_HATCHET", "WEAPON_PISTOL"})
        EXPECT_EQ(world.weapon_name(hash(w)), w);
    EXPECT_GT(world.weapon_names.size(), 6u);
}

TEST_F(CatalogueTest, UnknownAndRemovedModelsAreNotInTheData) {
    EXPECT_FALSE(call_bool(native::ModelInData, hash("no_such_model")));
    EXPECT_FALSE(call_bool(native::ModelValid, hash("no_such_model")));
    EXPECT_FALSE(call_bool(native::ModelIsVehicle, hash("no_such_model")));
    world.model_info_by_name("asea")->in_data = false;
    EXPECT_FALSE(call_bool(native::ModelInData, hash("asea")));
    EXPECT_FALSE(call_bool(native::ModelValid, hash("asea")));
    EXPECT_FALSE(call_bool(native::ModelIsVehicle, hash("asea")));
}

} // namespace
} // namespace world_test
