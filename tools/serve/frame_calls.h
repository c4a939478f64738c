// frame_calls.h: the native calls of one frame, for the viewer's calls panel.
//
// FrameCallRecorder is a trace sink that keeps what the host saw in the current
// frame: native calls (with their arguments and results), host operations such as
// scriptWait, key messages and world events, in order. Recording only copies slots
// and texts; the JSON is made when a client asks for it, so a viewer that hides the
// panel pays next to nothing.
//
//   recorder.start_frame()             simulation thread: a fresh list for the next frame
//   recorder.finish_frame(frame, tick) simulation thread: the frame's list, to publish
//   calls_json_text(list)              any thread: {"frame", "tick", "count", "calls",
//                                      "groups"} as JSON text
//
// "groups" follows the plug-in's own structure, as far as the calls show it: the
// input at the frame's start, each menu row (screen resolution to rectangle) under
// its caption, each other drawn text, the feature tick's checks before a wait, the
// waits themselves, and runs of other calls.
#pragma once

#include "host/host.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace serve {

struct CallEntry {
    enum Kind : std::uint8_t { Native, Host, Key, Event };
    Kind kind = Native;
    const sim::NativeSpec* native = nullptr; // Native
    const char* host = nullptr;              // Host: the operation (text with static storage)
    std::int64_t arg = -1;                   // Host: its ms or count, -1 for none
    std::uint32_t first = 0;   // Native: first slot in FrameCallList::slots; Event: text offset
    std::uint32_t count = 0;   // Native: slots; Event: text length
    std::uint64_t result[3]{}; // Native
    sim::KeyMessage key;       // Key
};

// One frame's entries. Text arguments are copied into texts (slot: offset + 1, 0 for
// null); 'o' and 'r' pointers are replaced by the value they held after the call
// (slot: 1 << 32 | value, 0 for null).
struct FrameCallList {
    std::uint64_t frame = 0;
    std::uint32_t tick = 0;
    int natives = 0;
    std::vector<CallEntry> entries;
    std::vector<std::uint64_t> slots;
    std::string texts;
};

class FrameCallRecorder : public sim::TraceSink {
  public:
    FrameCallRecorder() { start_frame(); }

    void start_frame();
    // The frame so far (the simulation thread, before finish_frame).
    const FrameCallList& current() const { return *list_; }
    std::shared_ptr<const FrameCallList> finish_frame(std::uint64_t frame, std::uint32_t tick);

    void host_event(std::uint64_t frame, std::uint32_t tick, const char* name,
                    std::int64_t arg) override;
    void key_message(std::uint64_t frame, std::uint32_t tick, const sim::KeyMessage& msg) override;
    void world_event(std::uint64_t frame, std::uint32_t tick, const std::string& what) override;
    void native_call(std::uint64_t frame, std::uint32_t tick, const sim::NativeSpec& native,
                     const std::uint64_t* args, int count,
                     const sim::NativeResult& result) override;

  private:
    CallEntry& add(CallEntry::Kind kind);
    std::uint32_t keep_text(const char* text, std::size_t length);

    std::shared_ptr<FrameCallList> list_;
};

// A contiguous run of entries that belong together.
struct CallGroup {
    std::string kind; // "input", "row", "text", "tick", "calls", "host"
    std::string title;
    std::size_t first = 0, size = 0; // entries
    int natives = 0;
};

std::vector<CallGroup> group_calls(const FrameCallList& list);
// A 64-bit digest of everything the frame's list holds: two builds that behave alike
// give the same digest, frame for frame.
std::uint64_t calls_digest(const FrameCallList& list);
std::string calls_json_text(const FrameCallList& list);
// Argument slot k of a native entry, as JSON text as the calls list shows it.
std::string call_arg_json(const FrameCallList& list, const CallEntry& entry, std::uint32_t k);

} // namespace serve
