// The equipment locker: five tools in order with 1000 rounds each, what the game lets
// the player hold of them, and the message.
#include "plugin_support.h"

#include "model/plugin_model.h"

#include <gtest/gtest.h>

using namespace plugin_test;
using namespace native;

namespace {

// The order matters: the tests match this list by index against the player's weapons and the
// recorded calls.
const char* const Weapons[] = {"WEAPON_CROWBAR", "WEAPON_STUNGUN", "WEAPON_FIREEXTINGUISHER",
                               "WEAPON_PETROLCAN", "WEAPON_HATCHET"};

TEST(EquipmentLocker, GivesTheFiveToolsInOrderWith1000Each) {
    TestRun run(Steps().open_sub_menu(1).tap("num5").end(200));
    run.run();
    const sim::Character* player = run.world().player_character();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->weapons.size(), 5u);
    // Melee tools hold no ammunition; the stun gun holds 250 at the default skill.
    const int holds[] = {0, 250, 1000, 1000, 0};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(player->weapons[k].first, hash_of(Weapons[k])) << Weapons[k];
        EXPECT_EQ(player->weapons[k].second, holds[k]) << Weapons[k];
    }
    // The world must not have ignored any of the calls.
    EXPECT_EQ(run.world().calls_ignored, 0u);

    Records calls = natives_from_last_sound(run);
    ASSERT_GT(calls.size(), 12u); // the order: action_sequence_test.cpp
    // After the handle in calls[1] come pairs of name hash and give: tool 0 uses calls 2 and 3,
    // tool 4 uses 10 and 11, which the size check above covers.
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(calls[2 + 2 * k]->args[0].s, Weapons[k]);
        const TraceRecord* give = calls[3 + 2 * k];
        EXPECT_EQ(give->args[0].i, calls[1]->result.i);
        EXPECT_EQ(give->args[1].i, hash_of(Weapons[k]));
        EXPECT_EQ(give->args[2].i, 1000);
        EXPECT_EQ(give->args[3].i, 0);
    }
    const sim::TextRun* message = text_run(run, "all equipment added");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->centred);
    EXPECT_EQ(title_of(run.world().last_draw_list), "EQUIPMENT LOCKER: ");
}

TEST(EquipmentLocker, SelectingAgainGivesEverythingAgainAndRenewsTheMessage) {
    TestRun run(Steps().open_sub_menu(1).tap("num5", 1000).tap("num5").end(3000), false);
    run.run();
    const auto& sounds = run.world().sounds;
    // The message time is measured from the second key press. Had the message not been renewed, it
    // would end earlier and miss the lower bound.
    const std::uint32_t second = sounds.back().tick;
    const sim::TextRun* message = text_run(run, "all equipment added");
    ASSERT_NE(message, nullptr);
    EXPECT_GE(message->last_tick - second, sim::model::StatusShowMs - 20);
    EXPECT_LT(message->last_tick - second, sim::model::StatusShowMs);
    const sim::Character* player = run.world().player_character();
    // Giving a tool again adds no second entry.
    ASSERT_EQ(player->weapons.size(), 5u);
}

TEST(EquipmentLocker, TheRowIsPaddedAndAlwaysSelected) {
    // One key down and one up; with a single row the selection has nowhere else to go. The caption
    // has 17 characters, so one space pads it to 18.
    TestRun run(Steps().open_sub_menu(1).tap("num2").tap("num8").end(300));
    run.run();
    EXPECT_EQ(texts_of(run.world().last_draw_list),
              (std::vector<std::string>{"EQUIPMENT LOCKER: ", "GET ALL EQUIPMENT "}));
    EXPECT_EQ(selected_of(run.world().last_draw_list), "GET ALL EQUIPMENT ");
}

} // namespace
