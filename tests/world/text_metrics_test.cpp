// Word wrapping by the text-size model that both the measuring native and the
// pictures use.
#include "world/text_metrics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A style whose glyphs are 10 pixels wide on a screen 720 pixels high:
// 0.06 * scale * 0.5 * 720 = 10 at this scale.
sim::TextStyle ten_pixel_glyphs() {
    sim::TextStyle s;
    s.scale_x = 0.0f; // as the menus set it: the vertical scale sizes the glyphs
    s.scale_y = 10.0f / (0.06f * 0.5f * 720.0f);
    return s;
}

struct WrapCase {
    const char* text;
    float x;
    bool centre;
    float wrap_start, wrap_end;
    Lines lines;
};

TEST(WrapText, BreaksAtWholeWordsWithinTheWrapRange) {
    // A screen 105 pixels wide: 10 whole glyphs from x = 0 to the right edge.
    const WrapCase cases[] = {
        {"", 0, false, 0, 1, {""}},
        {"short", 0, false, 0, 1, {"short"}},
        {"exactly10!", 0, false, 0, 1, {"exactly10!"}},
        {"one two three", 0, false, 0, 1, {"one two", "three"}},
        {"one two three", 0.5f, false, 0, 1, {"one", "two", "three"}}, // 5 glyphs to the edge
        {"one two three", 0, false, 0, 0.5f, {"one", "two", "three"}}, // wrap at half
        {"abcdefghijklmnopqrstuvwxy", 0, false, 0, 1, {"abcdefghij", "klmnopqrst", "uvwxy"}},
        {"a abcdefghijklm", 0, false, 0, 1, {"a", "abcdefghij", "klm"}},
        {"SUIT UP           ", 0.5f, false, 0, 1, {"SUIT", "UP"}},
        {"SUIT UP           ", 0, false, 0, 1, {"SUIT UP"}}, // trailing spaces dropped
        {"one   two", 0.7f, false, 0, 1, {"one", "two"}},
        {"          ", 0.5f, false, 0, 1, {""}},
        {"one two three", 0.5f, true, 0, 1, {"one two", "three"}}, // centred: whole range
        {"one two three", 0.9f, true, 0.2f, 0.7f, {"one", "two", "three"}},
        {"x y", 1.5f, false, 0, 1, {"x", "y"}}, // starts past the edge: one glyph a line
    };
    for (const WrapCase& c : cases) {
        sim::TextStyle style = ten_pixel_glyphs();
        style.centre = c.centre;
        style.wrap_start = c.wrap_start;
        style.wrap_end = c.wrap_end;
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.x);
        EXPECT_EQ(sim::wrap_text(c.text, c.x, style, 105, 720), c.lines);
        EXPECT_EQ(sim::count_wrapped_lines(c.text, c.x, style, 105, 720), c.lines.size());
    }
}

TEST(WrapText, GlyphsOfNoWidthNeverWrap) {
    sim::TextStyle style;
    style.scale_y = 0.0f;
    EXPECT_EQ(sim::wrap_text(std::string(500, 'w'), 0.9f, style, 1280, 720).size(), 1u);
    EXPECT_EQ(sim::line_capacity(0.0f, style, 1280, 720), 0u);
}

TEST(WrapText, ANonNumberRangeGivesOneGlyphALine) {
    sim::TextStyle style = ten_pixel_glyphs();
    style.wrap_end = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(sim::wrap_text("ab", 0, style, 105, 720), (Lines{"a", "b"}));
}

TEST(WrapText, IntoReusesTheLinesItIsGiven) {
    Lines lines = {"old one", "old two", "old three"};
    sim::wrap_text_into(lines, "one two three", 0, ten_pixel_glyphs(), 105, 720);
    EXPECT_EQ(lines, (Lines{"one two", "three"}));
}

TEST(WrapText, TheLongestStatusMessageFitsOneLineOnTheDefaultScreen) {
    sim::TextStyle status;
    status.scale_x = status.scale_y = 0.55f;
    status.centre = true;
    const std::string longest =
        "P32A Unit be advised: Reports of exploded car in your area, sending GPS coords.";
    EXPECT_EQ(sim::count_wrapped_lines(longest, 0.5f, status, 1280, 720), 1u);
    EXPECT_EQ(sim::count_wrapped_lines(longest, 0.5f, status, 800, 720), 2u);
}

} // namespace
