// frame_beat.h: where this process is in the plug-in's code, kept in memory that a
// process watching it shares (made there before the fork), so that a crash or a hang
// is told with its frame. Each Simulation keeps the beat, when one is set, around the
// plug-in's load, every frame and its unload.
//
//   set_frame_beat(beat)     in the watched process, before its runs; null for none
//   frame_beat()             the beat set, or null (the default: nobody watches)
#pragma once

#include <atomic>
#include <cstdint>

namespace sim {

enum class BeatPhase : int {
    Idle,      // not in the plug-in's code
    Loading,   // its load and process attach
    Frame,     // a frame: key messages, world events and the script
    Unloading, // its process detach and unload
};

struct FrameBeat {
    std::atomic<int> phase{static_cast<int>(BeatPhase::Idle)};
    std::atomic<std::uint64_t> frame{0};   // the frame under way, numbered from 1; else the last
    std::atomic<std::int64_t> since_ms{0}; // when the phase started (steady clock), 0 when Idle
};

void set_frame_beat(FrameBeat* beat);
FrameBeat* frame_beat();

// Milliseconds of the steady clock, the same in every process of the machine.
std::int64_t steady_ms();

// Marks a phase from its construction to its end; nothing when no beat is set.
class BeatScope {
  public:
    BeatScope(BeatPhase phase, std::uint64_t frame);
    ~BeatScope();
    BeatScope(const BeatScope&) = delete;
    BeatScope& operator=(const BeatScope&) = delete;

  private:
    FrameBeat* beat_;
};

} // namespace sim
