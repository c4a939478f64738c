// screen.h: a frame's draw list laid out in pixels, the one set of rules that the
// SVG pictures and the live viewer both draw from.
//
//   layout_screen(draw_list, width, height)   shapes in painting order: every
//                                              rectangle, then every text
//   shapes_to_json(shapes)                     the same shapes for the viewer
//
// A rectangle is its box and fill. A text becomes one shape per line (wrapped by the
// text metrics): left edge or centre x, the line's top and baseline, a font size, and
// the line's length (glyph advance x characters), so any monospace font stretched to
// that length covers the space the game gave the text. A drop shadow becomes a copy
// of the line drawn first, offset, in the shadow colour. An outline is a black stroke
// around the glyphs, painted under their fill.
#pragma once

#include "world/world.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace sim {

// Font size and baseline of a line, as fractions of its line height.
inline constexpr float FontSizePerLine = 0.8f;
inline constexpr float BaselinePerLine = 0.75f;

struct ScreenShape {
    enum Kind { Rect, Text } kind = Rect;
    Rgba fill{};
    // Rect: the box in pixels
    float x = 0, y = 0, w = 0, h = 0;
    // Text: x is the left edge (anchor start) or the centre (anchor middle)
    std::string text;
    bool middle = false;
    float top = 0, baseline = 0;
    float font_size = 0;
    float text_length = 0;
    bool outline = false; // outlined in black
};

std::vector<ScreenShape> layout_screen(const std::vector<DrawItem>& draw_list, int width,
                                       int height);

nlohmann::json shapes_to_json(const std::vector<ScreenShape>& shapes);

} // namespace sim
