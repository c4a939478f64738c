// The model catalogue, the name hash, weapon names and the natives table itself.
#include "world_fixture.h"

#include <set>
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

//-----------------------------------------------------------------------------
// The natives table
//-----------------------------------------------------------------------------

struct Signature {
    std::uint64_t hash;
    const char* args;
    char result;
};

// Every native the plug-in calls, with its argument slots and result.
constexpr Signature Signatures[] = {
    {0x888D57E407E63624, "oo", 'v'},       {0x66E0276CC5F6B9DA, "i", 'v'},
    {0x07C837F9A01C34C9, "ff", 'v'},       {0xBE6B23FFA53FB442, "iiii", 'v'},
    {0xC02F4DBFB51D988B, "b", 'v'},        {0x465C84BC39F1C351, "iiiii", 'v'},
    {0x441603240D202FA6, "iiiii", 'v'},    {0x63145D9C883A1A70, "ff", 'v'},
    {0x25FBB336DF1804CB, "s", 'v'},        {0x6C188BE134E074AA, "s", 'v'},
    {0xCD015E5BB0D96A57, "ff", 'v'},       {0x521FB041D93DD0E4, "s", 'v'},
    {0x9040DFB09BE75706, "ff", 'i'},       {0xDB88A37483346780, "fi", 'f'},
    {0x3A618A217E5154F0, "ffffiiii", 'v'}, {0x67C540AA08E4A6F5, "issi", 'v'},
    {0x4F8644AF03D0E0D6, "", 'i'},         {0xD80958FC74E988A6, "", 'i'},
    {0x388A47C51ABDAC8E, "ib", 'b'},       {0x00A1CADD00108836, "ih", 'v'},
    {0xB302540597885499, "i", 'v'},        {0x39FF19C64EF7DA5B, "iib", 'v'},
    {0x7239B21A38F536BA, "i", 'b'},        {0x5F9532F3B5CC2551, "i", 'b'},
    {0x9F47B058362C84B5, "i", 'h'},        {0x1899F328B0E12848, "ifff", 'V'},
    {0x45EEE61580806D63, "i", 'v'},        {0xE825F6B6CEA7671D, "iiii", 'b'},
    {0x262B14F48D29DE80, "iiiii", 'v'},    {0xB282DC6EBD803C75, "ihib", 'v'},
    {0xBF0FD6E56C964FCB, "ihibb", 'v'},    {0xD49F9B0955C367DE, "ihffffbb", 'i'},
    {0xAF35D0D2583051B0, "hffffbb", 'i'},  {0x6B83617E04503888, "fffib", 'i'},
    {0xBA71116ADF5B514C, "ibb", 'v'},      {0x5A039BB0BCA604B6, "fff", 'i'},
    {0x03D7FB09E75D6B7E, "ib", 'v'},       {0xF162E133B4E7A675, "i", 'i'},
    {0xED7F7EFE9FABF340, "ib", 'v'},       {0xC7622C0D36B2FDA8, "ib", 'v'},
    {0x9F3480FE65DB31B5, "ii", 'v'},       {0x997ABD671D25CA0B, "ib", 'b'},
    {0x6094AD011A2EA87D, "i", 'i'},        {0x7141766F91D15BEA, "iiii", 'v'},
    {0xF095C0405307B21B, "i", 'b'},        {0x36CED73BFED89754, "iiii", 'v'},
    {0x49733E92263139D1, "i", 'v'},        {0x629BFA74418D6239, "r", 'v'},
    {0xD24D37CC275948CC, "s", 'h'},        {0x35B9E0803292B641, "h", 'b'},
    {0xC0296A2EDF545E92, "h", 'b'},        {0x19AAC8F07BFEC53E, "h", 'b'},
    {0x963D27A58DF860AC, "h", 'v'},        {0x98A4EB5D89A0C952, "h", 'b'},
    {0xE532F5D78798DAAB, "h", 'v'},
};

TEST(NativesTable, AnswersEveryNativeWithItsSlotsAndResult) {
    for (const Signature& s : Signatures) {
        const sim::NativeSpec* native = sim::find_native(s.hash);
        ASSERT_NE(native, nullptr) << std::hex << s.hash;
        EXPECT_EQ(native->hash, s.hash);
        EXPECT_EQ(native->args, s.args) << native->role;
        EXPECT_EQ(native->result, s.result) << native->role;
        EXPECT_NE(native->fn, nullptr);
        EXPECT_GT(std::string(native->role).size(), 3u);
    }
    EXPECT_EQ(sim::all_natives().size(), std::size(Signatures));
}

TEST(NativesTable, KnowsNoOtherHash) {
    for (std::uint64_t h : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull, 0x888D57E407E63625ull,
                            0x000000000E63624ull, 0x888D57E400000000ull})
        EXPECT_EQ(sim::find_native(h), nullptr) << std::hex << h;
}

TEST(NativesTable, ListsEachHashOnceWithKnownKindLetters) {
    std::set<std::uint64_t> seen;
    for (const sim::NativeSpec& native : sim::all_natives()) {
        EXPECT_TRUE(seen.insert(native.hash).second) << std::hex << native.hash;
        EXPECT_EQ(std::string(native.args).find_first_not_of("ihbfsor"), std::string::npos)
            << native.role;
        EXPECT_NE(std::string("vihbfV").find(native.result), std::string::npos) << native.role;
        EXPECT_EQ(sim::find_native(native.hash), &native);
    }
}

} // namespace
} // namespace world_test
