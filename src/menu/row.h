// row.h: drawing one menu row (a caption over a filled rectangle) from pixel geometry.
//
//   draw_menu_row(caption, line_width, line_height, line_top, line_left, text_left,
//                 active, title, rescale_text)
//
// Geometry is in pixels, turned into screen fractions with the resolution the game
// reports for this very row. Colours and scale follow the flags:
//   plain row: white text on red, 0.35
//   active:    black text on light red, 0.40 with rescale_text
//   title:     text as above on black, 0.50 with rescale_text
#pragma once

#include "menu/text.h"

// Line geometry of the list menus (pixels). Row tops: RowTop + RowPitch * i for
// unselected rows, SelectedRowTop + RowPitch * p for the selected one.
inline constexpr float ListWidth = 250.0f;
inline constexpr float TitleLineHeight = 15.0f;
inline constexpr float TitleTop = 18.0f;
inline constexpr float TitleTextLeft = 5.0f;
inline constexpr float RowLineHeight = 9.0f;
inline constexpr double RowTop = 60.0;
inline constexpr float RowTextLeft = 9.0f;
inline constexpr float SelectedRowWidth = 251.0f;
inline constexpr float SelectedRowLineHeight = 11.0f;
inline constexpr double SelectedRowTop = 56.0;
inline constexpr float SelectedRowTextLeft = 7.0f;
inline constexpr double RowPitch = 36.0;

// Draws the text, then its rectangle: 21 native calls.
void draw_menu_row(Text caption, float line_width, float line_height, float line_top,
                   float line_left, float text_left, bool active, bool title, bool rescale_text);
