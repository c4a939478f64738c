// plugin_support.h: what the plug-in's tests share: native sequences, trace
// and screen queries, and the scenario lines that reach each menu.
#pragma once

#include "support/run.h"
#include "world/hash.h"
#include "world/native_hashes.h"
#include "world/world.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plugin_test {

using testing_support::TestRun;
using testing_support::TraceRecord;
using Records = std::vector<const TraceRecord*>;

//-----------------------------------------------------------------------------
// Natives by name
//-----------------------------------------------------------------------------

namespace native = sim::native; // the natives by the project's names

// The 21 calls of one menu row: the text, its measure, the line height, the rectangle.
extern const std::vector<std::uint64_t> RowSequence;
// The 10 calls of a live status line.
extern const std::vector<std::uint64_t> StatusSequence;
// The 7 calls of a feature tick with the player up.
extern const std::vector<std::uint64_t> IdleTickSequence;

//-----------------------------------------------------------------------------
// Trace queries
//-----------------------------------------------------------------------------

std::vector<std::uint64_t> hashes_of(const Records& calls);
// Native calls from the first call of `from` on (inclusive), in order.
Records natives_from(const TestRun& run, const TraceRecord* from);
// Native calls made in frames with ticks in [first_tick, last_tick].
Records natives_between(const TestRun& run, std::uint32_t first_tick, std::uint32_t last_tick);
// Ticks of the navigation sounds played.
std::vector<std::uint32_t> sound_ticks(TestRun& run);
// Differences between consecutive values.
std::vector<std::uint32_t> gaps(const std::vector<std::uint32_t>& ticks);
// Native calls from the last navigation sound on: the action a select started.
Records natives_from_last_sound(const TestRun& run);
// The hashes with every run of repeats of `hash` cut to one (a wait for a load).
std::vector<std::uint64_t> collapse(std::vector<std::uint64_t> hashes, std::uint64_t hash);
// Where a point given in a character's own frame lies in the world.
sim::Vec3 site_of(sim::Vec3 position, float heading_degrees, sim::Vec3 offset);
// A test name made of a text: every character but letters and digits becomes '_'.
std::string name_of(std::string_view text);
// Hash of a game name as the game computes it.
inline std::uint32_t hash_of(std::string_view name) {
    return sim::name_hash(name);
}

//-----------------------------------------------------------------------------
// Screen queries (a frame's draw list)
//-----------------------------------------------------------------------------

using DrawList = std::vector<sim::DrawItem>;

std::vector<std::string> texts_of(const DrawList& list);
// The first text drawn: the menu's title; empty when nothing is drawn.
std::string title_of(const DrawList& list);
// The caption drawn as the selected row or item (black text); empty if none.
std::string selected_of(const DrawList& list);
// The rectangle drawn right after the text `text`; null if there is none.
const sim::DrawnRect* rect_after(const DrawList& list, std::string_view text);
const sim::DrawnText* text_item(const DrawList& list, std::string_view text);
// Did any frame show this text (the world's record of texts on screen)?
const sim::TextRun* text_run(TestRun& run, std::string_view text);

//-----------------------------------------------------------------------------
// Scenarios built step by step
//-----------------------------------------------------------------------------

// Scenario text built on a running offset `now` (milliseconds from the start). Each
// step is written at `now` and moves it on; chained calls run in order.
class Steps {
  public:
    explicit Steps(std::string settings = "") : text_(std::move(settings)) {}

    Steps& tap(const char* key, std::uint32_t then = 300); // down, up 50 ms later
    Steps& hold(const char* key, std::uint32_t ms, std::uint32_t then);
    Steps& event(const std::string& what, std::uint32_t then = 0); // "at now what"
    Steps& wait(std::uint32_t ms);
    Steps& down(int rows); // numeric keypad 2, 300 ms apart
    // Opens the main menu at 100 ms; keys are read from 300 on, now = 400.
    Steps& open_main_menu();
    // Opens the main menu and selects row `row`; now = 400 ms after the select.
    Steps& open_sub_menu(int row);

    // The scenario, ending `after` ms past now.
    std::string end(std::uint32_t after = 0) const;

    std::uint32_t now = 0;

  private:
    std::string text_;
};

} // namespace plugin_test
