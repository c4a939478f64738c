// history.h: what a live session needs to run any of its past frames again. The
// simulation is deterministic, so the session keeps its live input by frame, not its
// frames: frame N is the replay from the start with the input of frames 1..N. Marks
// (keys, world events, status texts, breakpoint hits) label the timeline.
//
//   history.add(frame, event, relative)   the input queued for frame (1 = the first)
//   history.inputs_of(frame)              that frame's input, in order
//   history.ran(frame)                    a live frame ran: the newest grows
//   history.drop_after(frame)             going on from an earlier frame forgets the rest
//   history.mark(frame, kind, text)       a label for the timeline
//   history.bytes()                       what it holds, for the cost benchmark
#pragma once

#include "simulation.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace serve {

struct HistoryInput {
    std::uint64_t frame = 0;
    sim::TimedEvent event;
    sim::Relative relative = sim::Relative::None;
};

struct HistoryMark {
    std::uint64_t frame = 0;
    std::string kind; // "key", "event", "status", "break"
    std::string text;
};

class InputHistory {
  public:
    void add(std::uint64_t frame, const sim::TimedEvent& event, sim::Relative relative);
    std::span<const HistoryInput> inputs_of(std::uint64_t frame) const;
    void ran(std::uint64_t frame) { newest_ = std::max(newest_, frame); }
    std::uint64_t newest() const { return newest_; }
    void drop_after(std::uint64_t frame);
    void mark(std::uint64_t frame, std::string kind, std::string text);
    const std::vector<HistoryMark>& marks() const { return marks_; }
    std::size_t bytes() const;

  private:
    std::vector<HistoryInput> inputs_; // by frame, then in the order queued
    std::vector<HistoryMark> marks_;   // by frame
    std::uint64_t newest_ = 0;
};

} // namespace serve
