// nav.h: the navigation loop every menu runs, written once for both shapes of menu.
//
//   MenuRow, toggle_menu_row(row)   a list sub-menu's row and its on/off flag
//   NavKeys, read_nav_keys(grid)    the navigation keys, read once per pass
//   play_nav_sound()                the sound of every navigation step
//   run_list_menu(menu)             title over rows, up and down move the selection
//   run_grid_menu(menu)             title with page counter over a page of items
//
// A menu alternates between a wait period, in which it redraws itself, runs the
// frame work (the feature tick, set by the layer above) and yields one frame at a
// time, and one key reading, in which it acts on the first key that holds. The wait
// after an action gives the key repeat.
//
//   set_menu_frame_work(work)       what every menu frame runs after drawing
#pragma once

#include <cstdint>
#include <span>

// The work of every frame a menu waits, after it draws; none until set.
void set_menu_frame_work(void (*work)());

//-----------------------------------------------------------------------------
// Rows and keys
//-----------------------------------------------------------------------------

// One row of a list sub-menu: its caption, and optionally the flag it switches and
// shows, and a byte set whenever that flag is switched.
struct MenuRow {
    const char* caption;
    bool* flag;
    bool* updated;
};

// Inverts the row's flag (if it has one) and marks it updated.
void toggle_menu_row(const MenuRow& row);

// Which navigation keys hold in this pass. Back is numeric keypad 0 held, else a
// release of the menu hotkey (consumed), else Backspace held. Right and left are
// read only for grid menus.
struct NavKeys {
    bool select = false;
    bool back = false;
    bool up = false;
    bool down = false;
    bool right = false;
    bool left = false;
};

NavKeys read_nav_keys(bool grid);

void play_nav_sound();

//-----------------------------------------------------------------------------
// Wait periods (milliseconds)
//-----------------------------------------------------------------------------

inline constexpr std::uint32_t FirstWaitMs = 150;    // on entry
inline constexpr std::uint32_t RowMoveWaitMs = 150;  // up or down in a list
inline constexpr std::uint32_t SelectWaitMs = 200;   // after a select
inline constexpr std::uint32_t PageMoveWaitMs = 200; // up or down in a grid
inline constexpr std::uint32_t ItemMoveWaitMs = 100; // left or right in a grid

//-----------------------------------------------------------------------------
// List menus
//-----------------------------------------------------------------------------

// What the loop does once a select action has run.
enum class AfterSelect {
    Stay,  // wait SelectWaitMs, then read keys again
    Leave, // return to the caller at once, without a sound
};

// A list menu: its title, either MenuRows (captions padded and shown with their
// flag's state) or plain captions (drawn as written), its position in the feature
// state, and what selecting the current row does (run after the sound).
struct ListMenu {
    const char* title;
    std::span<const MenuRow> rows;
    std::span<const char* const> captions;
    std::int32_t* position;
    AfterSelect (*select)(std::int32_t row);
};

void run_list_menu(const ListMenu& menu);

//-----------------------------------------------------------------------------
// Grid menus
//-----------------------------------------------------------------------------

// What the loop does once a grid item's select action has run.
enum class GridSelect {
    Failed,  // nothing happened: read keys again after one frame
    Applied, // wait SelectWaitMs, then read keys again
    Leave,   // return true to the caller at once
};

// A grid menu: title format filled with (page + 1, page count), its size, its page
// and item in the feature state, each entry's caption by index (page * items per
// page + item), and what selecting the current item does (run after the sound).
struct GridMenu {
    const char* title_format;
    std::int32_t page_count;
    std::int32_t items_per_page;
    std::int32_t* page;
    std::int32_t* item;
    const char* (*caption)(std::int32_t index);
    GridSelect (*select)(std::int32_t index);
};

// True when a select action asked to leave, false when the user backed out.
bool run_grid_menu(const GridMenu& menu);
