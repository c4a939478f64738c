// Clothing: each character model's table of valid variations, the natives that
// ask and set them, and the default outfit.
#include "world_fixture.h"

namespace world_test {
namespace {

// Valid (drawable, texture) pairs of a component, out of the 100 the random outfit tries.
int valid_choices(const sim::World& w, std::uint32_t model, int component) {
    // Tries drawables 0 to 9 with textures 0 to 9, so the result lies between 0 and 100. A pair
    // outside that square is not counted, even if the model's table allows it.
    int n = 0;
    for (int d = 0; d < 10; ++d)
        for (int t = 0; t < 10; ++t) n += w.component_valid(model, component, d, t) ? 1 : 0;
    return n;
}

using ClothingTest = WorldTest;

TEST_F(ClothingTest, TheFirefighterHasComponentsWithNoChoiceAndWithFewChoices) {
    const std::uint32_t fireman = hash("s_m_y_fireman_01");
    int none = 0, few = 0;
    // Components run from 0 to 11. One with no valid pair raises none, one with 1 to 4 pairs
    // raises few, and one with 5 or more raises neither.
    for (int c = 0; c < 12; ++c) {
        const int n = valid_choices(world, fireman, c);
        none += n == 0 ? 1 : 0;
        few += n > 0 && n <= 4 ? 1 : 0;
    }
    EXPECT_GE(none, 1); // the random outfit's fallback to the default
    EXPECT_GE(few, 3);  // found by some random outfits and missed by others
}

TEST_F(ClothingTest, EveryCharacterModelHasATableAndVehiclesNone) {
    for (const auto& [h, info] : world.catalogue) {
        SCOPED_TRACE(info.name);
        int total = 0;
        for (int c = 0; c < 12; ++c) total += valid_choices(world, h, c);
        if (info.kind == sim::ModelKind::Character) {
            // More than 12 pairs over 12 components means that at least one component offers a
            // real choice. A table with a single pair for each would total exactly 12 and fail.
            EXPECT_GT(total, 12);
        } else {
            EXPECT_EQ(total, 0);
        }
    }
}

// One question to a model's table and the answer expected. The model is kept by name so that a
// failure message can show it; the test hashes it when it asks.
struct ValidityCase {
    const char* model;
    int component, drawable, texture;
    bool valid;
};

// The rows sit on both sides of the table's edges: the firefighter's component 0 takes textures 0
// and 1 of drawable 0 but not 2, and component 11 exists while 12 and -1 do not. A vehicle and an
// unknown model must answer false instead of failing.
TEST_F(ClothingTest, AnswersFromTheModelsTable) {
    const ValidityCase cases[] = {
        {"s_m_y_fireman_01", 0, 0, 0, true},   {"s_m_y_fireman_01", 0, 0, 1, true},
        {"s_m_y_fireman_01", 0, 0, 2, false},  {"s_m_y_fireman_01", 0, 1, 0, false},
        {"s_m_y_fireman_01", 1, 0, 0, false},  {"s_m_y_fireman_01", 2, 0, 2, true},
        {"s_m_y_fireman_01", 2, 1, 0, true},   {"s_m_y_fireman_01", 2, 1, 1, false},
        {"s_m_y_fireman_01", 11, 1, 0, true},  {"s_m_y_fireman_01", 12, 0, 0, false},
        {"s_m_y_fireman_01", -1, 0, 0, false}, {"s_m_y_fireman_01", 0, -1, 0, false},
        {"s_m_y_fireman_01", 0, 0, -1, false}, {"player_zero", 3, 3, 8, true},
        {"player_zero", 3, 4, 0, false},       {"player_zero", 3, 0, 9, false},
        {"FIRETRUK", 0, 0, 0, false},          {"no_such_model", 0, 0, 0, false},
    };
    for (const ValidityCase& c : cases)
        EXPECT_EQ(world.component_valid(hash(c.model), c.component, c.drawable, c.texture), c.valid)
            << c.model << " " << c.component << " " << c.drawable << " " << c.texture;
}

TEST_F(ClothingTest, NativesAskAndSetForTheCharactersModel) {
    load("s_m_y_fireman_01");
    call(native::SetPlayerModel, 0, hash("s_m_y_fireman_01"));
    EXPECT_TRUE(call_bool(native::ClothingValid, player(), 2, 1, 0));
    EXPECT_FALSE(call_bool(native::ClothingValid, player(), 1, 0, 0));
    // The handle is asked for again in each call, since changing the model gives the player a new
    // character and the old handle then names nothing.
    call(native::SetClothing, player(), 2, 1, 0, 0);
    EXPECT_EQ(world.player_character()->components[2].drawable, 1);
    EXPECT_EQ(world.player_character()->components[2].texture, 0);
}

TEST_F(ClothingTest, AnInvalidVariationIsIgnoredAndNoted) {
    // A valid variation comes first, so that drawable 1 still being there afterwards shows that
    // the later calls changed nothing. Had the second call been applied, the drawable would be 5.
    call(native::SetClothing, player(), 3, 1, 1, 0);
    call(native::SetClothing, player(), 3, 5, 0, 0); // player_zero's torso has drawables 0..3
    call(native::SetClothing, player(), 99, 0, 0, 0);
    EXPECT_EQ(world.player_character()->components[3].drawable, 1);
    EXPECT_EQ(world.log.back().what,
              "ignored clothing (99, 0, 0) not valid for character " + std::to_string(player()));
}

TEST_F(ClothingTest, DefaultClothingIsTheFirstVariationEverywhere) {
    // Moves each component that has a drawable 1 away from 0, otherwise the default outfit would
    // have nothing to undo and the checks below could pass without it.
    for (int c = 0; c < 12; ++c)
        if (world.component_valid(world.player_character()->model, c, 1, 0))
            call(native::SetClothing, player(), c, 1, 0, 0);
    call(native::DefaultClothing, player());
    for (const sim::Component& part : world.player_character()->components) {
        EXPECT_EQ(part.drawable, 0);
        EXPECT_EQ(part.texture, 0);
    }
}

} // namespace
} // namespace world_test
