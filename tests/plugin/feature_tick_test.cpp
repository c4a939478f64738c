// The feature tick: its seven calls, the wanted level while broadcasting, holding
// while the player is down, and the restore after death or arrest in another model.
#include "plugin_support.h"

#include "model/plugin_model.h"

#include <gtest/gtest.h>

#include <map>

using namespace plugin_test;

namespace {

// Trace records carry absolute ticks, while Steps and run_until count from the start of the
// scenario. Add this to a scenario time before comparing it with a record.
constexpr std::uint32_t Start = 10'000'000;

// Turns a record into readable text so that sequences can be compared and failures read. Host
// calls carry their argument, as in scriptWait:1000; a native not in the table becomes "other",
// which matches no expected token and so fails a comparison.
std::string token(const TraceRecord& r) {
    static const std::map<std::uint64_t, std::string> names = {
        {native::PlayerIndex, "PlayerIndex"},
        {native::PlayerCharacter, "PlayerCharacter"},
        {native::EntityExists, "EntityExists"},
        {native::EntityDead, "EntityDead"},
        {native::BeingArrested, "BeingArrested"},
        {native::EntityModel, "EntityModel"},
        {native::HashOfName, "HashOfName"},
        {native::RequestModel, "RequestModel"},
        {native::ModelLoaded, "ModelLoaded"},
        {native::SetPlayerModel, "SetPlayerModel"},
        {native::DefaultClothing, "DefaultClothing"},
        {native::ReleaseModel, "ReleaseModel"},
        {native::ClearWantedLevel, "ClearWantedLevel"},
    };
    if (r.kind == TraceRecord::Host) return r.name + ":" + std::to_string(r.arg);
    const auto found = names.find(r.hash);
    return found == names.end() ? "other" : found->second;
}

// Natives and waits from `from` on, as tokens, with the record of each.
std::vector<std::pair<std::string, const TraceRecord*>> tokens_from(const TestRun& run,
                                                                    const TraceRecord* from) {
    std::vector<std::pair<std::string, const TraceRecord*>> out;
    bool on = false;
    for (const TraceRecord& r : run.trace.records) {
        // Matched by address, so the record must come from this run's trace; otherwise the result
        // is empty.
        if (&r == from) on = true;
        if (!on) continue;
        if (r.kind == TraceRecord::Native ||
            (r.kind == TraceRecord::Host && r.name == "scriptWait"))
            out.emplace_back(token(r), &r);
    }
    return out;
}

// Opens the duty options, suits up, applies the fire suit and closes every menu.
Steps suited_up(const std::string& settings = "") {
    Steps steps(settings);
    // The first num5 opens the skin changer, the second applies the suit, and holding num0 backs
    // out of the menus. This leaves one SetPlayerModel call in the trace, which later counts have
    // to allow for.
    steps.open_sub_menu(0).tap("num5", 400).tap("num5", 700).hold("num0", 700, 1200);
    return steps;
}

// Frames whose ticks fall in [from, to], each with its natives in order.
std::vector<Records> frames_between(const TestRun& run, std::uint32_t from, std::uint32_t to) {
    std::vector<Records> frames;
    // A value no real frame has, so the first record opens a group and back() below is never
    // called on an empty list.
    std::uint64_t frame = ~0ull;
    for (const TraceRecord* r : natives_between(run, from, to)) {
        // A new group starts when the frame number changes. Frames without natives in the range do
        // not appear at all.
        if (r->frame != frame) frames.emplace_back();
        frame = r->frame;
        frames.back().push_back(r);
    }
    return frames;
}

//-----------------------------------------------------------------------------
// Idle tick
//-----------------------------------------------------------------------------

TEST(FeatureTick, AnIdleFrameIsSevenCalls) {
    TestRun run("end 300\n");
    run.run();
    const Records all = run.trace.natives();
    ASSERT_FALSE(all.empty());
    // The frame of the very last native is used, so calls made while the script starts up play no
    // part.
    const Records frame = run.trace.natives_in_frame(all.back()->frame);
    ASSERT_EQ(hashes_of(frame), IdleTickSequence);
    EXPECT_EQ(frame[3]->args[0].i, 0); // player 0, second argument 1
    EXPECT_EQ(frame[3]->args[1].i, 1);
    EXPECT_EQ(frame[6]->args[0].i, run.world().player.character);
}

//-----------------------------------------------------------------------------
// Broadcast on duty
//-----------------------------------------------------------------------------

TEST(FeatureTick, BroadcastClearsTheWantedLevelInEveryFrameInAndOutOfMenus) {
    // Raises the wanted level once with the menus open and once after num0 has closed them, then
    // checks the frames over the whole span.
    Steps steps;
    steps.open_sub_menu(0).down(2);
    const std::uint32_t on = steps.now;
    steps.tap("num5").event("wanted 3", 100).hold("num0", 600, 900).event("wanted 4");
    TestRun run(steps.end(500));
    run.run();
    EXPECT_EQ(run.world().player.wanted_level, 0);
    // Starts 20 ms after the key press, to leave out the frames before the switch took effect.
    const std::vector<Records> frames =
        frames_between(run, Start + on + 20, Start + steps.now + 500);
    // Guards the loop below, which would pass without checking anything if the list were empty.
    ASSERT_GT(frames.size(), 60u);
    for (const Records& frame : frames) {
        std::size_t clears = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const TraceRecord* r : frame) clears += r->hash == native::ClearWantedLevel;
        ASSERT_EQ(clears, 1u) << "frame " << frame.front()->frame;
        ASSERT_EQ(frame.back()->hash, native::ClearWantedLevel); // the last call of the tick
        EXPECT_EQ(frame.back()->args[0].i, 0);
    }
}

TEST(FeatureTick, BroadcastOffMakesNoWantedLevelCall) {
    Steps steps;
    steps.open_sub_menu(0).down(2).tap("num5");
    // Taken before the second tap, so it is the moment of switching off.
    const std::uint32_t off = steps.now;
    steps.tap("num5").event("wanted 2");
    TestRun run(steps.end(500));
    run.run();
    const Records clears = run.trace.natives(native::ClearWantedLevel);
    ASSERT_FALSE(clears.empty()); // while it was on
    // The last clear must lie before the switch-off, and the level raised afterwards must stay at
    // 2.
    EXPECT_LT(clears.back()->tick, Start + off);
    EXPECT_EQ(run.world().player.wanted_level, 2);
}

//-----------------------------------------------------------------------------
// Holding while the player is down
//-----------------------------------------------------------------------------

struct DownCase {
    const char* name;
    // A scenario command, pasted after its time in the script.
    const char* event;
    // The complete list of natives in a held frame, in order; one call more or less fails.
    std::vector<std::uint64_t> per_frame;
};

class HoldWhileDown : public testing::TestWithParam<DownCase> {};

// The menu is opened at 100, the player goes down at 500 and num2 is pressed at 700, while the
// tick is holding. The player is up again 1000 ms after going down.
TEST_P(HoldWhileDown, MenusFreezeAndOnlyTheHoldTestRuns) {
    const DownCase& c = GetParam();
    TestRun run("respawn-ms 1000\nat 100 tap num1\nat 500 " + std::string(c.event) +
                "\nat 700 tap num2\nend 2500\n");
    run.run_until(1000);
    EXPECT_TRUE(run.world().last_draw_list.empty()); // no menu, no status line
    run.run();
    // The player is down from 500 to 1500; 20 ms are left off at both ends to keep out the frames
    // of the change itself.
    const std::vector<Records> frames = frames_between(run, Start + 520, Start + 1480);
    ASSERT_GT(frames.size(), 50u);
    for (const Records& frame : frames) ASSERT_EQ(hashes_of(frame), c.per_frame);
    // Back up: the menu is drawn again and the key pressed meanwhile is gone.
    EXPECT_EQ(title_of(run.world().last_draw_list), "CINDERLOCK!");
    // ON DUTY is still selected; had the num2 press been kept, the selection would have moved.
    EXPECT_EQ(selected_of(run.world().last_draw_list), "ON DUTY");
}

// Death ends the test after EntityDead. When that says no, the arrest is asked about as well,
// which needs the player index first.
INSTANTIATE_TEST_SUITE_P(
    States, HoldWhileDown,
    testing::Values(DownCase{"Dead", "kill", {native::PlayerCharacter, native::EntityDead}},
                    DownCase{"Arrested",
                             "arrest 1000",
                             {native::PlayerCharacter, native::EntityDead, native::PlayerIndex,
                              native::BeingArrested}}),
    [](const auto& p) { return std::string(p.param.name); });

//-----------------------------------------------------------------------------
// Restoring the player model
//-----------------------------------------------------------------------------

struct RestoreCase {
    const char* name;
    const char* event;
    std::vector<std::string> status_tests; // after the model is asked
};

class RestorePlayerModel : public testing::TestWithParam<RestoreCase> {};

// Follows the restore call by call: finds the tick that notices the player is down, checks the
// fixed opening, steps over the load of varying length, checks the model change, and then checks
// that nothing but the hold test runs until the player is up.
TEST_P(RestorePlayerModel, MessageOneSecondLoadModelDefaultLookReleaseHoldUntilUp) {
    const RestoreCase& c = GetParam();
    Steps steps = suited_up("respawn-ms 2000\n");
    const std::uint32_t down = steps.now;
    TestRun run(steps.event(c.event).end(5000));
    run.run();

    // The first tick that sees the player down.
    const TraceRecord* seen = nullptr;
    // After the skin changer was used, EntityModel is asked in ordinary frames too, so the search
    // takes the first one at or after the event.
    for (const TraceRecord* r : run.trace.natives(native::EntityModel))
        if (r->tick >= Start + down) {
            seen = r;
            break;
        }
    ASSERT_NE(seen, nullptr);
    // The sequence starts three calls before EntityModel, so the whole frame is fetched to step
    // back to its first call.
    const Records before = run.trace.natives_in_frame(seen->frame);
    std::size_t k = 0;
    while (before[k] != seen) ++k;
    // The index is unsigned, so k - 3 would wrap round to a huge number without this.
    ASSERT_GE(k, 3u);
    const auto tokens = tokens_from(run, before[k - 3]);

    std::vector<std::string> expected = {"PlayerIndex", "PlayerCharacter", "EntityExists",
                                         "EntityModel"};
    // A death is settled by the first question; an arrest needs both.
    expected.insert(expected.end(), c.status_tests.begin(), c.status_tests.end());
    // The first three hashes compare the worn model with the three standard ones. After the
    // one-second wait player_zero is hashed once more and requested.
    for (const char* t : {"HashOfName", "HashOfName", "HashOfName", "scriptWait:1000", "HashOfName",
                          "RequestModel"})
        expected.push_back(t);
    ASSERT_GE(tokens.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(tokens[i].first, expected[i]) << i;
    // Index of the first HashOfName: four opening calls plus the status tests. For a death that is
    // 5, so the wait is at 8 and the hash for the request at 9, which is names + 4.
    const std::size_t names = c.status_tests.size() + 4;
    EXPECT_EQ(tokens[names].second->args[0].s, "player_zero");
    EXPECT_EQ(tokens[names + 1].second->args[0].s, "player_one");
    EXPECT_EQ(tokens[names + 2].second->args[0].s, "player_two");
    EXPECT_EQ(tokens[names + 4].second->args[0].s, "player_zero");

    // Frame by frame until loaded, then model, default look, release.
    std::size_t i = expected.size();
    // The load takes a varying number of frames, so any mix of polls and one-frame waits is
    // accepted up to the next PlayerIndex.
    while (i < tokens.size() && tokens[i].first != "PlayerIndex") {
        ASSERT_TRUE(tokens[i].first == "ModelLoaded" || tokens[i].first == "scriptWait:0")
            << tokens[i].first;
        ++i;
    }
    // The last token before the change is a poll and not a wait, so the model is set without
    // giving up another frame.
    ASSERT_EQ(tokens[i - 1].first, "ModelLoaded");
    // Five tokens are read from i on, so i + 4 has to exist.
    ASSERT_LT(i + 4, tokens.size());
    EXPECT_EQ(tokens[i + 1].first, "SetPlayerModel");
    EXPECT_EQ(tokens[i + 1].second->args[0].i, tokens[i].second->result.i);
    EXPECT_EQ(tokens[i + 1].second->args[1].i, hash_of("player_zero"));
    EXPECT_EQ(tokens[i + 2].first, "PlayerCharacter");
    EXPECT_EQ(tokens[i + 3].first, "DefaultClothing");
    // The handle is asked for again after the model change, and the default look goes to that new
    // answer.
    EXPECT_EQ(tokens[i + 3].second->args[0].i, tokens[i + 2].second->result.i);
    EXPECT_EQ(tokens[i + 4].first, "ReleaseModel");
    EXPECT_EQ(tokens[i + 4].second->args[0].i, hash_of("player_zero"));

    // Then only the hold test until the player is up.
    const std::uint32_t up = Start + down + 2000;
    // Skips the five tokens checked above.
    for (i += 5; i < tokens.size() && tokens[i].second->tick < up; ++i) {
        const std::string& t = tokens[i].first;
        ASSERT_TRUE(t == "PlayerCharacter" || t == "EntityDead" || t == "BeingArrested" ||
                    t == "scriptWait:0")
            << t;
    }

    const sim::Character* player = run.world().player_character();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->model, hash_of("player_zero"));
    const sim::TextRun* message = text_run(run, "turning to normal");
    ASSERT_NE(message, nullptr);
    EXPECT_GE(message->first_tick, up); // drawn only once the tick returns
    // Counted from the tick that saw the player down: 2000 ms later the message is still within
    // its show time.
    EXPECT_LT(message->first_tick, tokens.front().second->tick + sim::model::StatusShowMs);
}

INSTANTIATE_TEST_SUITE_P(
    States, RestorePlayerModel,
    testing::Values(RestoreCase{"Death", "kill", {"EntityDead"}},
                    RestoreCase{"Arrest", "arrest 2000", {"EntityDead", "BeingArrested"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FeatureTick, TurningToNormalIsSeenOnceUpAfterARealRespawn) {
    // The game's own 8000 ms respawn: the message set when the death is seen has
    // expired long before the hold ends, so it is set again then.
    Steps steps = suited_up();
    const std::uint32_t down = steps.now;
    // The scenario leaves respawn-ms unset, so the 8000 ms apply, and it runs for 12000 ms to see
    // the message come and go.
    TestRun run(steps.event("kill").end(12000), false);
    run.run();
    EXPECT_EQ(run.world().player_character()->model, hash_of("player_zero"));
    const sim::TextRun* message = text_run(run, "turning to normal");
    ASSERT_NE(message, nullptr);
    const std::uint32_t up = Start + down + 8000;
    EXPECT_GE(message->first_tick, up);
    // Appears within 40 ms of the player being up, so it was not left waiting.
    EXPECT_LT(message->first_tick, up + 40);
    // Set as the hold ends, drawn from the next frame on: its time less a frame or two.
    EXPECT_GE(message->last_tick - message->first_tick, sim::model::StatusShowMs - 50);
    EXPECT_LT(message->last_tick - message->first_tick, sim::model::StatusShowMs);
}

class StandardPlayerModel : public testing::TestWithParam<const char*> {};

// A player who has gone back to one of the three standard models is left alone on death, even
// though the skin changer was used earlier.
TEST_P(StandardPlayerModel, IsNotRestored) {
    Steps steps = suited_up("respawn-ms 1000\n");
    const std::uint32_t suited = steps.now;
    TestRun run(steps.wait(200).event("kill").end(1800));
    // Stops after the suit is on and before the kill, so the model can be swapped in between.
    run.run_until(suited);
    sim::World& world = run.world();
    const std::uint32_t model = hash_of(GetParam());
    // The model is marked as loaded first, and the assert makes sure the swap really happened. The
    // world is changed directly and not through a native, so the count below still shows one call.
    world.model_state(model).loaded = true;
    ASSERT_TRUE(world.set_player_model(model));
    run.run();
    EXPECT_EQ(run.trace.count(native::SetPlayerModel), 1u); // the fire suit only
    EXPECT_EQ(text_run(run, "turning to normal"), nullptr);
    EXPECT_EQ(run.world().player_character()->model, model);
}

INSTANTIATE_TEST_SUITE_P(Models, StandardPlayerModel,
                         testing::Values("player_zero", "player_one", "player_two"),
                         [](const auto& p) { return name_of(p.param); });

// The player starts in the fire suit through the settings, without the skin changer. The count of
// zero shows that the worn model is then not even asked about.
TEST(FeatureTick, WithoutTheSkinChangerADeathInAnyModelIsLeftAlone) {
    TestRun run("respawn-ms 1000\nplayer-model s_m_y_fireman_01\nat 300 kill\nend 2000\n");
    run.run();
    EXPECT_EQ(run.trace.count(native::EntityModel), 0u);
    EXPECT_EQ(run.trace.count(native::SetPlayerModel), 0u);
    EXPECT_EQ(run.world().player_character()->model, hash_of("s_m_y_fireman_01"));
}

TEST(FeatureTick, OnceTheSkinChangerWasUsedAnUpFrameIsSixCallsMore) {
    TestRun run(suited_up().end());
    run.run();
    const Records all = run.trace.natives();
    const Records frame = run.trace.natives_in_frame(all.back()->frame);
    // With the player up, both status tests are asked and both say no. These six calls come before
    // the seven of the idle tick, 13 in all.
    std::vector<std::uint64_t> expected = {native::PlayerIndex,  native::PlayerCharacter,
                                           native::EntityExists, native::EntityModel,
                                           native::EntityDead,   native::BeingArrested};
    expected.insert(expected.end(), IdleTickSequence.begin(), IdleTickSequence.end());
    EXPECT_EQ(hashes_of(frame), expected);
}

} // namespace
