// Pictures of the screen: the draw list laid out in pixels by the text metrics,
// and the SVG made of it.
#include "report/screen.h"
#include "report/svg.h"
#include "support/run.h"
#include "world/text_metrics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sim::DrawItem;
using sim::ScreenShape;

// The centre and the size are fractions of the screen, not pixels; the layout turns them into a
// top-left corner.
DrawItem rect(float cx, float cy, float w, float h, sim::Rgba colour) {
    DrawItem item;
    item.kind = DrawItem::Rect;
    item.rect = {cx, cy, w, h, colour};
    return item;
}

// The position is a fraction of the screen and y is the top of the line. Colour, shadow and
// outline keep their defaults, so a test that needs one of them sets it on the returned item.
DrawItem text(const std::string& s, float x, float y, float scale, bool centre = false) {
    DrawItem item;
    item.kind = DrawItem::Text;
    item.text.text = s;
    item.text.x = x;
    item.text.y = y;
    item.text.style.scale_x = 0.0f;
    item.text.style.scale_y = scale;
    item.text.style.centre = centre;
    return item;
}

//-----------------------------------------------------------------------------
// Layout
//-----------------------------------------------------------------------------

TEST(ScreenLayout, RectangleFromCentreAndSize) {
    // Width 0.25 * 1280 = 320 and height 0.125 * 720 = 90. The centre lies at 640, 360, so the
    // corner is at 640 - 160 = 480 and 360 - 45 = 315.
    const auto shapes =
        sim::layout_screen({rect(0.5f, 0.5f, 0.25f, 0.125f, {255, 0, 0, 128})}, 1280, 720);
    ASSERT_EQ(shapes.size(), 1u);
    const ScreenShape& s = shapes[0];
    EXPECT_EQ(s.kind, ScreenShape::Rect);
    EXPECT_FLOAT_EQ(s.x, 480.0f);
    EXPECT_FLOAT_EQ(s.y, 315.0f);
    EXPECT_FLOAT_EQ(s.w, 320.0f);
    EXPECT_FLOAT_EQ(s.h, 90.0f);
    EXPECT_EQ(s.fill.a, 128);
}

TEST(ScreenLayout, TextLineByTheTextMetrics) {
    const auto shapes =
        sim::layout_screen({text("CINDERLOCK!", 5.0f / 1280, 0.1f, 0.5f)}, 1280, 720);
    ASSERT_EQ(shapes.size(), 1u);
    const ScreenShape& s = shapes[0];
    // The line height comes as a fraction of the screen height, so it is multiplied by 720 to get
    // pixels. Baseline and font size are both fixed shares of that line.
    const float line = sim::text_line_height(0.5f) * 720;
    EXPECT_EQ(s.kind, ScreenShape::Text);
    EXPECT_EQ(s.text, "CINDERLOCK!");
    EXPECT_FALSE(s.middle);
    EXPECT_FLOAT_EQ(s.x, 5.0f);
    EXPECT_FLOAT_EQ(s.top, 72.0f);
    EXPECT_FLOAT_EQ(s.baseline, 72.0f + sim::BaselinePerLine * line);
    EXPECT_FLOAT_EQ(s.font_size, sim::FontSizePerLine * line);
    // Each glyph has the same advance, so the length is the glyph count, 11 here, times one
    // advance.
    EXPECT_FLOAT_EQ(s.text_length, 11 * sim::glyph_advance_px(0.5f, 720));
}

TEST(ScreenLayout, CentredTextWrapsIntoLinesOneLineHeightApart) {
    DrawItem status = text("P32A Unit be advised: Reports of freak fire in your area, sending "
                           "GPS coords.",
                           0.5f, 0.5f, 0.55f, true);
    // 640 pixels wide: about 53 glyphs a line at this scale.
    const auto shapes = sim::layout_screen({status}, 640, 720);
    // The expected breaks come from wrap_text itself, so this test pins how the layout places the
    // lines and not where the metrics break them. The equal sizes are asserted before the loop
    // because it indexes both lists with k.
    const auto lines = sim::wrap_text(status.text.text, 0.5f, status.text.style, 640, 720);
    ASSERT_GT(lines.size(), 1u) << "the message is meant to wrap";
    ASSERT_EQ(shapes.size(), lines.size());
    const float line = sim::text_line_height(0.55f) * 720;
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(shapes[k].text, lines[k]);
        EXPECT_TRUE(shapes[k].middle);
        EXPECT_FLOAT_EQ(shapes[k].x, 320.0f);
        // The first line starts at 0.5 * 720 = 360 and each further one sits a line height lower.
        // The block grows downwards from y; it is centred across the screen but not in height.
        EXPECT_FLOAT_EQ(shapes[k].top, 360.0f + static_cast<float>(k) * line);
        EXPECT_FLOAT_EQ(shapes[k].text_length,
                        static_cast<float>(lines[k].size()) * sim::glyph_advance_px(0.55f, 720));
    }
}

TEST(ScreenLayout, SpacesAtTheEndsTakeRoomButAreNotDrawn) {
    const float adv = sim::glyph_advance_px(0.35f, 720);
    struct Case {
        const char* text;
        bool centre;
        const char* shown;
        float x_shift; // in glyph advances
    };
    // Two leading spaces push the drawn text right by two advances, while trailing ones leave a
    // left-aligned text in place. In the centred case all 8 glyphs are centred on x, so the line
    // starts 4 advances left of it; "hi" fills glyphs 3 and 4, and its middle is at -4 + 3 = -1.
    const Case cases[] = {
        {"ON DUTY           ", false, "ON DUTY", 0.0f},
        {"  hi", false, "hi", 2.0f},
        {"  hi    ", true, "hi", -1.0f},
        {"a  b", false, "a  b", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto shapes =
            sim::layout_screen({text(c.text, 0.5f, 0.0f, 0.35f, c.centre)}, 1280, 720);
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0].text, c.shown);
        EXPECT_FLOAT_EQ(shapes[0].x, 640.0f + c.x_shift * adv);
        // The length covers the drawn glyphs alone, without the trimmed spaces. Inner spaces do
        // count: "a  b" is 4 advances long.
        EXPECT_FLOAT_EQ(shapes[0].text_length,
                        static_cast<float>(std::string(c.shown).size()) * adv);
    }
    // A text of nothing but spaces yields no shape at all, not an empty one.
    EXPECT_TRUE(sim::layout_screen({text("    ", 0.0f, 0.0f, 0.35f)}, 1280, 720).empty());
}

TEST(ScreenLayout, DropShadowIsAnOffsetCopyDrawnFirst) {
    DrawItem t = text("hi", 0.0f, 0.0f, 0.35f);
    // The first number is the shadow's distance in pixels, applied both to the right and
    // downwards; the rest is its colour.
    t.text.style.shadow = {2, 10, 20, 30, 255};
    const auto shapes = sim::layout_screen({t}, 1280, 720);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_FLOAT_EQ(shapes[0].x, shapes[1].x + 2);
    EXPECT_FLOAT_EQ(shapes[0].top, shapes[1].top + 2);
    // A red of 10 marks the shadow and 255 the text itself in its default colour. The shadow has
    // to come first in the list, since later shapes are painted over earlier ones.
    EXPECT_EQ(shapes[0].fill.r, 10);
    EXPECT_EQ(shapes[1].fill.r, 255);
}

TEST(ScreenLayout, TextsArePaintedOverRectangles) {
    // A menu row issues its text first, then the rectangle behind it.
    const auto shapes = sim::layout_screen(
        {text("ON DUTY", 0.0f, 0.0f, 0.35f), rect(0.1f, 0.02f, 0.2f, 0.04f, {255, 0, 0, 255}),
         text("EQUIPMENT", 0.0f, 0.05f, 0.35f), rect(0.1f, 0.07f, 0.2f, 0.04f, {255, 0, 0, 255})},
        1280, 720);
    // Rectangles move ahead of texts, but within each kind the order of issue is kept. The first
    // rectangle is known by its top edge, 0.02 - 0.04 / 2 = 0; the second one starts at 0.05 * 720
    // = 36.
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[0].kind, ScreenShape::Rect);
    EXPECT_EQ(shapes[1].kind, ScreenShape::Rect);
    EXPECT_FLOAT_EQ(shapes[0].y, 0.0f);
    EXPECT_EQ(shapes[2].text, "ON DUTY");
    EXPECT_EQ(shapes[3].text, "EQUIPMENT");
}

TEST(ScreenLayout, JsonForTheViewer) {
    // The rectangle has the same numbers as in the layout test above, so its left edge is again
    // 480. The key names are spelled out here because the viewer reads the shapes by them.
    const auto j = sim::shapes_to_json(sim::layout_screen(
        {rect(0.5f, 0.5f, 0.25f, 0.125f, {255, 0, 0, 255}), text("A", 0.5f, 0.5f, 0.5f, true)},
        1280, 720));
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["kind"], "rect");
    EXPECT_EQ(j[0]["x"], 480.0);
    EXPECT_EQ(j[0]["fill"], nlohmann::json::parse("[255, 0, 0, 255]"));
    EXPECT_EQ(j[1]["kind"], "text");
    EXPECT_EQ(j[1]["anchor"], "middle");
    EXPECT_EQ(j[1]["text"], "A");
    EXPECT_EQ(j[1]["outline"], false);
    // These values depend on the text metrics, so it is enough here that each is present and a
    // number; the layout tests check the amounts.
    for (const char* key : {"x", "top", "baseline", "font_size", "text_length"})
        EXPECT_TRUE(j[1][key].is_number()) << key;
}

//-----------------------------------------------------------------------------
// SVG
//-----------------------------------------------------------------------------

TEST(ScreenSvg, StandaloneDocumentWithTheShapes) {
    DrawItem status = text("a <b> & 'c'", 0.5f, 0.5f, 0.5f, true);
    const std::string svg =
        sim::screen_svg({rect(0.5f, 0.5f, 0.25f, 0.125f, {255, 0, 0, 255}), status}, 1280, 720);
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1280\" "
                        "height=\"720\" viewBox=\"0 0 1280 720\" font-family=\"monospace\"",
                        0),
              0u);
    // The closing tag and its newline are 7 characters, so nothing may follow them.
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_NE(svg.find("<rect x=\"480\" y=\"315\" width=\"320\" height=\"90\" "
                       "fill=\"rgb(255,0,0)\"/>"),
              std::string::npos);
    // The backdrop comes before the shapes.
    EXPECT_LT(svg.find("url(#backdrop)"), svg.find("<rect x=\"480\""));
    // Markup characters in a text must become entities or the document would not parse. The
    // ampersands of those entities must not be escaped again: "<" has to give &lt; and not
    // &amp;lt;.
    EXPECT_NE(svg.find(" text-anchor=\"middle\" fill=\"rgb(255,255,255)\">"
                       "a &lt;b&gt; &amp; &apos;c&apos;</text>"),
              std::string::npos)
        << svg;
    // This makes the viewer stretch the glyphs as well as the gaps to the stated text length, so a
    // line keeps its laid-out width whichever monospace font is at hand.
    EXPECT_NE(svg.find("lengthAdjust=\"spacingAndGlyphs\""), std::string::npos);
}

// A black stroke a tenth of the font size wide (19 px type: 1.9 px), painted under the fill.
TEST(ScreenSvg, AnOutlinedTextHasABlackStrokeUnderItsFill) {
    DrawItem status = text("STATUS", 0.5f, 0.5f, 0.55f, true);
    status.text.style.outline = true;
    const std::string svg = sim::screen_svg({status, text("ROW", 0, 0, 0.35f)}, 1280, 720);
    EXPECT_NE(
        svg.find(" fill=\"rgb(255,255,255)\" stroke=\"rgb(0,0,0)\" stroke-width=\"1.9008001\" "
                 "stroke-linejoin=\"round\" paint-order=\"stroke\">STATUS</text>"),
        std::string::npos)
        << svg;
    // The search starts at the end of the outlined text, so it sees just what follows, the plain
    // row included.
    EXPECT_EQ(svg.find("stroke", svg.find("STATUS</text>")), std::string::npos)
        << "the row is not outlined";
}

TEST(ScreenSvg, RunsOfSpacesAreKept) {
    const std::string svg = sim::screen_svg({text("SKIN CHANGER   1 / 5", 0, 0, 0.5f)}, 1280, 720);
    // SVG collapses runs of spaces by default, so the first of the three stays a space and the
    // other two become no-break spaces, C2 A0 in UTF-8. The literal is split because a hex escape
    // takes in all hex digits that follow, and the "1" would become part of \xA0.
    EXPECT_NE(svg.find(">SKIN CHANGER \xC2\xA0\xC2\xA0"
                       "1 / 5</text>"),
              std::string::npos)
        << svg;
}

TEST(ScreenSvg, TextThatIsNotUtf8OrXmlIsReplaced) {
    // The byte E9 opens a three-byte UTF-8 sequence that never continues, so it becomes the
    // replacement character, EF BF BD. The byte 01 is valid UTF-8 but not allowed in XML 1.0, and
    // becomes a question mark.
    const std::string svg = sim::screen_svg({text("caf\xE9\x01", 0, 0, 0.35f)}, 100, 100);
    EXPECT_NE(svg.find(">caf\xEF\xBF\xBD?</text>"), std::string::npos) << svg;
}

//-----------------------------------------------------------------------------
// Through the simulated game
//-----------------------------------------------------------------------------

TEST(ScreenRun, OpenMenuIsOnThePicture) {
    testing_support::TestRun run("at 100 tap num1\nend 600\n", false);
    // Stop 300 ms after the tap and before the script's end at 600, while the menu is open and its
    // items are in the last draw list.
    run.run_until(400);
    const sim::World& w = run.world();
    const auto shapes = sim::layout_screen(w.last_draw_list, w.settings.width, w.settings.height);
    bool title = false, rects = false;
    // Look for one title and one rectangle anywhere in the list, so the test does not depend on
    // the number or order of the menu's rows.
    for (const ScreenShape& s : shapes) {
        if (s.kind == ScreenShape::Text && s.text.find("CINDERLOCK!") != std::string::npos)
            title = true;
        if (s.kind == ScreenShape::Rect) rects = true;
    }
    EXPECT_TRUE(title);
    EXPECT_TRUE(rects);
    EXPECT_NE(sim::render_svg(shapes, 1280, 720).find("CINDERLOCK!"), std::string::npos);
}

} // namespace
