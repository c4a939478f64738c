// Drawing: text settings that last for one text, drawn and measured texts, the
// frame's draw list, text runs across frames, and sounds.
#include "world/text_metrics.h"
#include "world_fixture.h"

namespace world_test {
namespace {

// Draws through the natives, so the tests see what the world records from calls and not from
// direct changes to its lists.
class DrawingTest : public WorldTest {
  protected:
    // One menu row as the plug-in draws it: settings, text, measure, line height, rectangle.
    int draw_row(const char* caption, float scale) {
        std::int32_t w = 0, h = 0;
        call(native::ScreenResolution, &w, &h);
        // The settings are a lambda because they have to be sent twice: drawing a text uses them
        // up, and measuring the same caption without sending them again would use the default
        // scale.
        const auto settings_for_one_text = [&] {
            call(native::TextFont, 0);
            call(native::TextScale, 0.0f, scale);
            call(native::TextColour, 255, 255, 255, 255);
            call(native::TextCentre, false);
            call(native::TextDropShadow, 0, 0, 0, 0, 0);
            call(native::TextOutline, 0, 0, 0, 0, 0);
        };
        settings_for_one_text();
        call(native::BeginDrawnText, "STRING");
        call(native::AddLiteralString, caption);
        call(native::DrawText, 0.1f, 0.2f, 0);
        // The draw above has put the pending style back to its defaults, so the measured text
        // needs its own copy of the settings to wrap like the drawn one.
        settings_for_one_text();
        call(native::BeginMeasuredText, "STRING");
        call(native::AddLiteralString, caption);
        const int lines = call_int(native::MeasuredLineCount, 0.1f, 0.2f);
        const float line_h = call_float(native::LineHeight, scale, 0);
        // The height follows the line count: two lines at scale 0.35, each 0.021 high, give a
        // rectangle 0.042 high. This is why the measuring has to come before the rectangle.
        call(native::DrawRect, 0.1f, 0.2f, 0.3f, lines * line_h, 255, 0, 0, 255, false);
        return lines;
    }

    // Sets just the centring and leaves the other settings at whatever is pending, which is the
    // defaults when the previous text has been drawn or measured.
    void draw(const char* text, bool centre = false) {
        call(native::TextCentre, centre);
        call(native::BeginDrawnText, "STRING");
        call(native::AddLiteralString, text);
        call(native::DrawText, 0.5f, 0.5f, 0);
    }
};

//-----------------------------------------------------------------------------
// Text settings
//-----------------------------------------------------------------------------

TEST_F(DrawingTest, SettingsApplyToTheNextTextOnlyWhetherDrawnOrMeasured) {
    // Drawn goes first and measured second. The draw list then holds one text after the first pass
    // and must still hold one after the second, which the check after the loop relies on.
    for (const bool measure : {false, true}) {
        SCOPED_TRACE(measure ? "measured" : "drawn");
        call(native::TextFont, 4);
        call(native::TextScale, 0.55f, 0.6f);
        call(native::TextColour, 1, 2, 3, 4);
        call(native::TextCentre, true);
        call(native::TextDropShadow, 1, 2, 3, 4, 5);
        // The expected style below has nothing set for this call, so the comparison would fail if
        // the outline's numbers ended up in one of the compared settings.
        call(native::TextOutline, 1, 0, 0, 0, 205); // the game draws no outline
        call(native::TextWrap, 0.25f, 0.75f);
        sim::TextStyle expected;
        expected.font = 4;
        expected.scale_x = 0.55f;
        expected.scale_y = 0.6f;
        expected.colour = {1, 2, 3, 4};
        expected.centre = true;
        expected.shadow = {1, 2, 3, 4, 5};
        expected.wrap_start = 0.25f;
        expected.wrap_end = 0.75f;
        // Compared before a text is begun: the settings gather in the pending style first, and the
        // text takes them over later.
        EXPECT_EQ(world.pending_style, expected);
        call(measure ? native::BeginMeasuredText : native::BeginDrawnText, "STRING");
        call(native::AddLiteralString, "text");
        if (measure)
            call(native::MeasuredLineCount, 0.5f, 0.5f);
        else
            call(native::DrawText, 0.5f, 0.5f, 0);
        // Finishing the text, by either native, must leave a default style behind. Otherwise the
        // second pass or a following text would inherit this one's font, colours and wrap.
        EXPECT_EQ(world.pending_style, sim::TextStyle{});
        if (!measure) {
            ASSERT_EQ(world.draw_list.size(), 1u);
            EXPECT_EQ(world.draw_list[0].text.style, expected);
        }
    }
    EXPECT_EQ(world.draw_list.size(), 1u); // a measured text is not drawn
}

TEST_F(DrawingTest, AMenuRowDrawsItsTextThenItsRectangle) {
    EXPECT_EQ(draw_row("BROADCAST ON DUTY  [OFF]", 0.4f), 1);
    // An assertion that stops the test, because the references below index the list and would be
    // out of range with fewer than two items.
    ASSERT_EQ(world.draw_list.size(), 2u);
    const sim::DrawItem& text = world.draw_list[0];
    const sim::DrawItem& rect = world.draw_list[1];
    ASSERT_EQ(text.kind, sim::DrawItem::Text);
    EXPECT_EQ(text.text.text, "BROADCAST ON DUTY  [OFF]");
    EXPECT_EQ(text.text.lines, (std::vector<std::string>{"BROADCAST ON DUTY  [OFF]"}));
    EXPECT_EQ(text.text.x, 0.1f);
    EXPECT_EQ(text.text.y, 0.2f);
    EXPECT_EQ(text.text.style.scale_y, 0.4f);
    ASSERT_EQ(rect.kind, sim::DrawItem::Rect);
    // Exact comparison of floats works here because the values are the same literals passed
    // through without arithmetic. The height is also exact, being one line times the line height.
    EXPECT_EQ(rect.rect.cx, 0.1f);
    EXPECT_EQ(rect.rect.cy, 0.2f);
    EXPECT_EQ(rect.rect.w, 0.3f);
    EXPECT_EQ(rect.rect.h, sim::text_line_height(0.4f));
    EXPECT_EQ(rect.rect.colour, (sim::Rgba{255, 0, 0, 255}));
}

TEST_F(DrawingTest, ACaptionTooWideForTheScreenTakesMoreLines) {
    // The text starts at 0.1 of 160 px, which leaves 144 px, and 144 / 7.56 gives 19 whole glyphs.
    // The caption has 24 characters, so it breaks after the 17 of "BROADCAST ON DUTY", and the two
    // spaces at the break are in neither line.
    world.settings.width = 160; // 0.35 scale: 7.56 px glyphs, 19 fit right of x = 0.1
    EXPECT_EQ(draw_row("BROADCAST ON DUTY  [OFF]", 0.35f), 2);
    EXPECT_EQ(world.draw_list[0].text.lines,
              (std::vector<std::string>{"BROADCAST ON DUTY", "[OFF]"}));
}

TEST_F(DrawingTest, LineHeightIsProportionalToTheScale) {
    // Both values are 0.06 times the scale: 0.35 gives 0.021 and 0.5 gives 0.03. The product is
    // rounded, hence the comparison with a small tolerance.
    EXPECT_FLOAT_EQ(call_float(native::LineHeight, 0.35f, 0), 0.021f);
    EXPECT_FLOAT_EQ(call_float(native::LineHeight, 0.5f, 0), 0.03f);
}

TEST_F(DrawingTest, StringsAddUpAndNullOrStrayOnesAreIgnored) {
    // If this string were kept, the first text below would read "strayone two".
    call(native::AddLiteralString, "stray"); // no text begun
    call(native::BeginDrawnText, "STRING");
    call(native::AddLiteralString, "one ");
    call(native::AddLiteralString, nullptr);
    call(native::AddLiteralString, "two");
    call(native::DrawText, 0.0f, 0.0f, 0);
    call(native::BeginDrawnText, "STRING"); // begun and drawn with no string: an empty text
    call(native::DrawText, 0.0f, 0.0f, 0);
    call(native::DrawText, 0.0f, 0.0f, 0); // nothing begun: nothing drawn
    // Three draw calls follow two begins, so two items are expected: a draw ends its text, and a
    // further draw needs a new begin.
    ASSERT_EQ(world.draw_list.size(), 2u);
    EXPECT_EQ(world.draw_list[0].text.text, "one two");
    EXPECT_EQ(world.draw_list[1].text.text, "");
    // An empty text still counts as one line and not as none, so a row's rectangle does not shrink
    // to nothing for an empty caption.
    EXPECT_EQ(world.draw_list[1].text.lines.size(), 1u);
}

TEST_F(DrawingTest, MeasuringWithoutABeginCountsNoLines) {
    EXPECT_EQ(call_int(native::MeasuredLineCount, 0.0f, 0.0f), 0);
    // The begin decides what a text is for. With a drawn text open and a string added, the line
    // count is still 0, the same as with nothing begun.
    call(native::BeginDrawnText, "STRING"); // a drawn text is not measured
    call(native::AddLiteralString, "text");
    EXPECT_EQ(call_int(native::MeasuredLineCount, 0.0f, 0.0f), 0);
}

TEST_F(DrawingTest, ReportsTheScreenSizeAndIgnoresNullPointers) {
    world.settings.width = 1920;
    world.settings.height = 1080;
    std::int32_t w = 0, h = 0;
    call(native::ScreenResolution, &w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    // Nothing is compared after this call; the test passes if it returns without writing through
    // the null pointers.
    call(native::ScreenResolution, nullptr, nullptr);
}

//-----------------------------------------------------------------------------
// Frames
//-----------------------------------------------------------------------------

TEST_F(DrawingTest, EachFrameStartsWithAnEmptyDrawListAndKeepsTheLastOne) {
    // The row puts two items in the list, its text and its rectangle, and both move to the last
    // list when the frame ends.
    draw_row("ROW", 0.35f);
    next_frame();
    EXPECT_TRUE(world.draw_list.empty());
    ASSERT_EQ(world.last_draw_list.size(), 2u);
    EXPECT_EQ(world.last_draw_list[0].text.text, "ROW");
    draw("SECOND");
    next_frame();
    ASSERT_EQ(world.last_draw_list.size(), 1u);
    EXPECT_EQ(world.last_draw_list[0].text.text, "SECOND");
    // A frame that draws nothing also replaces the last list. The result must be empty and not
    // still hold "SECOND" from the frame before.
    next_frame();
    EXPECT_TRUE(world.last_draw_list.empty());
}

TEST_F(DrawingTest, StorageOfPastFramesIsReusedWithoutLeftovers) {
    for (int frame = 0; frame < 3; ++frame) {
        // The captions go short, long, short, so a short one follows a long one. Leftover
        // characters, an extra line or a fourth item from an earlier frame would show in the
        // checks below.
        draw_row(frame % 2 ? "A LONGER CAPTION THAN SSO" : "B", 0.35f);
        draw("status", true);
        ASSERT_EQ(world.draw_list.size(), 3u);
        EXPECT_EQ(world.draw_list[0].text.text, frame % 2 ? "A LONGER CAPTION THAN SSO" : "B");
        EXPECT_EQ(world.draw_list[1].kind, sim::DrawItem::Rect);
        EXPECT_EQ(world.draw_list[2].text.lines, (std::vector<std::string>{"status"}));
        EXPECT_TRUE(world.draw_list[2].text.style.centre);
        next_frame();
    }
}

// One expected run, with its ends given as frame numbers counted from 0. The test turns them into
// ticks, since that is what the world stores.
struct RunExpectation {
    const char* text;
    bool centred;
    int first_frame, last_frame;
};

TEST_F(DrawingTest, TextsInConsecutiveFramesMakeOneRun) {
    // Frame by frame, the texts drawn.
    const std::vector<std::vector<std::pair<const char*, bool>>> frames = {
        {{"MENU", false}, {"undressed", true}},
        {{"undressed", true}, {"MENU", false}}, // another order: both runs go on
        {{"MENU", false}, {"MENU", false}},     // twice in a frame: still one run
        {},                                     // a frame with nothing ends both
        {{"MENU", false}, {"MENU", true}},      // centred: a run of its own
    };
    std::vector<std::uint32_t> ticks;
    for (const auto& texts : frames) {
        // Taken before the frame ends, because ending it moves the clock on. Entry k is then the
        // tick at which the texts of frame k were drawn.
        ticks.push_back(world.tick);
        for (const auto& [text, centre] : texts) draw(text, centre);
        next_frame();
    }
    // Runs are listed in the order they began. "MENU" is drawn in frames 0 to 2 and again in frame
    // 4; the gap at frame 3 makes that a second run instead of stretching the first to 4.
    const RunExpectation expected[] = {{"MENU", false, 0, 2},
                                       {"undressed", true, 0, 1},
                                       {"MENU", false, 4, 4},
                                       {"MENU", true, 4, 4}};
    // Stops the test on a wrong count, since the loop below indexes the runs by the expected
    // entries.
    ASSERT_EQ(world.text_runs.size(), std::size(expected));
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(world.text_runs[k].text, expected[k].text);
        EXPECT_EQ(world.text_runs[k].centred, expected[k].centred);
        EXPECT_EQ(world.text_runs[k].first_tick, ticks[expected[k].first_frame]);
        EXPECT_EQ(world.text_runs[k].last_tick, ticks[expected[k].last_frame]);
    }
}

//-----------------------------------------------------------------------------
// Sounds
//-----------------------------------------------------------------------------

// Known sounds play in any case of their name and set; the rest play nothing.
TEST_F(DrawingTest, OnlyTheGamesSoundsPlayAndTheRestAreCountedAsIgnored) {
    call(native::PlaySound, -1, "NAV_UP_DOWN", "HUD_FRONTEND_DEFAULT_SOUNDSET", false);
    // Puts the second sound one frame later than the first, so that the recorded ticks can be told
    // apart.
    next_frame();
    call(native::PlaySound, -1, "back", "hud_frontend_default_soundset", false);
    // Three ways to miss: an unknown name, a known name in a set that does not have it, and null
    // for both. Each adds one to the ignored count and one note to the log.
    call(native::PlaySound, -1, "NAV_LEFT_RIGHTT", "HUD_FRONTEND_DEFAULT_SOUNDSET", false);
    call(native::PlaySound, -1, "NAV_UP_DOWN", "HUD_MINI_GAME_SOUNDSET", false);
    call(native::PlaySound, -1, nullptr, nullptr, false);
    ASSERT_EQ(world.sounds.size(), 2u);
    EXPECT_EQ(world.sounds[0].tick, StartTick);
    EXPECT_EQ(world.sounds[0].name, "NAV_UP_DOWN");
    EXPECT_EQ(world.sounds[0].set, "HUD_FRONTEND_DEFAULT_SOUNDSET");
    EXPECT_EQ(world.sounds[1].tick, StartTick + FrameMs);
    // The name is recorded as the caller wrote it; matching in any case does not change it to the
    // game's spelling.
    EXPECT_EQ(world.sounds[1].name, "back");
    EXPECT_EQ(world.calls_ignored, 3u);
    // The three misses are the last three notes, so the third from the end belongs to the misspelt
    // name. The last is for the nulls, which read as empty strings and leave two spaces in the
    // message.
    EXPECT_EQ(world.log[world.log.size() - 3].what,
              "no such sound NAV_LEFT_RIGHTT in set HUD_FRONTEND_DEFAULT_SOUNDSET");
    EXPECT_EQ(world.log.back().what, "no such sound  in set ");
}

} // namespace
} // namespace world_test
