// The navigation loop: key repeat rhythm, priorities, wrapping, backing out one level
// at a time and positions kept between openings.
#include "plugin_support.h"

#include <gtest/gtest.h>

using namespace plugin_test;

namespace {

// Scenario times count from 0 and recorded ticks from here, so a key at 500 shows up at tick
// 10,000,500. This holds only for scenarios that set no start-tick of their own.
constexpr std::uint32_t Start = 10'000'000;

// Ten-millisecond frames, so wait periods show as exact tick differences.
Steps main_menu_open() {
    // The clock is left at 500: open_main_menu() sets it to 400 and the wait adds 100. The caller
    // goes on from there, since the clock travels with the returned Steps.
    Steps steps("frame-ms 10\n");
    steps.open_main_menu().wait(100);
    return steps;
}

// Leaves the selection on the second row of the call options, so that a held select key acts on
// that row again and again.
Steps call_options_on_fire() {
    Steps steps("frame-ms 10\n");
    steps.open_sub_menu(4).down(1);
    return steps;
}

// Selecting the first row of the first sub-menu opens the grid menu. The 400 ms after it let the
// select's own wait run out before a test presses the next key.
Steps skin_changer_open() {
    Steps steps("frame-ms 10\n");
    steps.open_sub_menu(0).tap("num5", 400);
    return steps;
}

Steps vehicle_spawner_open() {
    Steps steps("frame-ms 10\n");
    steps.open_sub_menu(3).tap("num5", 400);
    return steps;
}

//-----------------------------------------------------------------------------
// Key repeat
//-----------------------------------------------------------------------------

struct RhythmCase {
    // The setup is a function, not a ready Steps, so each case builds its own scenario and clock.
    // The gap is the expected time in milliseconds between two actions of the held key.
    const char* name;
    Steps (*setup)();
    const char* key;
    std::uint32_t gap;
};

class KeyRepeat : public testing::TestWithParam<RhythmCase> {};

// A key held for 1000 ms with a gap of 150 acts at 0, 150, 300 and so on up to 900, seven times;
// with a gap of 200 it acts five times. Each action is recognised by its sound.
TEST_P(KeyRepeat, AHeldKeyActsOncePerWaitPeriod) {
    const RhythmCase& c = GetParam();
    Steps steps = c.setup();
    const std::uint32_t hold_from = steps.now;
    TestRun run(steps.hold(c.key, 1000, 1500).end(), false);
    run.run();
    std::vector<std::uint32_t> during;
    // Keeps only the sounds made while the key is down. Sounds from the setup come earlier and
    // would add gaps that have nothing to do with the repeat.
    for (std::uint32_t t : sound_ticks(run))
        if (t >= Start + hold_from && t < Start + hold_from + 1000) during.push_back(t);
    ASSERT_GE(during.size(), 4u);
    // The menu was idle, reading keys in every frame: the first action comes at once.
    EXPECT_EQ(during.front(), Start + hold_from);
    for (std::uint32_t g : gaps(during)) EXPECT_EQ(g, c.gap);
}

// All the gaps are multiples of the 10 ms frame. A frame length that does not divide them would
// end a wait late, and the exact comparison would fail.
INSTANTIATE_TEST_SUITE_P(
    Menus, KeyRepeat,
    testing::Values(RhythmCase{"ListDown", main_menu_open, "num2", 150},
                    RhythmCase{"ListUp", main_menu_open, "num8", 150},
                    RhythmCase{"ListSelect", call_options_on_fire, "num5", 200},
                    RhythmCase{"GridPageUp", skin_changer_open, "num8", 200},
                    RhythmCase{"GridPageDown", skin_changer_open, "num2", 200},
                    RhythmCase{"GridItemRight", vehicle_spawner_open, "num6", 100},
                    RhythmCase{"GridItemLeft", skin_changer_open, "num4", 100}),
    [](const auto& p) { return std::string(p.param.name); });

// The start tick is 1000 below 2^32. The key goes down at 500, so a move at 950 has tick
// 4294967246 and the next one, at 1100, has tick 100. Unsigned subtraction still gives 150, both
// in gaps() and in the expected behaviour.
TEST(Navigation, AWaitPeriodAcrossTheCounterWrapLastsItsLength) {
    // The counter wraps 1000 ms in, in the middle of the held key's moves.
    TestRun run("frame-ms 10\nstart-tick 4294966296\nat 100 tap num1\nat 500 hold num2 1000\n"
                "end 2000\n",
                false);
    run.run();
    std::vector<std::uint32_t> ticks = sound_ticks(run);
    ASSERT_GE(ticks.size(), 6u);
    // The time from opening the menu to the first move is set by the scenario, not by the wait
    // period, so it must not be among the gaps.
    ticks.erase(ticks.begin()); // the opening sound
    for (std::uint32_t g : gaps(ticks)) EXPECT_EQ(g, 150u);
}

//-----------------------------------------------------------------------------
// Priorities and unread keys
//-----------------------------------------------------------------------------

TEST(Navigation, SelectWinsOverBack) {
    // Both keys go down at the same time and come up 60 ms later, sooner than the 200 ms select
    // period, so neither gets a second turn. Had back won, the main menu would have closed and
    // there would be no title.
    TestRun run("at 100 tap num1\nat 500 down num5\nat 500 down num0\nat 560 up num5\n"
                "at 560 up num0\nend 900\n");
    run.run();
    EXPECT_EQ(title_of(run.world().last_draw_list), "FIRE FIGHTER OPTIONS: ");
}

TEST(Navigation, SelectWinsOverBackInAGridMenuToo) {
    // ON DUTY, SUIT UP, then numeric keypad 5 and 0 together in the skin changer.
    TestRun run(Steps()
                    .open_sub_menu(0)
                    .tap("num5", 400)
                    .event("down num5")
                    .event("down num0", 60)
                    .event("up num5")
                    .event("up num0", 400)
                    .end());
    run.run();
    // The changed model shows that select acted. The open menu checked next shows that back did
    // not act as well.
    EXPECT_EQ(run.world().player_character()->model, hash_of("s_m_y_fireman_01"));
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // ignores whatever follows in the title.
    EXPECT_EQ(title_of(run.world().last_draw_list).rfind("SKIN CHANGER", 0), 0u)
        << "the grid menu stays open";
}

// Up from ON DUTY wraps to ACCEPT CALL, while down would give EQUIPMENT. The two sounds are the
// opening and a single move; if both keys had acted there would be three and the selection would
// be back on ON DUTY.
TEST(Navigation, UpWinsOverDown) {
    TestRun run("at 100 tap num1\nat 500 down num8\nat 500 down num2\nat 560 up num8\n"
                "at 560 up num2\nend 900\n");
    run.run();
    EXPECT_EQ(selected_of(run.world().last_draw_list), "ACCEPT CALL");
    EXPECT_EQ(run.world().sounds.size(), 2u);
}

// Each key is held for 400 ms, several times the 100 ms these keys need in a grid menu, so a list
// menu that read them would have made a sound.
TEST(Navigation, LeftAndRightDoNothingInAListMenu) {
    TestRun run("at 100 tap num1\nat 500 hold num6 400\nat 1000 hold num4 400\nend 1600\n");
    run.run();
    EXPECT_EQ(run.world().sounds.size(), 1u); // the opening sound only
    EXPECT_EQ(selected_of(run.world().last_draw_list), "ON DUTY");
}

//-----------------------------------------------------------------------------
// Wrapping and positions
//-----------------------------------------------------------------------------

struct WrapCase {
    // The keys are whole scenario lines, each with its own line break, because they are pasted
    // between the opening and the end line. Their times must lie between 100 and 2500.
    const char* name;
    std::string keys;
    const char* selected;
};

class ListWrap : public testing::TestWithParam<WrapCase> {};

TEST_P(ListWrap, MovesWrapAtBothEnds) {
    TestRun run("at 100 tap num1\n" + GetParam().keys + "end 2500\n");
    run.run();
    EXPECT_EQ(selected_of(run.world().last_draw_list), GetParam().selected);
}

// With five rows, four moves down reach the last one and the fifth returns to the first. The taps
// are 300 ms apart, longer than the 150 ms wait after a move, so none is lost.
INSTANTIATE_TEST_SUITE_P(
    MainMenu, ListWrap,
    testing::Values(WrapCase{"UpFromFirst", "at 500 tap num8\n", "ACCEPT CALL"},
                    WrapCase{"DownFromLast", "at 500 tap num8\nat 800 tap num2\n", "ON DUTY"},
                    WrapCase{"DownFourTimes",
                             "at 500 tap num2\nat 800 tap num2\nat 1100 tap num2\n"
                             "at 1400 tap num2\n",
                             "ACCEPT CALL"},
                    WrapCase{"DownFiveTimes",
                             "at 500 tap num2\nat 800 tap num2\nat 1100 tap num2\n"
                             "at 1400 tap num2\nat 1700 tap num2\n",
                             "ON DUTY"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Navigation, AMenuReopensOnTheRowWhereItWasLeft) {
    TestRun run("at 100 tap num1\nat 500 tap num2\nat 800 tap num2\nat 1100 tap num2\n"
                "at 1400 tap num0\nat 1800 tap num1\nend 2300\n");
    run.run();
    EXPECT_EQ(title_of(run.world().last_draw_list), "CINDERLOCK!");
    EXPECT_EQ(selected_of(run.world().last_draw_list), "REQUEST VEHICLE");
}

// Depends on both menus keeping their place: after backing out, the second select reaches the call
// options only because the main menu still stands on its fifth row. The trailing spaces belong to
// the row's text.
TEST(Navigation, ASubMenuKeepsItsPositionToo) {
    TestRun run(Steps().open_sub_menu(4).down(2).tap("num0", 400).tap("num5", 400).end());
    run.run();
    EXPECT_EQ(title_of(run.world().last_draw_list), "CALL OPTIONS");
    EXPECT_EQ(selected_of(run.world().last_draw_list), "CALL #3           ");
}

//-----------------------------------------------------------------------------
// Opening and backing out
//-----------------------------------------------------------------------------

TEST(Navigation, AHotkeyReleaseOpensTheMenuInItsFrameWithOneSound) {
    // The tap presses the key at 100 and releases it at 150. Sound and title must both carry the
    // tick of the release, which rules out opening on the press or drawing a frame late.
    TestRun run("frame-ms 10\nat 100 tap num1\nend 400\n", false);
    run.run();
    ASSERT_EQ(run.world().sounds.size(), 1u);
    EXPECT_EQ(run.world().sounds[0].tick, Start + 150); // the release
    EXPECT_EQ(run.world().sounds[0].name, "NAV_UP_DOWN");
    EXPECT_EQ(run.world().sounds[0].set, "HUD_FRONTEND_DEFAULT_SOUNDSET");
    const sim::TextRun* title = text_run(run, "CINDERLOCK!");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->first_tick, Start + 150);
}

// The key goes down and never comes up, so a menu that opened on the press or on a long hold would
// show here.
TEST(Navigation, HoldingTheHotkeyDownOpensNothing) {
    TestRun run("at 100 down num1\nend 1500\n", false);
    run.run();
    EXPECT_TRUE(run.world().sounds.empty());
    EXPECT_EQ(text_run(run, "CINDERLOCK!"), nullptr);
}

TEST(Navigation, OneHotkeyReleaseClosesExactlyOneLevel) {
    Steps steps;
    steps.open_sub_menu(0).tap("num1", 600);
    // This is the time at which the second tap begins. Running only up to here shows the state
    // after the first release alone: the sub-menu is gone and the main menu still open.
    const std::uint32_t second_release = steps.now;
    TestRun run(steps.tap("num1", 600).end());
    run.run_until(second_release);
    EXPECT_EQ(title_of(run.world().last_draw_list), "CINDERLOCK!");
    run.run();
    EXPECT_TRUE(run.world().last_draw_list.empty()); // closed, and not reopened
    EXPECT_EQ(run.world().sounds.size(), 4u);        // open, select, back, back
}

// Back acts when the key goes down and again 200 ms later. The key then stays down for about 500
// ms more with no menu open, and a fifth sound would show that it still did something.
TEST(Navigation, HoldingBackClosesOneLevelPerPassWith200MsBetween) {
    TestRun run(Steps("frame-ms 10\n").open_sub_menu(0).hold("num0", 700, 1200).end(), false);
    run.run();
    const std::vector<std::uint32_t> ticks = sound_ticks(run);
    ASSERT_EQ(ticks.size(), 4u); // open, select, sub-menu back, main menu back
    EXPECT_EQ(ticks[3] - ticks[2], 200u);
    EXPECT_TRUE(run.world().last_draw_list.empty());
}

TEST(Navigation, BackspaceBacksOutLikeNumpad0) {
    TestRun run(Steps().open_sub_menu(2).tap("backspace", 500).tap("backspace", 500).end());
    run.run();
    EXPECT_EQ(run.world().sounds.size(), 6u); // open, two moves, select, two backs
    EXPECT_TRUE(run.world().last_draw_list.empty());
}

} // namespace
