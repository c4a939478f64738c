// row.cpp: one menu row, text first, then the rectangle sized to the measured text.
#include "menu/row.h"

#include "menu/draw_natives.h"
#include "shell/native.h"

using namespace draw_natives;

namespace {

// Draws one menu row from pixel measurements, which it turns into the screen fractions the drawing
// natives take. The flags first pick colours and text scale, then the text is drawn, then the same
// text is measured, and the line count sets the height of the rectangle. That order is needed
// because the height is not known before measuring. Nothing is kept between calls, so each row is
// drawn anew every frame.
constexpr std::int32_t RowFont = 0;
constexpr float TopOffset = 0.00278f; // fixed offset below line_top
constexpr float TextRaise = 0.005f;   // text sits this much above top + margin
constexpr float RectPadding = 0.005f; // added to the rectangle's height

struct Rgba {
    std::int32_t r, g, b, a;
};

constexpr Rgba White{255, 255, 255, 255};
constexpr Rgba Black{0, 0, 0, 255};
constexpr Rgba Red{255, 0, 0, 255};
constexpr Rgba LightRed{255, 150, 150, 255};

// The defaults are the look of an ordinary unselected row; row_look changes only what differs.
struct RowLook {
    Rgba text = White;
    Rgba rect = Red;
    float scale = 0.35f;
};

//-----------------------------------------------------------------------------
// Pieces
//-----------------------------------------------------------------------------

RowLook row_look(bool active, bool title, bool rescale_text) {
    RowLook look;
    if (active) {
        look.text = Black;
        look.rect = LightRed;
        if (rescale_text) look.scale = 0.40f;
    }
    // Tested after active, so the title's rectangle colour and scale win if both are set.
    if (title) {
        look.rect = Black;
        if (rescale_text) look.scale = 0.50f;
    }
    return look;
}

// The six settings a row's text needs, before both drawing and measuring it.
void set_row_text_style(const RowLook& look) {
    NativeCall(SetTextFont, RowFont);
    NativeCall(SetTextScale, 0.0f, look.scale);
    NativeCall(SetTextColour, look.text.r, look.text.g, look.text.b, look.text.a);
    NativeCall(SetTextCentre, false);
    NativeCall(SetTextDropShadow, 0, 0, 0, 0, 0);
    NativeCall(SetTextOutline, 0, 0, 0, 0, 0);
}

} // namespace

//-----------------------------------------------------------------------------
// Row
//-----------------------------------------------------------------------------

void draw_menu_row(Text caption, float line_width, float line_height, float line_top,
                   float line_left, float text_left, bool active, bool title, bool rescale_text) {
    const RowLook look = row_look(active, title, rescale_text);

    std::int32_t width = 0;
    std::int32_t height = 0;
    NativeCall(GetScreenResolution, &width, &height);
    // One pixel as a fraction of the screen: at a width of 1280, 100 pixels become 0.078125.
    const float inv_w = 1.0f / static_cast<float>(width);
    const float inv_h = 1.0f / static_cast<float>(height);

    const float text_x = (line_left + text_left) * inv_w;
    const float row_top = line_top * inv_h + TopOffset;
    // At a height of 720, a line top of 200 and a line height of 5 give a row top of about 0.2806
    // and a text top of about 0.2825.
    const float text_y = row_top + line_height * inv_h - TextRaise;
    const float rect_left = line_left * inv_w;
    const float rect_width = line_width * inv_w;
    const float margin = line_height * inv_h;

    set_row_text_style(look);
    NativeCall(BeginDrawText, "STRING");
    NativeCall(AddTextString, caption.c_str());
    NativeCall(EndDrawText, text_x, text_y, 0);

    // Set again because finishing the text draw resets the style, and another font or scale would
    // give a wrong line count.
    set_row_text_style(look);
    NativeCall(BeginMeasureText, "STRING");
    NativeCall(AddTextString, caption.c_str());
    // Measured at the position it was drawn at, since that affects where the text wraps.
    const auto lines = NativeCall<std::int32_t>(EndMeasureTextLines, text_x, text_y);

    const auto line_h = NativeCall<float>(GetTextLineHeight, look.scale, RowFont);
    // The margin counts twice, above and below the text, so a caption that wraps to two lines
    // grows by exactly one line_h.
    const float rect_height = static_cast<float>(lines) * line_h + margin * 2.0f + RectPadding;

    // The native takes the rectangle's centre, so half the size is added to the left and top
    // edges.
    NativeCall(DrawRect, rect_left + rect_width * 0.5f, row_top + rect_height * 0.5f, rect_width,
               rect_height, look.rect.r, look.rect.g, look.rect.b, look.rect.a, false);
}
