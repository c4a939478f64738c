// history.h: what a live session keeps of its past. The simulation is deterministic,
// so the session keeps its live input by frame, not its frames: frame N is the replay
// of that input from the nearest checkpoint at or before it. Marks (keys, world
// events, status texts, breakpoint hits) label the timeline; the scenario's own events
// are kept as the statements they were, for the saved session.
//
//   history.add(frame, offset, event)        a live event as applied (relative ones resolved)
//   history.add_timeline(frame, statements)  the scenario's events applied in the frame
//   history.mark(frame, kind, text)          a status text or a break
//   history.ran(frame)                       a frame ran: the newest grows
//   history.problem(frame, offset, text)     an event the saved session cannot hold
//   history.drop_after(frame)                a branch keeps the frames up to its fork
//   history.drop_marks()                     another build's branch marks anew
//   history.marks_text(since, buckets)       the timeline's marks after frame `since`,
//                                            merged per span when there are more than
//                                            `buckets` of them
//   history.replay_input(from, to)           the input of frames from+1..to, for a replay
//   history.statements(upto, out)            the session as scenario statements
//   history.bytes()                          what it holds
#pragma once

#include "scenario/scenario.h"
#include "serve/worker_protocol.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace serve {

// The timeline answers at most this many marks of each kind unless asked otherwise:
// more than a page is wide, so a page that says nothing still draws every pixel.
inline constexpr std::size_t DefaultMarkBuckets = 2000;
// Spans a timeline may be asked for at most.
inline constexpr std::size_t MaxMarkBuckets = 10000;

// What a timeline is asked for: the marks after a frame (all of them for none),
// merged into `buckets` spans when there are more than `buckets` of them.
struct TimelineQuery {
    std::optional<std::uint64_t> since;
    std::size_t buckets = DefaultMarkBuckets;
};

// One live event in 32 bytes: a long session holds hundreds of thousands.
struct HistoryInput {
    std::uint64_t frame = 0;
    std::uint32_t offset = 0; // ms from the start of the run to the frame
    std::uint8_t kind = 0;    // sim::TimedEvent::Kind
    std::uint8_t flags = 0;   // key: extended, alt, was down before, up now
    std::uint8_t scan_code = 0;
    std::uint8_t key = 0;
    std::uint16_t repeats = 0;
    std::uint16_t name = 0;      // enter-vehicle: the model's index in the names kept
    std::uint32_t value[3] = {}; // the number (a double) or the move (three floats)
};
static_assert(sizeof(HistoryInput) <= 32);

class InputHistory {
  public:
    // False when the event cannot be kept in 32 bytes (a key code above 255).
    bool add(std::uint64_t frame, std::uint32_t offset, const sim::TimedEvent& event);
    void add_timeline(std::uint64_t frame, std::string statements);
    void mark(std::uint64_t frame, std::string kind, std::string text);
    void ran(std::uint64_t frame) { newest_ = std::max(newest_, frame); }
    std::uint64_t newest() const { return newest_; }
    // Changes whenever marks are dropped, so a page that keeps marks knows to ask anew.
    std::uint64_t epoch() const { return epoch_; }
    // An event of the frame that no scenario statement can say: the saved session names
    // it in a comment, and the timeline marks it.
    void problem(std::uint64_t frame, std::uint32_t offset, const std::string& text);
    // Drops the frames after it.
    void drop_after(std::uint64_t frame);
    // Drops the marks (status texts, breaks, problems), keeping the input: the same
    // input on another build marks its own.
    void drop_marks();

    // The marks after `since` as a JSON list, by frame: [{"frame", "kind", "text"}],
    // each one when there are at most `buckets` (1 to MaxMarkBuckets), else [since + 1,
    // newest] cut into `buckets` equal spans and one mark per span and kind, the span's
    // first, with "more" (the marks merged into it) and "last" (the frame of the last).
    // Its cost grows with the buckets and the log of the inputs, not with the marks.
    std::string marks_text(std::uint64_t since, std::size_t buckets = DefaultMarkBuckets) const;
    bool has_marks_after(std::uint64_t since) const;
    // The input of frames from+1..to, in the order it applied.
    std::vector<proto::FrameInput> replay_input(std::uint64_t from, std::uint64_t to) const;
    // Timeline statements and live events up to the frame; false with why when an
    // event cannot be written.
    bool statements(std::uint64_t upto, std::string& out) const;

    std::size_t bytes() const;
    std::size_t inputs() const { return inputs_.size(); }

    sim::TimedEvent event(const HistoryInput& in) const;

  private:
    struct Mark {
        std::uint64_t frame = 0;
        std::string kind; // "status", "break"
        std::string text;
    };
    struct Timeline {
        std::uint64_t frame = 0;
        std::string statements;
    };
    // Marks among the inputs (keys pressed, world events) before a place in inputs_.
    struct InputMarks {
        std::uint32_t keys = 0, events = 0;
    };
    // The status texts, breaks, ... of one kind: their places in marks_, by frame.
    struct MarkLane {
        std::string kind;
        std::vector<std::uint32_t> at;
    };
    InputMarks input_marks_before(std::size_t index) const;
    std::size_t nth_input_mark(bool key, std::uint32_t n) const;
    std::size_t input_at_frame(std::uint64_t frame) const;
    std::string input_mark_text(const HistoryInput& in) const;
    std::string merged_text(std::uint64_t since, std::size_t buckets) const;
    // By frame, then in the order applied; in blocks, so that a long session's input
    // costs its records and no room kept for growth.
    std::deque<HistoryInput> inputs_;
    // [b]: the marks among inputs_[0, b * InputBlock): a span's count of marks and its
    // first and last are found without reading the inputs between.
    std::vector<InputMarks> input_blocks_;
    InputMarks input_marks_; // among all the inputs
    std::vector<MarkLane> lanes_;
    std::vector<Mark> marks_;        // by frame
    std::vector<Timeline> timeline_; // by frame
    std::vector<std::string> names_;
    std::uint64_t newest_ = 0;
    std::uint64_t epoch_ = 0;
};

} // namespace serve
