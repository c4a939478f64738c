// frame_beat.cpp: the beat a watching process reads.
#include "frame_beat.h"

#include <chrono>

namespace sim {

namespace {
FrameBeat* the_beat = nullptr;
}

void set_frame_beat(FrameBeat* beat) {
    the_beat = beat;
}

FrameBeat* frame_beat() {
    return the_beat;
}

std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The frame and the start are in place before the phase says they apply.
BeatScope::BeatScope(BeatPhase phase, std::uint64_t frame) : beat_(the_beat) {
    if (!beat_) return;
    beat_->frame.store(frame);
    beat_->since_ms.store(steady_ms());
    beat_->phase.store(static_cast<int>(phase));
}

BeatScope::~BeatScope() {
    if (!beat_) return;
    beat_->phase.store(static_cast<int>(BeatPhase::Idle));
    beat_->since_ms.store(0);
}

} // namespace sim
