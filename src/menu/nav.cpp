// nav.cpp: the navigation loop shared by the list menus and the grid menus.
#include "menu/nav.h"

#include "menu/caption.h"
#include "menu/row.h"
#include "shell/host_api.h"
#include "shell/keyboard.h"
#include "shell/native.h"

namespace {

// Runs each menu as a blocking loop on the script's own thread: draw for a while, read the keys
// once, act on one of them. The menu descriptions hold pointers to positions kept elsewhere, so a
// move is written straight through and is still there when the menu is opened again. Select
// actions run inside the loop and may open another menu, which then takes over drawing and keys
// until it returns. Their result decides whether the loop goes on. The one piece of state kept
// here is the frame work, shared by all menus.
constexpr UINT64 PlaySoundFrontend = 0x67C540AA08E4A6F5;

// Grid geometry (pixels): a wider title, then the page's items side by side.
constexpr float GridTitleWidth = 350.0f;
constexpr float GridItemWidth = 100.0f;
constexpr float GridItemLineHeight = 5.0f;
constexpr float GridItemTop = 200.0f;
constexpr double GridItemLeft = 100.0;
// Item i starts at i * 110 + 100 pixels: item 0 at 100, item 1 at 210. With items 100 wide this
// leaves a gap of 10.
constexpr double GridItemPitch = 110.0;
constexpr float GridItemTextLeft = 5.0f;

void (*frame_work)() = nullptr;

//-----------------------------------------------------------------------------
// Wait period
//-----------------------------------------------------------------------------

// Draws frames for wait_ms, at least one. Elapsed time in unsigned 32-bit arithmetic
// keeps a wait that spans the counter's wrap as long as any other.
template <typename DrawFrame>
void hold_menu(std::uint32_t wait_ms, DrawFrame draw_frame) {
    // If the start is 0xFFFFFFF0 and the counter now reads 0x10, the subtraction gives 32 ms, not
    // a huge or negative number.
    const std::uint32_t start = GetTickCount();
    do {
        draw_frame();
        // Runs inside the wait because a menu blocks the script's main loop, which would otherwise
        // do this work.
        if (frame_work) frame_work();
        scriptWait(0);
    } while (GetTickCount() - start < wait_ms);
}

// Position after a move: up from 0 wraps to the last, down from the last to 0.
std::int32_t moved_up(std::int32_t position, std::int32_t count) {
    // With a count of 2, 0 becomes 1 and 1 becomes 0. The count must be at least 1: with 0 rows,
    // moving up from 0 would give -1.
    return (position == 0 ? count : position) - 1;
}
std::int32_t moved_down(std::int32_t position, std::int32_t count) {
    return position + 1 == count ? 0 : position + 1;
}

//-----------------------------------------------------------------------------
// Drawing
//-----------------------------------------------------------------------------

std::int32_t row_count(const ListMenu& menu) {
    // Rows take precedence: captions count only when there are no rows, and row_caption makes the
    // same choice, so the two must stay in step.
    return static_cast<std::int32_t>(menu.rows.empty() ? menu.captions.size() : menu.rows.size());
}

Text row_caption(const ListMenu& menu, std::int32_t i) {
    if (menu.rows.empty()) return Text(menu.captions[static_cast<std::size_t>(i)]);
    const MenuRow& row = menu.rows[static_cast<std::size_t>(i)];
    return caption_with_state(row.caption, row.flag);
}

// Title, the other rows in order, then the selected row over its neighbours.
void draw_list_frame(const ListMenu& menu) {
    const std::int32_t count = row_count(menu);
    const std::int32_t selected = *menu.position;
    draw_menu_row(menu.title, ListWidth, TitleLineHeight, TitleTop, 0.0f, TitleTextLeft, false,
                  true, true);
    for (std::int32_t i = 0; i < count; ++i) {
        if (i == selected) continue;
        draw_menu_row(row_caption(menu, i), ListWidth, RowLineHeight,
                      static_cast<float>(i * RowPitch + RowTop), 0.0f, RowTextLeft, false, false,
                      true);
    }
    // Drawn last because it uses its own width, line height and top. The position is used as an
    // index unchecked, so it must lie within the rows.
    draw_menu_row(row_caption(menu, selected), SelectedRowWidth, SelectedRowLineHeight,
                  static_cast<float>(selected * RowPitch + SelectedRowTop), 0.0f,
                  SelectedRowTextLeft, true, false, true);
}

void draw_grid_frame(const GridMenu& menu) {
    char title[FormatBufferSize];
    // Pages are stored from 0 and shown from 1, so page 0 of 1 reads "1 / 1".
    format_text(title, menu.title_format, *menu.page + 1, menu.page_count);
    draw_menu_row(title, GridTitleWidth, TitleLineHeight, TitleTop, 0.0f, TitleTextLeft, false,
                  true, true);
    // With 2 items per page, page 1 starts at index 2. Every page is drawn full, so the caption
    // function must accept all indices below page_count * items_per_page.
    const std::int32_t first = *menu.page * menu.items_per_page;
    for (std::int32_t i = 0; i < menu.items_per_page; ++i) {
        draw_menu_row(menu.caption(first + i), GridItemWidth, GridItemLineHeight, GridItemTop,
                      static_cast<float>(i * GridItemPitch + GridItemLeft), GridItemTextLeft,
                      i == *menu.item, false, false);
    }
}

} // namespace

//-----------------------------------------------------------------------------
// Rows, keys and sound
//-----------------------------------------------------------------------------

void set_menu_frame_work(void (*work)()) {
    frame_work = work;
}

void toggle_menu_row(const MenuRow& row) {
    if (row.flag == nullptr) return;
    *row.flag = !*row.flag;
    // Set on switching off as well as on, so whoever reads it learns of either change.
    if (row.updated != nullptr) *row.updated = true;
}

NavKeys read_nav_keys(bool grid) {
    NavKeys keys;
    keys.select = is_key_held(VkNumpad5);
    // The tests stop at the first hit: while numeric keypad 0 is held, a hotkey release is not
    // consumed here and stays recorded.
    keys.back = is_key_held(VkNumpad0) || consume_key_release(MenuHotkey) || is_key_held(VkBack);
    keys.up = is_key_held(VkNumpad8);
    keys.down = is_key_held(VkNumpad2);
    if (grid) {
        keys.right = is_key_held(VkNumpad6);
        keys.left = is_key_held(VkNumpad4);
    }
    return keys;
}

void play_nav_sound() {
    NativeCall(PlaySoundFrontend, -1, "NAV_UP_DOWN", "HUD_FRONTEND_DEFAULT_SOUNDSET", 0);
}

//-----------------------------------------------------------------------------
// The loops
//-----------------------------------------------------------------------------

void run_list_menu(const ListMenu& menu) {
    // Counted once on entry, so the rows must not change in number while the menu is open.
    const std::int32_t count = row_count(menu);
    std::uint32_t wait_ms = FirstWaitMs;
    for (;;) {
        // No key is read during this wait. On entry that gives the press that opened the menu 150
        // ms to end before it could act here.
        hold_menu(wait_ms, [&] { draw_list_frame(menu); });
        // Without an action the next pass draws a single frame, so an idle menu reads its keys
        // every frame.
        wait_ms = 0;
        const NavKeys keys = read_nav_keys(false);
        if (keys.select) {
            play_nav_sound();
            // The action may run a whole sub-menu before it returns. On Leave nothing more is
            // drawn here.
            if (menu.select(*menu.position) == AfterSelect::Leave) return;
            wait_ms = SelectWaitMs;
        } else if (keys.back || consume_key_release(MenuHotkey)) {
            // The second hotkey test catches a release that came after the key reading.
            play_nav_sound();
            return;
        } else if (keys.up) {
            play_nav_sound();
            *menu.position = moved_up(*menu.position, count);
            wait_ms = RowMoveWaitMs;
        } else if (keys.down) {
            play_nav_sound();
            *menu.position = moved_down(*menu.position, count);
            wait_ms = RowMoveWaitMs;
        }
    }
}

bool run_grid_menu(const GridMenu& menu) {
    std::uint32_t wait_ms = FirstWaitMs;
    for (;;) {
        hold_menu(wait_ms, [&] { draw_grid_frame(menu); });
        wait_ms = 0;
        const NavKeys keys = read_nav_keys(true);
        if (keys.select) {
            play_nav_sound();
            // Page 0, item 1 with 2 items per page gives index 1, the second entry of the caller's
            // table.
            const GridSelect done = menu.select(*menu.page * menu.items_per_page + *menu.item);
            if (done == GridSelect::Leave) return true;
            // Failed keeps the wait at 0, so a select key still held tries again after one frame.
            if (done == GridSelect::Applied) wait_ms = SelectWaitMs;
        } else if (keys.back) {
            play_nav_sound();
            return false;
        } else if (keys.right) {
            // The item wraps within its page; only up and down change the page, and they keep the
            // item.
            play_nav_sound();
            *menu.item = moved_down(*menu.item, menu.items_per_page);
            wait_ms = ItemMoveWaitMs;
        } else if (keys.left) {
            play_nav_sound();
            *menu.item = moved_up(*menu.item, menu.items_per_page);
            wait_ms = ItemMoveWaitMs;
        } else if (keys.up) {
            play_nav_sound();
            *menu.page = moved_up(*menu.page, menu.page_count);
            wait_ms = PageMoveWaitMs;
        } else if (keys.down) {
            play_nav_sound();
            *menu.page = moved_down(*menu.page, menu.page_count);
            wait_ms = PageMoveWaitMs;
        }
    }
}
