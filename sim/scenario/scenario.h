// scenario.h: a scenario file, parsed: the settings of the world and a timeline
// of keyboard messages and world events.
//
//   parse_scenario(text, file)   throws ScenarioError("FILE:LINE: what is wrong")
//   load_scenario(path)          reads the file, then parses it
#pragma once

#include "host/host.h"
#include "world/world.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error; // what(): "FILE:LINE: what is wrong"
};

struct TimedEvent {
    enum Kind {
        Key, // a keyboard message
        Kill,
        Revive,
        Arrest,       // number: milliseconds
        Wanted,       // number: level
        Turn,         // number: degrees, counter-clockwise
        Move,         // vec: world-frame offset
        EnterVehicle, // name: model
        LeaveVehicle,
    };
    std::uint32_t at = 0; // milliseconds from the start of the run
    int line = 0;         // line of the statement that made it
    Kind kind = Key;
    KeyMessage key;    // Key
    double number = 0; // Arrest, Wanted, Turn
    Vec3 vec;          // Move
    std::string name;  // EnterVehicle
};

// The game stalls: the frame after the one at `at` comes `ms` late.
struct FrameStall {
    std::uint32_t at = 0;
    std::uint32_t ms = 0;
};

struct Scenario {
    std::string file;
    WorldSettings world; // resolution, player, vehicle, respawn, load frames
    int fps = 60;
    int frame_ms = 0; // > 0: fixed frame length instead of fps
    std::uint32_t start_tick = 10'000'000;
    std::vector<std::string> missing_models;      // not in the game's data
    std::vector<std::string> never_loads;         // requested, never loaded
    std::map<std::string, int> model_load_frames; // per-model load frames
    std::vector<TimedEvent> events;               // ordered by time, then by line
    std::vector<FrameStall> stalls;               // ordered by time
    std::optional<std::uint32_t> end_ms;

    // Last tick offset of the run: the end statement, else 1000 after the last event.
    std::uint32_t end() const {
        if (end_ms) return *end_ms;
        std::uint32_t last = 0;
        for (const TimedEvent& e : events) last = e.at > last ? e.at : last;
        for (const FrameStall& s : stalls) last = s.at > last ? s.at : last;
        return last + 1000;
    }
};

Scenario parse_scenario(const std::string& text, const std::string& file);
Scenario load_scenario(const std::string& path);

} // namespace sim
