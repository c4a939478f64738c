// screen_rules.h: what the plug-in may put on screen, written down independently
// of the plug-in: every menu with its title and rows, and every status message.
//
//   find_menu_by_title(text)   the menu whose title this is (grid titles with their
//                              page counter), or null
//   row_matches(menu, i, text) the text is row i of the menu as drawn
//   is_status_message(text)    one of the whole messages of the status line
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace sim::soak {

struct MenuRule {
    std::string_view title; // list menus: the title; grid menus: the title before the counter
    bool grid = false;
    bool padded = false; // list sub-menus pad captions to 18 characters
    std::span<const std::string_view> rows;
    int flag_row = -1; // the row that shows " [ON]" or " [OFF]" after its padded caption
    int pages = 1;     // grid menus
    const MenuRule* parent = nullptr; // the menu whose select opens this one
};

const MenuRule* find_menu_by_title(std::string_view text);
bool row_matches(const MenuRule& menu, std::size_t row, std::string_view text);
// For grid titles: the page shown (1-based) and the page count, or false when the
// counter is not "P / N" with numbers.
bool grid_counter(const MenuRule& menu, std::string_view title, int& page, int& pages);
bool is_status_message(std::string_view text);

} // namespace sim::soak
