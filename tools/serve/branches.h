// branches.h: the session's branches. A branch is a recording of input on one build:
// going back plays it, and only a new input changes the future, on a new branch. The
// branch it leaves is kept whole (its input, marks, log, and so its frames as first
// seen), as is the one a reload leaves (the same input on another build).
//
// The session keeps the current branch's history and log where it uses them; a branch
// that is not current holds its own here.
//
//   table.start(build)                the first branch, id 1
//   table.reserve_id()                the id of a branch about to be made
//   table.fork(frame, id)             a new branch: the current one's frames up to frame
//   table.rebuild(build)              a new branch: the current one's input on another build
//   table.find(id)                    a branch, current or kept
//   table.shared(a, b)                the frames two branches hold alike, if any
//   table.holds(branch, frame, in)    whether a checkpoint of one branch serves another
//   table.json()                      the list, as /api/branches answers it
#pragma once

#include "serve/history.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace serve {

// Branches kept at most besides the current one; the oldest goes first.
inline constexpr std::size_t MaxKeptBranches = 16;

// Where a branch's newest frame stands on the clock: the end of its saved scenario.
struct BranchEnd {
    std::uint64_t frame = 0; // frames run
    std::uint64_t clock_frame = 0;
    std::uint32_t offset = 0, tick = 0;
};

struct Branch {
    std::uint64_t id = 0;
    std::uint64_t parent = 0;     // the branch it came from (0: none)
    std::uint64_t from_frame = 0; // frames up to here are the parent's
    bool rebuilt = false;         // a reload: the parent's input on another build
    std::string build, build_copy;
    // Frames up to here have run on this branch (a reload's new branch: its newest, where
    // the new build took over after playing the whole recording untraced).
    std::uint64_t seen = 0;
    BranchEnd end;
    // Kept while the branch is not current.
    InputHistory history;
    std::deque<std::string> log;
    std::deque<std::uint64_t> log_frames;
    // Input sent at its newest frame that no frame took yet: the first frame past the
    // newest takes it, whenever that runs.
    std::deque<LiveInput> waiting;
    // Each frame's digest of calls as it first ran, frame 1 first (8 bytes a frame).
    std::vector<std::uint64_t> digests;
};

class BranchTable {
  public:
    void start(std::string build, std::string copy);
    Branch& current() { return *find(current_); }
    const Branch& current() const { return branches_.at(current_); }
    std::uint64_t current_id() const { return current_; }
    Branch* find(std::uint64_t id);
    // A new current branch from the current one at the frame, sharing its frames up to
    // there; the ids of those dropped to keep MaxKeptBranches.
    std::uint64_t reserve_id() { return next_++; }
    Branch& fork(std::uint64_t frame, std::uint64_t id, std::vector<std::uint64_t>& dropped);
    Branch& rebuild(std::string build, std::string copy, std::vector<std::uint64_t>& dropped);
    // The branch becomes current (the caller moves its history and log out).
    void make_current(std::uint64_t id) { current_ = id; }
    // A branch a trip goes to is not dropped until it is there (0: none).
    void pin(std::uint64_t id) { pinned_ = id; }
    // Frames 1..n ran alike on both (the same build, the same input); none when not even
    // the start is shared.
    std::optional<std::uint64_t> shared(std::uint64_t a, std::uint64_t b) const;
    // A checkpoint made on branch `made_on` at the frame can run frames of branch `in`.
    bool holds(std::uint64_t made_on, std::uint64_t frame, std::uint64_t in) const;
    // Whether any branch kept can use such a checkpoint.
    bool useful(std::uint64_t made_on, std::uint64_t frame) const;
    std::size_t size() const { return branches_.size(); }
    // [{"id", "from_frame", "to_frame", "inputs", "current", "build"}], oldest first;
    // the current branch's newest frame and inputs as the session has them now.
    std::string json(std::uint64_t current_newest, std::size_t current_inputs) const;
    std::size_t bytes() const;

  private:
    // Every branch ever made, for the frames they share: kept after a branch goes.
    struct Node {
        std::uint64_t parent = 0, from_frame = 0;
        bool rebuilt = false;
    };
    Branch& add(Branch b, std::vector<std::uint64_t>& dropped);
    std::map<std::uint64_t, std::uint64_t> ancestors(std::uint64_t id) const;
    std::map<std::uint64_t, Branch> branches_;
    std::map<std::uint64_t, Node> nodes_;
    std::uint64_t current_ = 0, pinned_ = 0;
    std::uint64_t next_ = 1;
};

} // namespace serve
