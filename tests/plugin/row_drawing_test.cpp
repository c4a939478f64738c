// Menu rows on screen: the 21 calls of a row, its geometry in screen fractions, its
// colours and scale, and a rectangle that grows with a wrapped caption.
#include "plugin_support.h"
#include "world/text_metrics.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace plugin_test;

namespace {

// The main menu open and idle since 300 ms.
constexpr const char* MainMenuOpen = "at 100 tap num1\nend 600\n";

// The natives of the last frame in which a rectangle was drawn.
Records last_drawn_frame(const TestRun& run) {
    // The frame is found through the last rectangle drawn, so frames at the end of the run that
    // draw nothing are passed over. Without a rectangle the result is empty, and callers have to
    // check its size before they index it.
    const Records rects = run.trace.natives(native::DrawRect);
    return rects.empty() ? Records{} : run.trace.natives_in_frame(rects.back()->frame);
}

//-----------------------------------------------------------------------------
// Native sequence
//-----------------------------------------------------------------------------

TEST(RowDrawing, AMainMenuFrameIsSixRowsOf21CallsThenTheIdleTick) {
    TestRun run(MainMenuOpen);
    run.run();
    std::vector<std::uint64_t> expected;
    // The title and five items make 6 x 21 = 126 calls, and the idle tick adds 7. Comparing the
    // whole list of hashes also catches a call that is added, dropped or moved.
    for (int row = 0; row < 6; ++row)
        expected.insert(expected.end(), RowSequence.begin(), RowSequence.end());
    expected.insert(expected.end(), IdleTickSequence.begin(), IdleTickSequence.end());
    EXPECT_EQ(hashes_of(last_drawn_frame(run)), expected);
}

TEST(RowDrawing, TitleRowArgumentsInOrder) {
    TestRun run(MainMenuOpen);
    run.run();
    const Records frame = last_drawn_frame(run);
    ASSERT_GE(frame.size(), 21u);
    const auto arg_i = [&](int call, int k) { return frame[call]->args[k].i; };
    const auto arg_f = [&](int call, int k) { return frame[call]->args[k].f; };
    const auto arg_s = [&](int call, int k) { return frame[call]->args[k].s; };

    EXPECT_EQ(arg_i(0, 0), 1280); // the resolution, as the game wrote it
    EXPECT_EQ(arg_i(0, 1), 720);
    // Within the 21 calls, 0 asks the resolution, 1 to 6 set the text up, 7 to 9 draw it, 10 to 15
    // repeat the settings, 16 to 18 measure it, 19 asks the line height and 20 draws the
    // rectangle. The measure fits the drawn text only if both sets of settings agree.
    for (int first : {1, 10}) { // the six settings, before drawing and before measuring
        EXPECT_EQ(arg_i(first, 0), 0);
        EXPECT_FLOAT_EQ(arg_f(first + 1, 0), 0.0f);
        EXPECT_FLOAT_EQ(arg_f(first + 1, 1), 0.50f);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(arg_i(first + 2, k), 255);
        EXPECT_EQ(arg_i(first + 3, 0), 0);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(arg_i(first + 4, k), 0);
            EXPECT_EQ(arg_i(first + 5, k), 0);
        }
    }
    EXPECT_EQ(arg_s(7, 0), "STRING");
    EXPECT_EQ(arg_s(8, 0), "CINDERLOCK!");
    EXPECT_EQ(arg_s(16, 0), "STRING");
    EXPECT_EQ(arg_s(17, 0), "CINDERLOCK!");
    EXPECT_FLOAT_EQ(arg_f(18, 0), arg_f(9, 0)); // measured where it was drawn
    EXPECT_FLOAT_EQ(arg_f(18, 1), arg_f(9, 1));
    EXPECT_EQ(frame[18]->result.i, 1);
    EXPECT_FLOAT_EQ(arg_f(19, 0), 0.50f);
    EXPECT_EQ(arg_i(19, 1), 0);
    // Arguments 0 to 3 hold the rectangle's place and size, which the geometry tests check from
    // the draw list.
    for (int k = 4; k < 7; ++k) EXPECT_EQ(arg_i(20, k), 0); // black
    EXPECT_EQ(arg_i(20, 7), 255);
}

TEST(RowDrawing, ResolutionIsAskedForEveryRow) {
    TestRun run(MainMenuOpen);
    run.run();
    const Records frame = last_drawn_frame(run);
    std::size_t asks = 0;
    for (const TraceRecord* r : frame) asks += r->hash == native::ScreenResolution;
    EXPECT_EQ(asks, 6u);
}

//-----------------------------------------------------------------------------
// Geometry
//-----------------------------------------------------------------------------

// Where each row of the main menu lands at 1280 x 720, in screen fractions: the
// text's anchor, and the rectangle's width, top and height. The title and the
// selected row ("ON DUTY") are larger than the others; rows 1..4 sit 36 pixels apart.
struct ListRowCase {
    const char* caption;
    double text_x, text_y, rect_w, rect_top, rect_h;
};

// gtest finds this by its name and the parameter's type, and then prints the caption in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const ListRowCase& c, std::ostream* os) {
    *os << c.caption;
}

class ListRowGeometry : public testing::TestWithParam<ListRowCase> {};

TEST_P(ListRowGeometry, RowsStackAt36PixelPitch) {
    const ListRowCase& c = GetParam();
    TestRun run("resolution 1280 720\n" + std::string(MainMenuOpen));
    run.run();
    const DrawList& list = run.world().last_draw_list;
    const sim::DrawnText* text = text_item(list, c.caption);
    const sim::DrawnRect* rect = rect_after(list, c.caption);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(rect, nullptr);
    EXPECT_NEAR(text->x, c.text_x, 1e-6);
    EXPECT_NEAR(text->y, c.text_y, 1e-6);
    EXPECT_NEAR(rect->w, c.rect_w, 1e-6);
    // The rectangle is stored by its centre, so half the width or height is taken off to get its
    // left edge or top.
    EXPECT_NEAR(rect->cx - rect->w / 2, 0.0, 1e-6); // every row starts at the left edge
    EXPECT_NEAR(rect->cy - rect->h / 2, c.rect_top, 1e-6);
    EXPECT_NEAR(rect->h, c.rect_h, 1e-6);
}

// EQUIPMENT, for example, has its top at 96 / 720 + 0.00278 = 0.136113; its text lies 9 / 720 -
// 0.005 = 0.0075 lower, at 0.143613, and 9 / 1280 = 0.0070313 from the left. ACCEPT CALL is two
// rows below REQUEST PARTNER, so 132 + 2 x 36 = 204 pixels. Test names may not hold spaces or
// marks such as '!', so the captions are converted first.
INSTANTIATE_TEST_SUITE_P(
    Rows, ListRowGeometry,
    // Tops at 18, 56, 96, 132 and 204 pixels (each + 0.00278); text 5, 7 or 9 pixels
    // from the left; rectangles 250 pixels wide, 251 for the selected row.
    testing::Values(
        ListRowCase{"CINDERLOCK!", 0.0039063, 0.0436133, 0.1953125, 0.0277800, 0.0766667},
        ListRowCase{"ON DUTY", 0.0054688, 0.0908356, 0.1960938, 0.0805578, 0.0595556},
        ListRowCase{"EQUIPMENT", 0.0070313, 0.1436134, 0.1953125, 0.1361133, 0.0510000},
        ListRowCase{"REQUEST PARTNER", 0.0070313, 0.1936134, 0.1953125, 0.1861133, 0.0510000},
        ListRowCase{"ACCEPT CALL", 0.0070313, 0.2936133, 0.1953125, 0.2861133, 0.0510000}),
    [](const auto& p) { return name_of(p.param.caption); });

TEST(RowDrawing, ACaptionWrappedOntoTwoLinesGetsARectangleOneLineTaller) {
    // 100 pixels wide: "REQUEST PARTNER" no longer fits on one line, "EQUIPMENT" does.
    TestRun run("resolution 100 720\n" + std::string(MainMenuOpen));
    run.run();
    const DrawList& list = run.world().last_draw_list;
    const sim::DrawnText* wrapped = text_item(list, "REQUEST PARTNER");
    const sim::DrawnText* single = text_item(list, "EQUIPMENT");
    ASSERT_NE(wrapped, nullptr);
    ASSERT_NE(single, nullptr);
    // The comparison of heights means something only if one caption wraps and the other does not.
    ASSERT_EQ(wrapped->lines.size(), 2u);
    ASSERT_EQ(single->lines.size(), 1u);
    const sim::DrawnRect* tall = rect_after(list, "REQUEST PARTNER");
    const sim::DrawnRect* plain = rect_after(list, "EQUIPMENT");
    // Both rows are unselected and share the scale 0.35, so the padding cancels out and one line
    // height is left.
    EXPECT_NEAR(tall->h - plain->h, sim::text_line_height(0.35f), 1e-6);
    // The text stays where a one-line caption would be.
    EXPECT_NEAR(wrapped->y, 132.0 / 720 + 0.00278 + 9.0 / 720 - 0.005, 1e-6);
    // The top stays at 132 pixels, as in the table for 1280 x 720, so the extra line is added at
    // the bottom.
    EXPECT_NEAR(tall->cy - tall->h / 2, 132.0 / 720 + 0.00278, 1e-6);
}

//-----------------------------------------------------------------------------
// Colours and scale
//-----------------------------------------------------------------------------

struct LookCase {
    const char* name;
    std::string scenario; // the last frame shows the caption
    const char* caption;
    sim::Rgba text, rect;
    float scale;
};

constexpr sim::Rgba White{255, 255, 255, 255};
constexpr sim::Rgba Black{0, 0, 0, 255};
constexpr sim::Rgba Red{255, 0, 0, 255};
constexpr sim::Rgba LightRed{255, 150, 150, 255};

// Row 0 leads to a menu whose first entry is the skin changer. The frame looked at comes 600 ms
// after that press: 300 from the tap and 300 from the end.
std::string skin_changer_open() {
    return Steps().open_sub_menu(0).tap("num5").end(300);
}

// The same path through row 3, whose first entry is the vehicle spawner; FIRETRUK is then selected
// and POLMAV is plain.
std::string vehicle_spawner_open() {
    return Steps().open_sub_menu(3).tap("num5").end(300);
}

class RowLook : public testing::TestWithParam<LookCase> {};

TEST_P(RowLook, ColoursAndScaleFollowTheFlags) {
    const LookCase& c = GetParam();
    TestRun run(c.scenario);
    run.run();
    const DrawList& list = run.world().last_draw_list;
    const sim::DrawnText* text = text_item(list, c.caption);
    const sim::DrawnRect* rect = rect_after(list, c.caption);
    ASSERT_NE(text, nullptr) << c.caption;
    ASSERT_NE(rect, nullptr);
    const auto same = [](const sim::Rgba& a, const sim::Rgba& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    EXPECT_TRUE(same(text->style.colour, c.text));
    EXPECT_TRUE(same(rect->colour, c.rect));
    EXPECT_FLOAT_EQ(text->style.scale_y, c.scale);
    EXPECT_FLOAT_EQ(text->style.scale_x, 0.0f);
    EXPECT_EQ(text->style.font, 0);
    EXPECT_FALSE(text->style.centre);
}

// A list row grows from 0.35 to 0.40 when selected, while a grid item stays at 0.35 and shows the
// selection by its colours alone. The menus open with their first entry selected, so no further
// keys are needed.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowLook,
    testing::Values(
        LookCase{"ListTitle", MainMenuOpen, "CINDERLOCK!", White, Black, 0.50f},
        LookCase{"PlainRow", MainMenuOpen, "EQUIPMENT", White, Red, 0.35f},
        LookCase{"SelectedRow", MainMenuOpen, "ON DUTY", Black, LightRed, 0.40f},
        LookCase{"GridTitle", skin_changer_open(), "SKIN CHANGER   1 / 1", White, Black, 0.50f},
        LookCase{"SelectedItemWithoutRescale", skin_changer_open(), "FIRE SUIT", Black, LightRed,
                 0.35f},
        LookCase{"PlainItemWithoutRescale", vehicle_spawner_open(), "POLMAV", White, Red, 0.35f}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RowDrawing, GridItemsStandSideBySide) {
    TestRun run(vehicle_spawner_open());
    run.run();
    const DrawList& list = run.world().last_draw_list;
    // The exact list also shows that none of the menus passed on the way is still being drawn.
    EXPECT_EQ(texts_of(list),
              (std::vector<std::string>{"VEHICLE SPAWNER   1 / 1", "FIRETRUK", "POLMAV"}));
    const sim::DrawnRect* title = rect_after(list, "VEHICLE SPAWNER   1 / 1");
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(title->w, 350.0 / 1280, 1e-6);
    // Items are 100 pixels wide with a 10 pixel gap, so the second starts at 100 + 100 + 10 = 210
    // and its text at 215 / 1280 = 0.167969.
    for (const auto& [caption, left] : {std::pair{"FIRETRUK", 100.0}, std::pair{"POLMAV", 210.0}}) {
        const sim::DrawnText* text = text_item(list, caption);
        const sim::DrawnRect* rect = rect_after(list, caption);
        ASSERT_NE(text, nullptr);
        ASSERT_NE(rect, nullptr);
        EXPECT_NEAR(text->x, (left + 5) / 1280, 1e-6);
        EXPECT_NEAR(rect->cx - rect->w / 2, left / 1280, 1e-6);
        EXPECT_NEAR(rect->w, 100.0 / 1280, 1e-6);
        EXPECT_NEAR(rect->cy - rect->h / 2, 200.0 / 720 + 0.00278, 1e-6);
        EXPECT_NEAR(text->y, 200.0 / 720 + 0.00278 + 5.0 / 720 - 0.005, 1e-6);
    }
}

} // namespace
