// text_metrics.h: the one model of text size, used by the game's measuring
// natives and by every picture of the screen (SVG, live viewer), so they agree.
//
//   line height   = LineHeightPerScale * scale, as a fraction of the screen height
//   glyph advance = GlyphAdvancePerLine * line height, in pixels, for every glyph
//   wrapping      = whole words, at the right edge of the wrap range; a centred
//                   line is centred on x and may use the whole wrap range; a word
//                   longer than a line is broken between characters
// "scale" is the style's vertical scale (scale_y): menus set the horizontal one to 0.
#pragma once

#include "world/world.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr float LineHeightPerScale = 0.06f;
inline constexpr float GlyphAdvancePerLine = 0.5f;

// Height of one line at a scale, as a fraction of the screen height.
inline float text_line_height(float scale) {
    return LineHeightPerScale * scale;
}

// Width of one glyph at a scale, in pixels on a screen screen_h pixels high.
inline float glyph_advance_px(float scale, int screen_h) {
    return GlyphAdvancePerLine * text_line_height(scale) * static_cast<float>(screen_h);
}

// The lines a text takes when drawn at x (left edge, or centre when the style
// centres it) with the style's wrap range. Never empty: an empty text is one line.
std::vector<std::string> wrap_text(const std::string& text, float x, const TextStyle& style,
                                   int screen_w, int screen_h);

// The same lines written into `lines`, reusing its strings (no allocation once warm).
void wrap_text_into(std::vector<std::string>& lines, std::string_view text, float x,
                    const TextStyle& style, int screen_w, int screen_h);

// How many lines wrap_text gives, without building them.
std::size_t count_wrapped_lines(std::string_view text, float x, const TextStyle& style,
                                int screen_w, int screen_h);

// Glyphs that fit on one line drawn at x; 0 when nothing limits the line
// (glyphs of no width). At least 1 otherwise, however narrow the range.
std::size_t line_capacity(float x, const TextStyle& style, int screen_w, int screen_h);

} // namespace sim
