// drive.h: the plug-in states the benchmarks measure, and the keys that lead to
// each from a fresh load. Both hosts (the null host and the simulator) drive the
// plug-in through the same Driver, so they measure the same states.
//
//   Driver                  key messages in, frames run
//   bench_states()          every measured state, with the native calls it must make
//   enter_state(d, s)       the key presses that reach s
//   expected_natives(s)     the design's count: 7 per tick, +1 broadcast, +6 skin
//                           changer used, 21 per drawn row, 10 for a live status line
#pragma once

#include <cstdint>
#include <span>
#include <string>

//-----------------------------------------------------------------------------
// Driving
//-----------------------------------------------------------------------------

class Driver {
  public:
    virtual ~Driver() = default;
    virtual void key(std::uint32_t vk, bool up) = 0;
    virtual void frames(int count) = 0;
};

//-----------------------------------------------------------------------------
// States
//-----------------------------------------------------------------------------

// What one frame of a state consists of.
struct FrameShape {
    int rows = 0;           // menu rows drawn, the title included
    bool broadcast = false; // "BROADCAST ON DUTY" on
    bool skin_used = false; // the skin changer has been used
    bool status = false;    // a status message is live
};

struct BenchState {
    const char* name;       // benchmark name, e.g. "main_menu"
    const char* label;      // for tables, e.g. "main menu"
    const char* keys;       // presses from a fresh load: "1" opens the menu, "5" selects,
                            // "2" down, "0" back; spaces group them
    const char* first_text; // first text drawn in a frame of the state ("" for none)
    FrameShape shape;
    bool still_clock = false; // measured with the clock standing, so the message stays live
};

std::span<const BenchState> bench_states();
const BenchState* find_state(const std::string& name);

int expected_natives(const FrameShape& shape);
// "7 tick + 1 broadcast + 6 skin changer used + 6 rows x 21 = 140"
std::string natives_breakdown(const FrameShape& shape);

// Lets the script start, then presses the state's keys, each held for one frame and
// followed by time enough for the longest wait a menu makes.
void enter_state(Driver& driver, const BenchState& state);
