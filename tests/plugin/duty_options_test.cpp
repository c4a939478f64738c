// Duty options and the skin changer: suiting up, going off duty, broadcasting.
#include "plugin_support.h"

#include <gtest/gtest.h>

#include <map>

using namespace plugin_test;
using namespace native;

namespace {

constexpr std::uint32_t Start = 10'000'000;

struct Lcg {
    std::uint32_t state;
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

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
    steps.event("wanted 3").open_sub_menu(0).tap("num5");
    TestRun run(steps.end());
    run.run();
    EXPECT_EQ(run.world().player.wanted_level, 0);
    const Records set = run.trace.natives(SetWanted);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0]->args[0].i, 0);
    EXPECT_EQ(set[0]->args[1].i, 0);
    EXPECT_EQ(set[0]->args[2].i, 1);
    const DrawList& list = run.world().last_draw_list;
    EXPECT_EQ(texts_of(list), (std::vector<std::string>{"SKIN CHANGER   1 / 1", "FIRE SUIT"}));
    EXPECT_EQ(selected_of(list), "FIRE SUIT");
}

TEST(SkinChanger, AppliesTheFiremanWithARandomValidOutfit) {
    TestRun run(skin_changer_open().tap("num5", 800).end());
    run.run();
    sim::World& world = run.world();
    const std::uint32_t fireman = hash_of("s_m_y_fireman_01");
    const sim::Character* player = world.player_character();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->model, fireman);

    // Drawable then texture, each next value modulo 10, in the generator's order; a
    // component takes the first valid pick, or keeps its default after 100 misses.
    Lcg lcg{Start};
    std::map<int, int> attempts;
    std::map<int, std::pair<int, int>> chosen;
    const Records calls = run.trace.natives();
    for (std::size_t k = 0; k < calls.size(); ++k) {
        const TraceRecord* r = calls[k];
        if (r->hash != ComponentValid) continue;
        const int component = static_cast<int>(r->args[1].i);
        const int drawable = lcg.next() % 10, texture = lcg.next() % 10;
        ASSERT_EQ(r->args[2].i, drawable);
        ASSERT_EQ(r->args[3].i, texture);
        EXPECT_EQ(r->args[0].i, calls[k - 1]->result.i); // the handle asked just before
        EXPECT_EQ(r->result.i != 0, world.component_valid(fireman, component, drawable, texture));
        ++attempts[component];
        if (r->result.i != 0) {
            ASSERT_EQ(calls[k + 1]->hash, PlayerPed);
            ASSERT_EQ(calls[k + 2]->hash, SetComponent);
            const TraceRecord* set = calls[k + 2];
            EXPECT_EQ(set->args[1].i, component);
            EXPECT_EQ(set->args[2].i, drawable);
            EXPECT_EQ(set->args[3].i, texture);
            EXPECT_EQ(set->args[4].i, 0);
            chosen[component] = {drawable, texture};
        }
    }
    ASSERT_EQ(attempts.size(), 12u); // components 0..11, in order
    bool some_default = false, some_chosen = false;
    for (int c = 0; c < 12; ++c) {
        if (chosen.count(c)) {
            some_chosen = true;
            EXPECT_EQ(player->components[c].drawable, chosen[c].first);
            EXPECT_EQ(player->components[c].texture, chosen[c].second);
        } else {
            some_default = true;
            EXPECT_EQ(attempts[c], 100);
        }
    }
    EXPECT_TRUE(some_default); // the world has components with no valid pick
    EXPECT_TRUE(some_chosen);
    EXPECT_EQ(title_of(world.last_draw_list), "SKIN CHANGER   1 / 1"); // still open
}

TEST(SkinChanger, ApplySequence) {
    TestRun run(skin_changer_open("load-frames 3\n").tap("num5", 800).end());
    run.run();
    std::vector<std::string> got;
    bool on = false;
    for (const TraceRecord& r : run.trace.records) {
        if (&r == run.trace.natives(Sound).back()) on = true;
        if (!on) continue;
        if (r.kind == TraceRecord::Native && r.hash != ComponentValid && r.hash != SetComponent &&
            r.hash != PlayerPed)
            got.push_back(std::to_string(r.hash));
        if (r.kind == TraceRecord::Native && r.hash == SetComponent) got.push_back("component");
        if (r.kind == TraceRecord::Host && r.name == "scriptWait" && r.arg != 0)
            got.push_back("wait " + std::to_string(r.arg));
        if (r.kind == TraceRecord::Native && r.hash == ModelNoLongerNeeded) break;
    }
    // Loads and components cut to one each.
    std::vector<std::string> cut;
    for (const std::string& t : got)
        if (cut.empty() || !(t == cut.back() && (t == "component" || t == std::to_string(Loaded))))
            cut.push_back(t);
    const auto n = [](std::uint64_t h) { return std::to_string(h); };
    const std::vector<std::string> expected = {
        n(Sound),    n(HashName),       n(InData),
        n(Valid),    n(Request),        n(Loaded),
        n(PlayerId), n(SetPlayerModel), n(DefaultComponents),
        "component", "wait 100",        n(ModelNoLongerNeeded)};
    EXPECT_EQ(cut, expected);
    // The default look is put on the new character, after one frame.
    const Records defaults = run.trace.natives(DefaultComponents);
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0]->args[0].i, run.world().player.character);
    const Records components = run.trace.natives(ComponentValid);
    ASSERT_FALSE(components.empty());
    EXPECT_EQ(components.front()->frame, defaults[0]->frame + 1);
}

TEST(SkinChanger, TwiceAppliesTwiceWithAFreshOutfit) {
    TestRun run(skin_changer_open().tap("num5", 800).tap("num5", 800).end());
    run.run();
    EXPECT_EQ(run.trace.count(SetPlayerModel), 2u);
    const Records set = run.trace.natives(SetComponent);
    ASSERT_GT(set.size(), 2u);
    EXPECT_EQ(run.world().player_character()->model, hash_of("s_m_y_fireman_01"));
}

TEST(SkinChanger, AMissingModelOnlyPlaysTheSound) {
    TestRun run(skin_changer_open("missing-model s_m_y_fireman_01\n").tap("num5").end());
    run.run();
    EXPECT_EQ(run.trace.count(SetPlayerModel), 0u);
    Records calls = natives_from_last_sound(run);
    calls.resize(4);
    EXPECT_EQ(hashes_of(calls),
              (std::vector<std::uint64_t>{Sound, HashName, InData, ScreenResolution}));
    EXPECT_EQ(title_of(run.world().last_draw_list), "SKIN CHANGER   1 / 1");
    // Not used, so a death later is left alone.
    EXPECT_EQ(run.trace.count(EntityModel), 0u);
}

TEST(SkinChanger, ASlowLoadHoldsTheMenuUndrawn) {
    Steps steps = skin_changer_open("load-frames 20\n");
    const std::uint32_t select = steps.now;
    TestRun run(steps.tap("num5", 1000).end());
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
    TestRun run(Steps(GetParam()).open_sub_menu(0).down(1).tap("num5").end(300));
    run.run();
    const sim::Character* player = run.world().player_character();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->model, hash_of("player_zero"));
    ASSERT_NE(text_run(run, "undressed"), nullptr);

    Records calls = natives_from_last_sound(run);
    std::vector<std::uint64_t> got = collapse(hashes_of(calls), Loaded);
    got.resize(9);
    EXPECT_EQ(got,
              (std::vector<std::uint64_t>{Sound, PlayerId, HashName, InData, Request, Loaded,
                                          SetPlayerModel, ModelNoLongerNeeded, ScreenResolution}));
    const TraceRecord* set = run.trace.natives(SetPlayerModel).back();
    EXPECT_EQ(set->args[0].i, 0);
    EXPECT_EQ(set->args[1].i, hash_of("player_zero"));
    EXPECT_EQ(run.trace.natives(HashName).back()->args[0].s, "player_zero");
}

// Already wearing it; and wearing another model with "player_zero" not resident.
INSTANTIATE_TEST_SUITE_P(Models, OffDuty,
                         testing::Values("", "player-model s_m_y_fireman_01\nload-frames 5\n"));

TEST(OffDutyWithoutPlayerZero, GivesUpSilentlyAndTheMenuGoesOn) {
    TestRun run(Steps("player-model s_m_y_fireman_01\nmissing-model player_zero\n")
                    .open_sub_menu(0)
                    .down(1)
                    .tap("num5")
                    .end(600));
    run.run();
    EXPECT_EQ(run.trace.count(SetPlayerModel), 0u);
    EXPECT_EQ(run.trace.count(Request), 0u);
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
    const std::uint32_t before = steps.now;
    steps.down(2).tap("num5");
    const std::uint32_t on = steps.now;
    steps.tap("num5");
    TestRun run(steps.end());
    run.run_until(before - 100);
    EXPECT_EQ(texts_of(run.world().last_draw_list),
              (std::vector<std::string>{"FIRE FIGHTER OPTIONS: ", "OFF DUTY          ",
                                        "BROADCAST ON DUTY  [OFF]", "SUIT UP           "}));
    run.run_until(on - 50);
    EXPECT_EQ(selected_of(run.world().last_draw_list), "BROADCAST ON DUTY  [ON]");
    run.run();
    EXPECT_EQ(selected_of(run.world().last_draw_list), "BROADCAST ON DUTY  [OFF]");
}

} // namespace
