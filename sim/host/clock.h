// clock.h: the virtual millisecond clock. The tick is an unsigned 32-bit value
// that wraps; frame n starts at start + n * 1000 / fps (steps of 16 and 17 ms at
// 60 frames per second), or start + n * frame_ms with a fixed frame length, plus
// the time of every stall so far (a stall makes the next frame come late).
#pragma once

#include <cstdint>

namespace sim {

class VirtualClock {
  public:
    void configure(std::uint32_t start_tick, int fps, int frame_ms) {
        start_ = start_tick;
        fps_ = fps > 0 ? fps : 60;
        frame_ms_ = frame_ms;
        frame_ = 0;
        late_ = 0;
        pending_late_ = 0;
    }
    std::uint32_t now() const { return start_ + elapsed(); }
    std::uint32_t start() const { return start_; }
    std::uint64_t frame() const { return frame_; }
    // Milliseconds since the first frame (not wrapped).
    std::uint32_t elapsed() const { return offset_of(frame_); }
    // Offset of a frame, this one or a later one, as far as the stalls so far tell.
    std::uint32_t offset_of(std::uint64_t frame) const {
        const std::uint32_t late = late_ + (frame > frame_ ? pending_late_ : 0);
        if (frame_ms_ > 0)
            return static_cast<std::uint32_t>(frame * static_cast<std::uint64_t>(frame_ms_)) + late;
        return static_cast<std::uint32_t>(frame * 1000 / static_cast<std::uint64_t>(fps_)) + late;
    }
    // The next frame comes ms later than its frame length says.
    void stall(std::uint32_t ms) { pending_late_ += ms; }
    void advance() {
        ++frame_;
        late_ += pending_late_;
        pending_late_ = 0;
    }

  private:
    std::uint32_t start_ = 10'000'000;
    int fps_ = 60;
    int frame_ms_ = 0;
    std::uint64_t frame_ = 0;
    std::uint32_t late_ = 0;         // stalls of past frames
    std::uint32_t pending_late_ = 0; // stall of the next frame
};

} // namespace sim
