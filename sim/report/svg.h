// svg.h: a picture of the screen as a standalone SVG document: a dark backdrop
// standing for the game, then the shapes of screen.h in drawing order, texts in a
// monospace font stretched to their laid-out length.
#pragma once

#include "report/screen.h"

#include <string>
#include <vector>

namespace sim {

std::string render_svg(const std::vector<ScreenShape>& shapes, int width, int height);

// layout_screen, then render_svg.
std::string screen_svg(const std::vector<DrawItem>& draw_list, int width, int height);

} // namespace sim
