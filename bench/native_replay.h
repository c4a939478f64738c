// native_replay.h: one frame's native calls, kept so they can be answered again by the
// simulated game without the plug-in, to time the natives on their own.
//
//   FrameRecording rec;  host.set_trace(&rec);  one frame;  host.set_trace(nullptr);
//   replay_frame(world, rec)   the host's dispatch and each native's handler, in order
//
// Texts and the integers behind pointer arguments are copied, so the calls stay valid
// after the plug-in's frame has gone.
#pragma once

#include "host/host.h"
#include "world/natives.h"
#include "world/world.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct RecordedCall {
    std::uint64_t hash = 0;
    std::vector<std::uint64_t> slots;
};

class FrameRecording : public sim::TraceSink {
  public:
    void host_event(std::uint64_t, std::uint32_t, const char*, std::int64_t) override {}
    void key_message(std::uint64_t, std::uint32_t, const sim::KeyMessage&) override {}
    void world_event(std::uint64_t, std::uint32_t, const std::string&) override {}
    void native_call(std::uint64_t frame, std::uint32_t tick, const sim::NativeSpec& native,
                     const std::uint64_t* args, int count,
                     const sim::NativeResult& result) override;

    std::vector<RecordedCall> calls;
    std::string first_text; // the frame's first text added ("" when none)

  private:
    std::deque<std::string> texts_; // stable addresses for text arguments
    std::deque<std::int32_t> ints_; // and for pointer arguments
};

// Answers the recorded calls as the host would; false if a hash is unknown.
bool replay_frame(sim::World& world, const FrameRecording& recording);
