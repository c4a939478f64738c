// screen.cpp: laying out a draw list in pixels.
#include "report/screen.h"

#include "report/format.h"
#include "world/text_metrics.h"

#include <cmath>

namespace sim {

namespace {

// Glyphs in a line: one per byte, as the text metrics count them.
std::size_t glyph_count(const std::string& line) {
    return line.size();
}

// Turns a centre and size in fractions of the screen into a top-left corner and size in pixels.
// With cx 0.5 and w 0.2 on a width of 1280, w is 256 and x is 640 - 128 = 512.
void add_rect(std::vector<ScreenShape>& out, const DrawnRect& r, int width, int height) {
    ScreenShape s;
    s.kind = ScreenShape::Rect;
    s.fill = r.colour;
    // A negative size covers the same area as a positive one; without fabs the corner would land
    // on the wrong side.
    const float w = std::fabs(r.w) * static_cast<float>(width);
    const float h = std::fabs(r.h) * static_cast<float>(height);
    s.x = r.cx * static_cast<float>(width) - w * 0.5f;
    s.y = r.cy * static_cast<float>(height) - h * 0.5f;
    s.w = w;
    s.h = h;
    out.push_back(std::move(s));
}

// Makes one shape for each line that is not blank, preceded by a shifted copy when the style has a
// shadow.
void add_text(std::vector<ScreenShape>& out, const DrawnText& t, int width, int height) {
    const TextStyle& style = t.style;
    const float line_px = text_line_height(style.scale_y) * static_cast<float>(height);
    const float advance = glyph_advance_px(style.scale_y, height);
    // Lines that were already broken are used as they stand; wrapping happens here only when there
    // are none.
    const std::vector<std::string> lines =
        t.lines.empty() ? wrap_text(t.text, t.x, style, width, height) : t.lines;
    // The first entry is the shadow's offset in pixels, 0 for no shadow; the other four are its
    // colour.
    const bool shadowed = style.shadow[0] != 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // Spaces at either end take their room but are not drawn: renderers drop them
        // and would stretch the rest over the line's length.
        const std::string& line = lines[k];
        const std::size_t lead = line.find_first_not_of(' ');
        // A blank line gives no shape but still uses up its k, so the lines below it keep their
        // height.
        if (lead == std::string::npos) continue;
        // The line holds a non-space by now, so find_last_not_of succeeds and the subtraction
        // cannot wrap.
        const std::size_t trail = line.size() - 1 - line.find_last_not_of(' ');
        ScreenShape s;
        s.kind = ScreenShape::Text;
        s.text = line.substr(lead, line.size() - lead - trail);
        s.fill = style.colour;
        s.middle = style.centre;
        // Makes up for the dropped spaces. With 4 leading and none trailing, centred text moves
        // right by 2 glyphs, half the difference, and left-aligned text by all 4.
        const float shift = s.middle ? 0.5f * (static_cast<float>(lead) - static_cast<float>(trail))
                                     : static_cast<float>(lead);
        s.x = t.x * static_cast<float>(width) + shift * advance;
        s.top = t.y * static_cast<float>(height) + static_cast<float>(k) * line_px;
        // Baseline and font size are fixed shares of the line height, so they scale with the
        // screen height.
        s.baseline = s.top + BaselinePerLine * line_px;
        s.font_size = FontSizePerLine * line_px;
        s.text_length = advance * static_cast<float>(glyph_count(s.text));
        s.outline = style.outline;
        if (shadowed) {
            // Copied before s is moved away and pushed ahead of it, so the text is painted over
            // its shadow.
            ScreenShape shadow = s;
            const auto d = static_cast<float>(style.shadow[0]);
            shadow.x += d;
            shadow.top += d;
            shadow.baseline += d;
            shadow.fill = Rgba{style.shadow[1], style.shadow[2], style.shadow[3], style.shadow[4]};
            out.push_back(std::move(shadow));
        }
        out.push_back(std::move(s));
    }
}

nlohmann::json rgba(const Rgba& c) {
    return nlohmann::json::array({c.r, c.g, c.b, c.a});
}

} // namespace

std::vector<ScreenShape> layout_screen(const std::vector<DrawItem>& draw_list, int width,
                                       int height) {
    // The game draws a frame's rectangles first and its texts over them, whatever
    // order they were issued in (a menu row issues its text before its rectangle).
    std::vector<ScreenShape> out;
    // Only a starting size: one text can give several shapes, or none when it is blank.
    out.reserve(draw_list.size());
    for (const DrawItem& item : draw_list)
        if (item.kind == DrawItem::Rect) add_rect(out, item.rect, width, height);
    // Each pass keeps the list's order, so among items of one kind the later ones lie on top.
    for (const DrawItem& item : draw_list)
        if (item.kind == DrawItem::Text) add_text(out, item.text, width, height);
    return out;
}

// Keeps the painting order of the shapes. A text's "anchor" tells the reader whether x is its
// middle or its left edge.
nlohmann::json shapes_to_json(const std::vector<ScreenShape>& shapes) {
    nlohmann::json out = nlohmann::json::array();
    for (const ScreenShape& s : shapes) {
        if (s.kind == ScreenShape::Rect) {
            // A braced list made up of pairs that start with a string becomes a JSON object, not
            // an array of arrays.
            out.push_back({{"kind", "rect"},
                           {"x", tidy_double(s.x)},
                           {"y", tidy_double(s.y)},
                           {"w", tidy_double(s.w)},
                           {"h", tidy_double(s.h)},
                           {"fill", rgba(s.fill)}});
            continue;
        }
        out.push_back({{"kind", "text"},
                       {"text", s.text},
                       {"x", tidy_double(s.x)},
                       {"top", tidy_double(s.top)},
                       {"baseline", tidy_double(s.baseline)},
                       {"font_size", tidy_double(s.font_size)},
                       {"text_length", tidy_double(s.text_length)},
                       {"anchor", s.middle ? "middle" : "start"},
                       {"fill", rgba(s.fill)},
                       {"outline", s.outline}});
    }
    return out;
}

} // namespace sim
