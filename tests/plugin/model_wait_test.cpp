// A model that never loads: every wait for it gives up 5000 ms after the request,
// keeps the request and ends the action silently, and the plug-in goes on
// answering keys and running the feature tick.
#include "plugin_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace plugin_test;
using namespace native;

namespace {

constexpr std::uint32_t Start = 10'000'000; // the scenarios' default start tick
constexpr std::uint32_t LimitMs = 5000;
constexpr std::uint32_t LongestFrameMs = 17;

struct WaitCase {
    const char* name;
    const char* settings;
    const char* model;                 // the model that never loads
    std::function<void(Steps&)> reach; // from the start to the select (or death) that waits
    std::uint32_t waits_ms;            // from then until the plug-in is free again
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

const WaitCase Waits[] = {
    {"SuicideCall", "never-loads a_f_y_tourist_01\n", "a_f_y_tourist_01",
     [](Steps& s) { s.open_sub_menu(4).tap("num5", 0); }, 5500},
    {"ExplodedCarCall", "never-loads asea\n", "asea",
     [](Steps& s) { s.open_sub_menu(4).down(2).tap("num5", 0); }, 5500},
    {"VehicleSpawner", "never-loads FIRETRUK\n", "FIRETRUK",
     [](Steps& s) { s.open_sub_menu(3).tap("num5", 400).tap("num5", 0); }, 5500},
    {"SkinChanger", "never-loads s_m_y_fireman_01\n", "s_m_y_fireman_01",
     [](Steps& s) { s.open_sub_menu(0).tap("num5", 400).tap("num5", 0); }, 5500},
    {"Partner", "never-loads s_m_y_fireman_01\n", "s_m_y_fireman_01",
     [](Steps& s) { s.open_sub_menu(2).tap("num5", 0); }, 5500},
    {"OffDuty", "player-model player_one\nnever-loads player_zero\n", "player_zero",
     [](Steps& s) { s.open_sub_menu(0).down(1).tap("num5", 0); }, 5500},
    // Suit up, then die in the fire suit: the restore's wait gives up, and the
    // tick holds until the respawn 8000 ms after the death. (The model the player
    // starts in is resident, so the player starts in another.)
    {"RestoreAfterDeath", "player-model player_one\nnever-loads player_zero\n", "player_zero",
     [](Steps& s) { s.open_sub_menu(0).tap("num5", 400).tap("num5", 700).event("kill"); }, 8500},
};

class ModelWait : public testing::TestWithParam<WaitCase> {};

TEST_P(ModelWait, GivesUpAfterTheLimitAndThePluginAnswersKeysAgain) {
    const WaitCase& c = GetParam();
    Steps steps(c.settings);
    c.reach(steps);
    const std::uint32_t waiting = steps.now;
    steps.wait(c.waits_ms);
    // One key press: every case leaves a menu open, which answers it with its sound.
    const std::uint32_t press = steps.now;
    TestRun run(steps.tap("num2").end());
    run.run();
    const Records sounds = run.trace.natives(PlaySound);
    ASSERT_FALSE(sounds.empty());
    EXPECT_GE(sounds.back()->tick, Start + press) << "the key is answered";
    EXPECT_LE(sounds.back()->tick, Start + press + 2 * LongestFrameMs) << "the key is answered";
    // The feature tick runs again too: the next frame ends with its calls.
    const std::vector<std::uint64_t> next =
        hashes_of(run.trace.natives_in_frame(sounds.back()->frame + 1));
    ASSERT_GE(next.size(), IdleTickSequence.size());
    EXPECT_TRUE(std::equal(IdleTickSequence.rbegin(), IdleTickSequence.rend(), next.rbegin()));

    const std::uint32_t model = hash_of(c.model);
    // The wait: the request, then nothing but polls of the load (nothing is drawn,
    // created or changed) until the last poll, 5000 ms on.
    const Records calls = run.trace.natives();
    std::size_t at = 0;
    while (at < calls.size() &&
           (calls[at]->tick < Start + waiting || calls[at]->hash != RequestModel ||
            calls[at]->args.empty() || calls[at]->args[0].i != model))
        ++at;
    ASSERT_LT(at, calls.size());
    const TraceRecord* request = calls[at];
    const TraceRecord* last_poll = request;
    while (at + 1 < calls.size() && calls[at + 1]->hash == ModelLoaded) last_poll = calls[++at];
    const std::uint32_t waited = last_poll->tick - request->tick;
    EXPECT_GE(waited, LimitMs);
    EXPECT_LE(waited, LimitMs + LongestFrameMs);
    for (const TraceRecord* r : run.trace.natives(ReleaseModel))
        EXPECT_NE(r->args[0].i, model) << "the request is kept when the wait gives up";

    sim::World& world = run.world();
    const sim::ModelState* state = world.find_model_state(model);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->requested) << "a model that never loads stays requested";
    EXPECT_EQ(world.characters.size(), 1u) << "no character created";
    EXPECT_TRUE(world.vehicles.empty());
    EXPECT_TRUE(world.blips.empty());
    EXPECT_NE(world.player_character()->model, model) << "the player keeps the current model";
    for (const sim::TextRun& t : world.text_runs) {
        if (t.centred) ADD_FAILURE() << "message shown: " << t.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, ModelWait, testing::ValuesIn(Waits),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
