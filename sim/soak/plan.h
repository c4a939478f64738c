// plan.h: the input of one soak run, made from its seed alone.
//
//   SoakPlan plan = make_plan(seed, minutes);   settings, timeline and fault counts
//
// The timeline mixes every menu key with random press lengths and gaps, chatter,
// held and stuck keys, keys pressed together, messages for key codes of 255 and
// above, unusual is-up-now values and lost releases; frames that come late; and
// world events (death, arrest, wanted level, vehicles, turning and moving). The
// settings start the tick counter anywhere (often minutes before it wraps), vary
// the frame length, and remove models, slow their loads or stop them loading.
#pragma once

#include "scenario/scenario.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace sim::soak {

// What a plan injects, counted so that a soak can report its faults.
enum class Fault {
    KeyMessages,   // every keyboard message
    Presses,       // presses of a menu key
    Chatter,       // bursts of downs and ups a few milliseconds apart
    HeldKeys,      // presses of a second and longer
    KeysTogether,  // two menu keys down at once
    HighKeyCodes,  // messages with key codes of 255 and above
    OddIsUpNow,    // releases with is-up-now other than 1
    LostReleases,  // presses whose release never comes
    OtherKeys,     // keys the plug-in does not use
    LateFrames,    // frames that come more than 100 ms after the one before
    NearWrapStart, // the tick counter wraps during the run
    Deaths,
    Arrests,
    WantedLevels,
    VehicleChanges, // entering and leaving vehicles
    TurnsAndMoves,
    MissingModels, // models removed from the game's data
    SlowLoads,     // models that take a second or more to load
    NeverLoads,    // models that never finish loading
    Count
};

inline constexpr std::size_t FaultCount = static_cast<std::size_t>(Fault::Count);
using FaultCounts = std::array<std::uint64_t, FaultCount>;

std::string_view fault_name(Fault f);

struct SoakPlan {
    Scenario scenario;
    FaultCounts faults{};
};

SoakPlan make_plan(std::uint64_t seed, std::uint32_t minutes);

} // namespace sim::soak
