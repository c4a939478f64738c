// Duty options and the skin changer: suiting up, going off duty, broadcasting.
#include "plugin_support.h"

#include <gtest/gtest.h>

#include <map>

using namespace plugin_test;
using namespace native;

namespace {

// Builds a scenario that stands in the skin changer: SUIT UP is the row selected when sub-menu 0
// opens, so num5 picks it without moving. Settings go in front of the steps, and the caller adds
// the tap that applies the suit.
Steps skin_changer_open(const std::string& settings = "") {
    Steps steps(settings);
    steps.open_sub_menu(0).tap("num5", 400);
    return steps;
}

//-----------------------------------------------------------------------------
// Suit up and the skin changer
//-----------------------------------------------------------------------------

TEST(DutyOptions, SuitUpClearsTheWantedLevelAndOpensTheSkinChanger) {
    Steps steps;
    // The wanted level is raised first, so that a final level of 0 proves it was cleared.
    steps.event("wanted 3").open_sub_menu(0).tap("num5");
    TestRun run(steps.end());
    run.run();
    EXPECT_EQ(run.world().player.wanted_level, 0);
    // One call is expected, for player 0 with level 0; a second one, for example from a later
    // frame, would fail here.
    const Records set = run.trace.natives(SetWantedLevel);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0]->args[0].i, 0);
    EXPECT_EQ(set[0]->args[1].i, 0);
    EXPECT_EQ(set[0]->args[2].i, 1);
    const DrawList& list = run.world().last_draw_list;
    EXPECT_EQ(texts_of(list), (std::vector<std::string>{"SKIN CHANGER   1 / 1", "FIRE SUIT"}));
    EXPECT_EQ(selected_of(list), "FIRE SUIT");
}

// Applies the suit, then walks the recorded native calls and checks each validity question against
// its neighbours: the handle asked before it, and the clothing set after it when the answer was
// yes. The pinned numbers at the end fix the order in which the random generator is used.
TEST(SkinChanger, AppliesTheFiremanWithARandomValidOutfit) {
    TestRun run(skin_changer_open().tap("num5", 800).end());
    run.run();
    sim::World& world = run.world();
    const std::uint32_t fireman = hash_of("s_m_y_fireman_01");
    const sim::Character* player = world.player_character();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->model, fireman);

    // Drawable then texture from the generator seeded with the tick at script start;
    // a component takes the first valid pick, or keeps its default after 100 misses.
    // For the scenarios' start tick the picks are these, pinned.
    std::map<int, int> attempts;
    std::vector<std::pair<int, int>> picks; // the first eight asked about
    const Records calls = run.trace.natives();
    // An index is used rather than a range loop because the calls before and after are needed.
    for (std::size_t k = 0; k < calls.size(); ++k) {
        const TraceRecord* r = calls[k];
        if (r->hash != ClothingValid) continue;
        const int component = static_cast<int>(r->args[1].i);
        const int drawable = static_cast<int>(r->args[2].i);
        const int texture = static_cast<int>(r->args[3].i);
        if (picks.size() < 8) picks.emplace_back(drawable, texture);
        EXPECT_EQ(r->args[0].i, calls[k - 1]->result.i); // the handle asked just before
        // The answer is compared with the simulated world's own rule, so the outfit is judged
        // against the model being worn.
        EXPECT_EQ(r->result.i != 0, world.component_valid(fireman, component, drawable, texture));
        ++attempts[component];
        // A valid pick is followed by a fresh question for the character and then by the clothing
        // call with the same component, drawable and texture. The asserts stop the test before a
        // wrong call's arguments are read.
        if (r->result.i != 0) {
            ASSERT_EQ(calls[k + 1]->hash, PlayerCharacter);
            ASSERT_EQ(calls[k + 2]->hash, SetClothing);
            const TraceRecord* set = calls[k + 2];
            EXPECT_EQ(set->args[1].i, component);
            EXPECT_EQ(set->args[2].i, drawable);
            EXPECT_EQ(set->args[3].i, texture);
            EXPECT_EQ(set->args[4].i, 0);
        }
    }
    // All eight belong to component 0, which takes 100 tries. An extra draw from the generator, or
    // texture drawn before drawable, would change these pairs.
    EXPECT_EQ(picks, (std::vector<std::pair<int, int>>{
                         {2, 8}, {4, 6}, {2, 9}, {3, 8}, {7, 2}, {0, 6}, {5, 5}, {7, 6}}));
    std::vector<int> tries;
    // The map is ordered by component, so position in the list equals component number as long as
    // all twelve were asked about.
    for (const auto& [component, n] : attempts) tries.push_back(n);
    // Components 0..11 in order; 100 tries: no valid pick, the default kept.
    EXPECT_EQ(tries, (std::vector<int>{100, 100, 24, 49, 47, 100, 100, 100, 100, 9, 100, 3}));
    std::vector<std::pair<int, int>> outfit;
    for (int c = 0; c < 12; ++c)
        outfit.emplace_back(player->components[c].drawable, player->components[c].texture);
    // Components 2, 3 and 11 end with texture 1. Components 4 and 9 also found a valid pick, after
    // 47 and 9 tries, but it was {0, 0}; here they look like the ones that kept their default, and
    // the tries above tell them apart.
    EXPECT_EQ(outfit, (std::vector<std::pair<int, int>>{{0, 0},
                                                        {0, 0},
                                                        {0, 1},
                                                        {0, 1},
                                                        {0, 0},
                                                        {0, 0},
                                                        {0, 0},
                                                        {0, 0},
                                                        {0, 0},
                                                        {0, 0},
                                                        {0, 0},
                                                        {0, 1}}));
    EXPECT_EQ(title_of(world.last_draw_list), "SKIN CHANGER   1 / 1"); // still open
}

// Reduces the trace from the last sound to the model's release to a list of tokens, then compares
// it with the expected order. Calls whose number depends on the random picks or on the load time
// are dropped or folded, so the list stays the same when those change.
TEST(SkinChanger, ApplySequence) {
    TestRun run(skin_changer_open("load-frames 3\n").tap("num5", 800).end());
    run.run();
    std::vector<std::string> got;
    bool on = false;
    for (const TraceRecord& r : run.trace.records) {
        // Records holds pointers into the trace, so comparing addresses finds this very record and
        // not an equal one.
        if (&r == run.trace.natives(PlaySound).back()) on = true;
        if (!on) continue;
        // The validity questions and the character handle are left out because their number
        // follows the random picks.
        if (r.kind == TraceRecord::Native && r.hash != ClothingValid && r.hash != SetClothing &&
            r.hash != PlayerCharacter)
            got.push_back(std::to_string(r.hash));
        if (r.kind == TraceRecord::Native && r.hash == SetClothing) got.push_back("component");
        // Waits of 0 are skipped, which also brings the repeated ModelLoaded calls next to each
        // other for the folding below.
        if (r.kind == TraceRecord::Host && r.name == "scriptWait" && r.arg != 0)
            got.push_back("wait " + std::to_string(r.arg));
        // The release has already been added above, so it closes the list.
        if (r.kind == TraceRecord::Native && r.hash == ReleaseModel) break;
    }
    // Loads and components cut to one each.
    std::vector<std::string> cut;
    // Just these two tokens may repeat. Any other call made twice in a row stays double and fails
    // the comparison.
    for (const std::string& t : got)
        if (cut.empty() ||
            !(t == cut.back() && (t == "component" || t == std::to_string(ModelLoaded))))
            cut.push_back(t);
    const auto n = [](std::uint64_t h) { return std::to_string(h); };
    const std::vector<std::string> expected = {
        n(PlaySound),       n(HashOfName),  n(ModelInData), n(ModelValid),
        n(RequestModel),    n(ModelLoaded), n(PlayerIndex), n(SetPlayerModel),
        n(DefaultClothing), "component",    "wait 100",     n(ReleaseModel)};
    EXPECT_EQ(cut, expected);
    // The default look is put on the new character, after one frame.
    const Records defaults = run.trace.natives(DefaultClothing);
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0]->args[0].i, run.world().player.character);
    const Records components = run.trace.natives(ClothingValid);
    ASSERT_FALSE(components.empty());
    // The clothing questions start in the frame after the default look, not in the same one.
    EXPECT_EQ(components.front()->frame, defaults[0]->frame + 1);
}

TEST(SkinChanger, TwiceAppliesTwiceWithAFreshOutfit) {
    TestRun run(skin_changer_open().tap("num5", 800).tap("num5", 800).end());
    run.run();
    // The model is set again by the second selection even though the player already wears it.
    EXPECT_EQ(run.trace.count(SetPlayerModel), 2u);
    const Records set = run.trace.natives(SetClothing);
    ASSERT_GT(set.size(), 2u);
    EXPECT_EQ(run.world().player_character()->model, hash_of("s_m_y_fireman_01"));
}

// The model is neither requested nor set, and the skin changer stays open.
TEST(SkinChanger, AMissingModelOnlyPlaysTheSound) {
    TestRun run(skin_changer_open("missing-model s_m_y_fireman_01\n").tap("num5").end());
    run.run();
    EXPECT_EQ(run.trace.count(SetPlayerModel), 0u);
    EXPECT_EQ(run.trace.count(RequestModel), 0u);
    EXPECT_EQ(title_of(run.world().last_draw_list), "SKIN CHANGER   1 / 1");
    // Not used, so a death later is left alone.
    EXPECT_EQ(run.trace.count(EntityModel), 0u);
}

TEST(SkinChanger, ASlowLoadHoldsTheMenuUndrawn) {
    Steps steps = skin_changer_open("load-frames 20\n");
    // Read before the tap is added, so it is the time of the key press.
    const std::uint32_t select = steps.now;
    TestRun run(steps.tap("num5", 1000).end());
    // Stops while the 20-frame load is still going on: nothing is drawn and the model is not yet
    // set. The same run then continues to its end, where the menu is back.
    run.run_until(select + 150);
    EXPECT_TRUE(run.world().last_draw_list.empty());
    EXPECT_EQ(run.trace.count(SetPlayerModel), 0u);
    run.run();
    EXPECT_EQ(run.trace.count(SetPlayerModel), 1u);
    EXPECT_EQ(title_of(run.world().last_draw_list), "SKIN CHANGER   1 / 1");
}

//-----------------------------------------------------------------------------
// Off duty
//-----------------------------------------------------------------------------

class OffDuty : public testing::TestWithParam<const char*> {};

TEST_P(OffDuty, LoadsPlayerZeroSetsItReleasesItAndSaysUndressed) {
    // One step down from SUIT UP is OFF DUTY.
    TestRun run(Steps(GetParam()).open_sub_menu(0).down(1).tap("num5").end(300));
    run.run();
    const sim::Character* player = run.world().player_character();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->model, hash_of("player_zero"));
    ASSERT_NE(text_run(run, "undressed"), nullptr);

    const TraceRecord* set = run.trace.natives(SetPlayerModel).back();
    EXPECT_EQ(set->args[0].i, 0);
    EXPECT_EQ(set->args[1].i, hash_of("player_zero"));
    // The last name hashed is the one that was put on.
    EXPECT_EQ(run.trace.natives(HashOfName).back()->args[0].s, "player_zero");
}

// Already wearing it; and wearing another model with "player_zero" not resident.
INSTANTIATE_TEST_SUITE_P(Models, OffDuty,
                         testing::Values("", "player-model s_m_y_fireman_01\nload-frames 5\n"),
                         [](const auto& p) {
                             // The parameter is the settings text; the empty one leaves the
                             // starting model as it is.
                             return std::string(*p.param ? "FromTheFireSuitSlowLoad"
                                                         : "WearingPlayerZero");
                         });

// Without the model the player keeps the fire suit, no message appears and the options menu is
// still drawn.
TEST(OffDutyWithoutPlayerZero, GivesUpSilentlyAndTheMenuGoesOn) {
    TestRun run(Steps("player-model s_m_y_fireman_01\nmissing-model player_zero\n")
                    .open_sub_menu(0)
                    .down(1)
                    .tap("num5")
                    .end(600));
    run.run();
    EXPECT_EQ(run.trace.count(SetPlayerModel), 0u);
    EXPECT_EQ(run.trace.count(RequestModel), 0u);
    EXPECT_EQ(text_run(run, "undressed"), nullptr);
    EXPECT_EQ(run.world().model_name(run.world().player_character()->model), "s_m_y_fireman_01");
    EXPECT_EQ(title_of(run.world().last_draw_list), "FIRE FIGHTER OPTIONS: ");
}

//-----------------------------------------------------------------------------
// Broadcast on duty
//-----------------------------------------------------------------------------

TEST(DutyOptions, BroadcastTogglesAndShowsItsState) {
    Steps steps;
    steps.open_sub_menu(0);
    // These two times mark the quiet moments to look at: before the first move down, and between
    // the two taps that switch the state on and off.
    const std::uint32_t before = steps.now;
    steps.down(2).tap("num5");
    const std::uint32_t on = steps.now;
    steps.tap("num5");
    TestRun run(steps.end());
    run.run_until(before - 100);
    // The selected row stands last in the draw list: SUIT UP is the first row of the menu but
    // comes after the others here.
    EXPECT_EQ(texts_of(run.world().last_draw_list),
              (std::vector<std::string>{"FIRE FIGHTER OPTIONS: ", "OFF DUTY          ",
                                        "BROADCAST ON DUTY  [OFF]", "SUIT UP           "}));
    // Just before the second tap, so the first one has taken effect.
    run.run_until(on - 50);
    EXPECT_EQ(selected_of(run.world().last_draw_list), "BROADCAST ON DUTY  [ON]");
    run.run();
    EXPECT_EQ(selected_of(run.world().last_draw_list), "BROADCAST ON DUTY  [OFF]");
}

} // namespace
