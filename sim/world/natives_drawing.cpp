// natives_drawing.cpp: text settings, drawn and measured texts, rectangles, the
// screen size and front-end sounds. Called some 150 times a frame by an open
// menu, so nothing here allocates once the frame's storage is warm.
#include "world/natives_handlers.h"
#include "world/text_metrics.h"

namespace sim::handlers {

namespace {
std::array<int, 5> five_ints(const NativeArgs& a) {
    return {a.i(0), a.i(1), a.i(2), a.i(3), a.i(4)};
}

// Text settings last for one text: a draw or a measure puts them back.
void end_text(World& w) {
    w.pending_style = TextStyle{};
    w.pending_text = World::PendingText::None;
    w.pending_string.clear();
}
} // namespace

//-----------------------------------------------------------------------------
// Screen
//-----------------------------------------------------------------------------

void screen_resolution(World& w, const NativeArgs& a, NativeResult&) {
    if (std::int32_t* width = a.ref(0)) *width = w.settings.width;
    if (std::int32_t* height = a.ref(1)) *height = w.settings.height;
}

//-----------------------------------------------------------------------------
// Settings of the next text
//-----------------------------------------------------------------------------

void text_font(World& w, const NativeArgs& a, NativeResult&) {
    w.pending_style.font = a.i(0);
}

void text_scale(World& w, const NativeArgs& a, NativeResult&) {
    w.pending_style.scale_x = a.f(0);
    w.pending_style.scale_y = a.f(1);
}

void text_colour(World& w, const NativeArgs& a, NativeResult&) {
    w.pending_style.colour = Rgba{a.i(0), a.i(1), a.i(2), a.i(3)};
}

void text_centre(World& w, const NativeArgs& a, NativeResult&) {
    w.pending_style.centre = a.u(0) != 0;
}

void text_drop_shadow(World& w, const NativeArgs& a, NativeResult&) {
    w.pending_style.shadow = five_ints(a);
}

// The game takes the call and draws no outline.
void text_outline(World&, const NativeArgs&, NativeResult&) {}

void text_outline_black(World& w, const NativeArgs&, NativeResult&) {
    w.pending_style.outline = true;
}

void text_wrap(World& w, const NativeArgs& a, NativeResult&) {
    w.pending_style.wrap_start = a.f(0);
    w.pending_style.wrap_end = a.f(1);
}

//-----------------------------------------------------------------------------
// Texts: begin, add strings, then draw or measure
//-----------------------------------------------------------------------------

void begin_drawn_text(World& w, const NativeArgs&, NativeResult&) {
    w.pending_text = World::PendingText::Draw;
    w.pending_string.clear();
}

void add_literal_string(World& w, const NativeArgs& a, NativeResult&) {
    if (w.pending_text == World::PendingText::None) return; // no text begun: ignored
    w.pending_string += text_or_empty(a.s(0));
}

void draw_text(World& w, const NativeArgs& a, NativeResult&) {
    if (w.pending_text == World::PendingText::Draw) {
        DrawnText& t = w.add_text();
        t.text.assign(w.pending_string);
        t.x = a.f(0);
        t.y = a.f(1);
        t.style = w.pending_style;
        wrap_text_into(t.lines, t.text, t.x, t.style, w.settings.width, w.settings.height);
    }
    end_text(w);
}

void begin_measured_text(World& w, const NativeArgs&, NativeResult&) {
    w.pending_text = World::PendingText::Measure;
    w.pending_string.clear();
}

void end_measured_text(World& w, const NativeArgs& a, NativeResult& r) {
    std::size_t lines = 0;
    if (w.pending_text == World::PendingText::Measure)
        lines = count_wrapped_lines(w.pending_string, a.f(0), w.pending_style, w.settings.width,
                                    w.settings.height);
    r.set_int(static_cast<std::int32_t>(lines));
    end_text(w);
}

void line_height(World&, const NativeArgs& a, NativeResult& r) {
    r.set_float(text_line_height(a.f(0)));
}

//-----------------------------------------------------------------------------
// Rectangles and sounds
//-----------------------------------------------------------------------------

void draw_rect(World& w, const NativeArgs& a, NativeResult&) {
    DrawnRect& rect = w.add_rect();
    rect.cx = a.f(0);
    rect.cy = a.f(1);
    rect.w = a.f(2);
    rect.h = a.f(3);
    rect.colour = Rgba{a.i(4), a.i(5), a.i(6), a.i(7)};
}

// A name or set the game lacks plays nothing.
void play_frontend_sound(World& w, const NativeArgs& a, NativeResult&) {
    const char* name = text_or_empty(a.s(1));
    const char* set = text_or_empty(a.s(2));
    if (!w.sound_known(set, name)) {
        ++w.calls_ignored;
        w.note(std::string("no such sound ") + name + " in set " + set);
        return;
    }
    w.sounds.push_back(Sound{w.tick, name, set});
}

} // namespace sim::handlers
