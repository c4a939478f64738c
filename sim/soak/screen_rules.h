// screen_rules.h: what the plug-in may put on screen, from the model of the plug-in
// (model/plugin_model.h): every menu with its title and rows, and every status
// message.
//
//   find_menu_by_title(text)   the menu whose title this is (grid titles with their
//                              page counter), or null
//   row_matches(menu, i, text) the text is row i of the menu as drawn
//   is_status_message(text)    one of the whole messages of the status line
#pragma once

#include "model/plugin_model.h"

#include <cstddef>
#include <string_view>

namespace sim::soak {

using MenuRule = model::Menu;

const MenuRule* find_menu_by_title(std::string_view text);
bool row_matches(const MenuRule& menu, std::size_t row, std::string_view text);
// For grid titles: the page shown (1-based) and the page count, or false when the
// counter is not "P / N" with numbers.
bool grid_counter(const MenuRule& menu, std::string_view title, int& page, int& pages);
bool is_status_message(std::string_view text);

} // namespace sim::soak
