// Partners: a firefighter at the player's own position with a stun gun, in the
// player's group for good, the model loaded first.
#include "plugin_support.h"

#include <gtest/gtest.h>

using namespace plugin_test;
using namespace native;

namespace {

// Everyone in the world but the player. The pointers lead into the world's own characters, so use
// them only while the run exists and no character is removed.
std::vector<const sim::Character*> partners(sim::World& world) {
    std::vector<const sim::Character*> out;
    for (const auto& [handle, c] : world.characters)
        if (handle != world.player.character) out.push_back(&c);
    return out;
}

class ThreePartners : public testing::TestWithParam<const char*> {};

// The parameter holds further settings lines, added after the player's position. The three selects
// follow each other at 400 ms, and each must yield a partner of its own with the same properties.
TEST_P(ThreePartners, JoinThePlayersGroupForGood) {
    const std::string settings = std::string("player-at 10 20 5 45\n") + GetParam();
    TestRun run(
        Steps(settings).open_sub_menu(2).tap("num5", 400).tap("num5", 400).tap("num5").end(300),
        false);
    run.run();
    sim::World& world = run.world();
    const auto found = partners(world);
    ASSERT_EQ(found.size(), 3u);
    for (const sim::Character* p : found) {
        EXPECT_EQ(p->model, hash_of("s_m_y_fireman_01"));
        EXPECT_NEAR(p->position.x, 10, 1e-4);
        EXPECT_NEAR(p->position.y, 20, 1e-4);
        EXPECT_NEAR(p->position.z, 5, 1e-4);
        EXPECT_EQ(p->ped_type, 26);
        // The heading is a fixed 1, not taken from the player, whose settings line ends in 45.
        EXPECT_FLOAT_EQ(p->heading, 1.0f);
        EXPECT_EQ(p->group, world.player.group);
        EXPECT_TRUE(p->never_leaves_group);
        EXPECT_FALSE(p->combat_ability) << "kept in the group, its combat ability untouched";
        EXPECT_FALSE(p->can_switch_weapons);
        ASSERT_EQ(p->weapons.size(), 1u);
        EXPECT_EQ(p->weapons[0].first, hash_of("WEAPON_STUNGUN"));
        EXPECT_EQ(p->weapons[0].second, 1);
    }
    // The player is not counted among the members, so three partners make three.
    EXPECT_EQ(world.group_members.size(), 3u);
    for (const sim::TextRun& r : world.text_runs) EXPECT_FALSE(r.centred) << r.text;
    EXPECT_EQ(title_of(world.last_draw_list), "PARTNER OPTIONS: ");
}

// The fireman model is not resident at the start, and loads in 2 or in 6 frames.
INSTANTIATE_TEST_SUITE_P(Loads, ThreePartners, testing::Values("", "load-frames 6\n"),
                         [](const auto& p) {
                             return std::string(*p.param ? "LoadIn6Frames" : "LoadIn2Frames");
                         });

// The order of the calls is pinned in action_sequence_test.cpp; here, their arguments.
TEST(PartnerOptions, SpawnCallsPassThePartnerOn) {
    // Follows the values from call to call: a handle returned by one call must turn up as an
    // argument of later ones. The list starts with the sound of the select, so the spawn's own
    // calls begin at index 1.
    TestRun run(Steps().open_sub_menu(2).tap("num5").end(200));
    run.run();
    const Records calls = natives_from_last_sound(run);
    // Each call of the sequence by its position in the collapsed list.
    std::vector<const TraceRecord*> seq;
    // Merges a run of load polls into its first one. The number of polls depends on how many
    // frames the model takes to load, and without this the indexes below would shift with it. The
    // collapse() helper does the same for hashes, but here the arguments are needed too.
    for (const TraceRecord* r : calls)
        if (seq.empty() || !(r->hash == ModelLoaded && seq.back()->hash == ModelLoaded))
            seq.push_back(r);
    // The highest index used below is 14.
    ASSERT_GE(seq.size(), 15u);
    const std::int64_t character = run.world().player.character;
    // The handle returned by the creating call. The calls at 10, 12, 13 and 14 must all receive it
    // as their first argument.
    const std::int64_t partner = seq[9]->result.i;
    EXPECT_EQ(seq[1]->args[0].s, "s_m_y_fireman_01");
    EXPECT_EQ(seq[6]->args[0].i, character);
    // Three zero offsets put the partner at the player's own position.
    for (int k = 1; k < 4; ++k) EXPECT_FLOAT_EQ(seq[6]->args[k].f, 0.0f);
    EXPECT_EQ(seq[7]->args[0].s, "s_m_y_fireman_01");
    EXPECT_EQ(seq[8]->args[0].i, character);
    EXPECT_EQ(seq[9]->args[0].i, 26);
    EXPECT_EQ(seq[9]->args[1].i, hash_of("s_m_y_fireman_01"));
    EXPECT_FLOAT_EQ(seq[9]->args[5].f, 1.0f);
    EXPECT_EQ(seq[10]->args[0].i, partner);
    EXPECT_EQ(seq[10]->args[1].i, 0);
    EXPECT_EQ(seq[11]->args[0].s, "WEAPON_STUNGUN");
    EXPECT_EQ(seq[12]->args[0].i, partner);
    EXPECT_EQ(seq[12]->args[2].i, 1);
    EXPECT_EQ(seq[13]->args[0].i, partner);
    EXPECT_EQ(seq[13]->args[1].i, 1);
    EXPECT_EQ(seq[14]->args[0].i, partner);
    // The group comes from the call at index 8, which was asked about the player, so the partner
    // joins the player's group and not a fixed one.
    EXPECT_EQ(seq[14]->args[1].i, seq[8]->result.i);
}

// The menu must still be drawn afterwards: a model that does not exist ends the action, not the
// menu.
TEST(PartnerOptions, MissingModelSpawnsNothing) {
    TestRun run(Steps("missing-model s_m_y_fireman_01\n").open_sub_menu(2).tap("num5").end(200));
    run.run();
    EXPECT_EQ(run.trace.count(CreateCharacter), 0u);
    EXPECT_TRUE(partners(run.world()).empty());
    EXPECT_EQ(title_of(run.world().last_draw_list), "PARTNER OPTIONS: ");
}

TEST(PartnerOptions, HoldingSelectSpawnsOnePartnerPerPass) {
    TestRun run(Steps("frame-ms 10\n").open_sub_menu(2).hold("num5", 1000, 1200).end(), false);
    run.run();
    std::size_t selects = 0;
    // Counts the sounds from 1300 ms on, which leaves out those of opening the menus. The
    // comparison adds 1 or 0.
    for (std::uint32_t t : sound_ticks(run)) selects += t >= 10'000'000 + 1300;
    EXPECT_GE(selects, 4u);
    // The exact number of passes is left open above; what must hold is one partner for each select
    // sound.
    EXPECT_EQ(partners(run.world()).size(), selects);
}

} // namespace
