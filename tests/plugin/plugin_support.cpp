/*
 * Turns what a run recorded into plain values that tests can compare, and builds the scenario text
 * that drives a run. The trace queries pick native calls out of the records in the order they
 * happened, and the screen queries search a draw list or the world's text runs. Several of them
 * return pointers into the run or the list, which must outlive the result. Steps works on the
 * input side: it keeps a clock, writes each event at the current time, moves the clock on, and
 * hands over the finished text in end().
 */
#include "plugin_support.h"

#include <cctype>

#include <algorithm>
#include <cmath>

namespace plugin_test {

using namespace native;

// The text is drawn before its lines are measured, so the six style calls appear twice, once for
// each. The rectangle comes last because its height depends on the measurement, and rect_after()
// relies on that order.
const std::vector<std::uint64_t> RowSequence = {
    ScreenResolution, TextFont,          TextScale,        TextColour,        TextCentre,
    TextDropShadow,   TextOutline,       BeginDrawnText,   AddLiteralString,  DrawText,
    TextFont,         TextScale,         TextColour,       TextCentre,        TextDropShadow,
    TextOutline,      BeginMeasuredText, AddLiteralString, MeasuredLineCount, LineHeight,
    DrawRect,
};

// Differs from a menu row in setting a wrap and a black outline, and in having no measurement and
// no rectangle.
const std::vector<std::uint64_t> StatusSequence = {
    TextFont,       TextScale,        TextColour,     TextWrap,         TextCentre,
    TextDropShadow, TextOutlineBlack, BeginDrawnText, AddLiteralString, DrawText,
};

// A frame may hold other calls before these, so the model wait test compares them with the end of
// a frame, from the back.
const std::vector<std::uint64_t> IdleTickSequence = {
    PlayerCharacter, EntityDead,      PlayerIndex,  BeingArrested,
    PlayerIndex,     PlayerCharacter, EntityExists,
};

//-----------------------------------------------------------------------------
// Trace queries
//-----------------------------------------------------------------------------

std::vector<std::uint64_t> hashes_of(const Records& calls) {
    std::vector<std::uint64_t> out;
    for (const TraceRecord* r : calls) out.push_back(r->hash);
    return out;
}

// The start is found by address, so it must point into this run's own records. A copy or a null
// pointer matches nothing and gives an empty list. The starting record itself is included if it is
// a native call.
Records natives_from(const TestRun& run, const TraceRecord* from) {
    Records out;
    bool on = false;
    for (const TraceRecord& r : run.trace.records) {
        if (&r == from) on = true;
        if (on && r.kind == TraceRecord::Native) out.push_back(&r);
    }
    return out;
}

// Both ends are included. The ticks are compared as plain numbers, so the range must not span the
// counter's wrap.
Records natives_between(const TestRun& run, std::uint32_t first_tick, std::uint32_t last_tick) {
    Records out;
    for (const TraceRecord& r : run.trace.records)
        if (r.kind == TraceRecord::Native && r.tick >= first_tick && r.tick <= last_tick)
            out.push_back(&r);
    return out;
}

// The sound call is the first entry. Without any sound the list is empty, so check the size before
// indexing.
Records natives_from_last_sound(const TestRun& run) {
    const Records sounds = run.trace.natives(PlaySound);
    return sounds.empty() ? Records{} : natives_from(run, sounds.back());
}

std::vector<std::uint64_t> collapse(std::vector<std::uint64_t> hashes, std::uint64_t hash) {
    // Two neighbours count as equal only if both are the given hash, so other repeated calls
    // survive. Collapsing P in A P P B B gives A P B B.
    const auto repeat = [hash](std::uint64_t a, std::uint64_t b) { return a == hash && b == hash; };
    hashes.erase(std::unique(hashes.begin(), hashes.end(), repeat), hashes.end());
    return hashes;
}

// Turns the offset by the heading about the vertical axis and adds it to the position; the height
// is added unturned. From (10, 20, 5) with heading 90, the offset (0, 5, 0) leads to (5, 20, 5).
sim::Vec3 site_of(sim::Vec3 p, float heading_degrees, sim::Vec3 offset) {
    const double h = heading_degrees * 3.14159265358979323846 / 180.0;
    return {static_cast<float>(p.x + offset.x * std::cos(h) - offset.y * std::sin(h)),
            static_cast<float>(p.y + offset.x * std::sin(h) + offset.y * std::cos(h)),
            p.z + offset.z};
}

std::vector<std::uint32_t> sound_ticks(TestRun& run) {
    std::vector<std::uint32_t> out;
    for (const sim::Sound& s : run.world().sounds) out.push_back(s.tick);
    return out;
}

// Gives one entry fewer than it gets, and none for an empty list or a single tick. The unsigned
// difference stays right across the counter's wrap.
std::vector<std::uint32_t> gaps(const std::vector<std::uint32_t>& ticks) {
    std::vector<std::uint32_t> out;
    for (std::size_t k = 1; k < ticks.size(); ++k) out.push_back(ticks[k] - ticks[k - 1]);
    return out;
}

//-----------------------------------------------------------------------------
// Screen queries
//-----------------------------------------------------------------------------

std::vector<std::string> texts_of(const DrawList& list) {
    std::vector<std::string> out;
    for (const sim::DrawItem& item : list)
        if (item.kind == sim::DrawItem::Text) out.push_back(item.text.text);
    return out;
}

// Relies on the title being drawn before the rows. The result is empty when no text was drawn,
// which is how a closed menu looks.
std::string title_of(const DrawList& list) {
    for (const sim::DrawItem& item : list)
        if (item.kind == sim::DrawItem::Text) return item.text.text;
    return {};
}

// The selected row is recognised by its black text; opacity is ignored. The first black text wins,
// so this suits menus that draw no other text in black.
std::string selected_of(const DrawList& list) {
    for (const sim::DrawItem& item : list) {
        if (item.kind != sim::DrawItem::Text) continue;
        const sim::Rgba& c = item.text.style.colour;
        if (c.r == 0 && c.g == 0 && c.b == 0) return item.text.text;
    }
    return {};
}

const sim::DrawnText* text_item(const DrawList& list, std::string_view text) {
    for (const sim::DrawItem& item : list)
        if (item.kind == sim::DrawItem::Text && item.text.text == text) return &item.text;
    return nullptr;
}

const sim::DrawnRect* rect_after(const DrawList& list, std::string_view text) {
    // Adding 1 on the left avoids subtracting from the size, which would wrap round for an empty
    // list. A matching text with no rectangle right behind it is passed over and the search goes
    // on.
    for (std::size_t k = 0; k + 1 < list.size(); ++k) {
        if (list[k].kind == sim::DrawItem::Text && list[k].text.text == text &&
            list[k + 1].kind == sim::DrawItem::Rect)
            return &list[k + 1].rect;
    }
    return nullptr;
}

const sim::TextRun* text_run(TestRun& run, std::string_view text) {
    for (const sim::TextRun& r : run.world().text_runs)
        if (r.text == text) return &r;
    return nullptr;
}

//-----------------------------------------------------------------------------
// Steps
//-----------------------------------------------------------------------------

Steps& Steps::tap(const char* key, std::uint32_t then) {
    return event(std::string("tap ") + key, then);
}

// The two times are independent: the second one counts from the press, not the release. If it is
// shorter than the hold, the next event falls while the key is still down.
Steps& Steps::hold(const char* key, std::uint32_t ms, std::uint32_t then) {
    return event(std::string("hold ") + key + " " + std::to_string(ms), then);
}

// A step of 0 leaves the clock where it is, so the next event gets the same time. That is how two
// keys go down together.
Steps& Steps::event(const std::string& what, std::uint32_t then) {
    text_ += "at " + std::to_string(now) + " " + what + "\n";
    now += then;
    return *this;
}

Steps& Steps::wait(std::uint32_t ms) {
    now += ms;
    return *this;
}

Steps& Steps::down(int rows) {
    for (int k = 0; k < rows; ++k) tap("num2");
    return *this;
}

// Sets the clock outright instead of moving it on, so it belongs at the start of a scenario.
// Called later, it would write events with times before those already there.
Steps& Steps::open_main_menu() {
    now = 100;
    tap("num1");
    now = 400;
    return *this;
}

// The row counts from 0 and the moves start wherever the menu opens, so the number is right only
// while the main menu stands on its first row.
Steps& Steps::open_sub_menu(int row) {
    return open_main_menu().down(row).tap("num5", 400);
}

// Leaves both the text and the clock unchanged, so more steps can follow and the text can be taken
// again.
std::string Steps::end(std::uint32_t after) const {
    return text_ + "end " + std::to_string(now + after) + "\n";
}

// GoogleTest allows only letters, digits and underscores in these names, and not an empty one.
// "CALL #3" becomes "CALL__3". Texts that differ only in punctuation get the same name, which must
// not happen within one suite.
std::string name_of(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return out.empty() ? "empty" : out;
}

} // namespace plugin_test
