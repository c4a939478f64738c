// The main menu: its rows in drawing order, and the sub-menu behind each row.
#include "plugin_support.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace plugin_test;

namespace {

// Two moves down from the first row select row 2, REQUEST PARTNER. The selected row leaves its
// place in the order and is drawn after the others, so it comes last here although it sits between
// EQUIPMENT and REQUEST VEHICLE.
TEST(MainMenu, DrawsTitleOtherRowsThenTheSelectedRowLast) {
    TestRun run("at 100 tap num1\nat 500 tap num2\nat 800 tap num2\nend 1200\n");
    run.run();
    const std::vector<std::string> expected = {"CINDERLOCK!",     "ON DUTY",     "EQUIPMENT",
                                               "REQUEST VEHICLE", "ACCEPT CALL", "REQUEST PARTNER"};
    EXPECT_EQ(texts_of(run.world().last_draw_list), expected);
    EXPECT_EQ(selected_of(run.world().last_draw_list), "REQUEST PARTNER");
}

TEST(MainMenu, OpensOnTheFirstRowAfterScriptStart) {
    TestRun run("at 100 tap num1\nend 500\n");
    run.run();
    EXPECT_EQ(selected_of(run.world().last_draw_list), "ON DUTY");
}

// The row counts from 0, as the number of moves down from the first row. The title is compared
// whole, with its trailing space.
struct SubMenuCase {
    int row;
    const char* title;
};

void PrintTo(const SubMenuCase& c, std::ostream* os) {
    *os << "row " << c.row;
}

class MainMenuRows : public testing::TestWithParam<SubMenuCase> {};

// Relies on a fresh run opening the menu on its first row, because open_sub_menu() only counts
// moves down.
TEST_P(MainMenuRows, SelectingARowOpensItsSubMenu) {
    TestRun run(Steps().open_sub_menu(GetParam().row).end());
    run.run();
    EXPECT_EQ(title_of(run.world().last_draw_list), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Rows, MainMenuRows,
                         testing::Values(SubMenuCase{0, "FIRE FIGHTER OPTIONS: "},
                                         SubMenuCase{1, "EQUIPMENT LOCKER: "},
                                         SubMenuCase{2, "PARTNER OPTIONS: "},
                                         SubMenuCase{3, "FIRETRUCK SELECTION: "},
                                         SubMenuCase{4, "CALL OPTIONS"}),
                         [](const auto& p) { return name_of(p.param.title); });

TEST(MainMenu, AfterASubMenuReturnsItDraws200MsBeforeReadingKeys) {
    // Back out of the partner options, then press down 100 ms later: too early.
    Steps steps("frame-ms 10\n");
    // The clock now stands 400 ms after the select that opened the sub-menu, so the back press
    // falls outside any wait that select started.
    steps.open_sub_menu(2);
    const std::uint32_t back = steps.now;
    // The early press lasts from 100 to 150 ms after the back press, wholly inside the 200 ms. If
    // it were read, there would be a seventh sound and the selection would end on ACCEPT CALL.
    steps.tap("num0", 100).tap("num2", 300); // too early, then in time
    const std::uint32_t late = steps.now;
    TestRun run(steps.tap("num2").end(), false);
    run.run();
    const std::vector<std::uint32_t> ticks = sound_ticks(run);
    ASSERT_EQ(ticks.size(), 6u); // open, two moves, select, back, the late press
    EXPECT_EQ(ticks[4], 10'000'000 + back);
    EXPECT_EQ(ticks[5], 10'000'000 + late);
    EXPECT_EQ(selected_of(run.world().last_draw_list), "REQUEST VEHICLE");
}

} // namespace
