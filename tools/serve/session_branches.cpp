// session_branches.cpp: the session as a recording. Going back or seeking plays the
// current branch's recorded input from there; at its newest frame the session records
// live again. A new input in playback starts a new branch where the frames stand, and a
// reload one with the same input on the new build; the branch left is kept whole.
#include "serve/session_hub.h"

#include "serve/viewer_json.h"

namespace serve {

using cli::frame_label;

//-----------------------------------------------------------------------------
// The table
//-----------------------------------------------------------------------------

void LiveSession::Hub::start_branches() {
    branches.start(build.id, build.copy);
    gen_branch[gen] = branches.current_id();
}

std::function<bool(const CheckpointEntry&)> LiveSession::Hub::usable_for(std::uint64_t id) const {
    return [this, id](const CheckpointEntry& c) { return branches.holds(c.branch, c.frame, id); };
}

const InputHistory& LiveSession::Hub::history_of(std::uint64_t id) {
    if (id == branches.current_id()) return history;
    return branches.find(id)->history;
}

// Branches dropped to keep the table's size: checkpoints that served only them go.
void LiveSession::Hub::let_go(const std::vector<std::uint64_t>& dropped) {
    if (dropped.empty()) return;
    const auto gone = [this](const CheckpointEntry& c) {
        return !branches.useful(c.branch, c.frame);
    };
    for (const LinkPtr& link : checkpoints.drop_if(gone)) close(link);
}

void LiveSession::Hub::publish_position() {
    {
        std::lock_guard lock(mutex);
        shown_playback = playback.has_value();
        shown_branch = branches.current_id();
        shown_newest = std::max(history.newest(), shown);
        ++version;
    }
    notify();
}

std::string LiveSession::Hub::branches_json() {
    return branches.json(history.newest(), history.inputs());
}

// The current branch's history and log go to the table; another's come out of it.
void LiveSession::Hub::switch_to(std::uint64_t id) {
    Branch& old = branches.current();
    Branch& next = *branches.find(id);
    old.history = std::move(history);
    history = std::move(next.history);
    next.history = {};
    {
        std::lock_guard lock(mutex);
        old.log = std::move(log);
        old.log_frames = std::move(log_frames);
        log = std::move(next.log);
        log_frames = std::move(next.log_frames);
        next.log.clear();
        next.log_frames.clear();
        old.digests = std::move(frame_digests);
        frame_digests = std::move(next.digests);
        next.digests.clear();
        old.waiting = std::move(at_end);
        at_end = std::move(next.waiting);
        next.waiting.clear();
        // Streams send the new branch's log whole, after a mark that it starts over.
        log_base += old.log.size() + 1;
        log_fresh = log_base - 1;
        log_switched = true;
    }
    branches.make_current(id);
    ++switches;
}

//-----------------------------------------------------------------------------
// Playback
//-----------------------------------------------------------------------------

// A worker taking over at the target: the recorded input ahead, when there is some.
void LiveSession::Hub::live_from(proto::GoLive& live, std::uint64_t target) {
    const Branch& b = branches.current();
    const std::uint64_t newest = history.newest();
    playback.reset();
    if (target < newest) {
        live.playback = history.replay_input(target, newest);
        live.until = newest;
        playback = newest;
    }
    live.write_after = std::max(b.seen, target);
    live.branch = b.id;
    live.build = b.build;
}

// Frames ran on the current branch: those past its newest are recorded, and playback
// ends at its newest.
void LiveSession::Hub::ran_on(std::uint64_t frame) {
    Branch& b = branches.current();
    b.seen = std::max(b.seen, frame);
    if (playback && frame >= *playback) {
        playback.reset();
        publish_position();
    }
}

// A frame's digest is kept as it first runs on the branch; one played back is known.
// Digests lost with a worker that ended leave the rest unknown (a reload then runs
// the old build again for them).
void LiveSession::Hub::record_digests(const proto::FrameDigests& m) {
    for (std::size_t i = 0; i < m.list.size(); ++i) {
        const std::uint64_t frame = m.from + i;
        if (frame == frame_digests.size() + 1) frame_digests.push_back(m.list[i]);
    }
}

//-----------------------------------------------------------------------------
// A new branch
//-----------------------------------------------------------------------------

// A new input while playing back: the runner leaves the recording where it stands and
// says where; the branch is made there, before the input's frame runs.
void LiveSession::Hub::begin_record(Done done) {
    Recording r;
    r.branch = branches.reserve_id();
    r.at_end = unapplied.size();
    r.done = std::move(done);
    Pending p;
    p.kind = Pending::Control;
    p.link = runner;
    // A worker that does not answer in time leaves the asker told so; the branch is
    // still made when it answers late (on_control_done).
    p.done = [this](ControlAnswer a) {
        if (a.status == 200 || !recording || !recording->done) return;
        Done d = std::move(recording->done);
        recording->done = nullptr;
        d(std::move(a));
    };
    r.ask = ask(std::move(p), AnswerLimit, "the worker stopped answering");
    proto::Control m;
    m.id = r.ask;
    m.action = proto::Action::Record;
    m.branch = r.branch;
    m.build = branches.current().build;
    m.gen = ++gen;
    gen_branch[gen] = r.branch;
    recording = std::move(r);
    send(runner, m);
}

void LiveSession::Hub::recorded(std::uint64_t frame) {
    Recording r = std::move(*recording);
    recording.reset();
    playback.reset();
    const std::uint64_t kept = branches.current_id();
    InputHistory next = history;
    next.drop_after(frame);
    std::vector<std::uint64_t> dropped;
    Branch& b = branches.fork(frame, r.branch, dropped);
    b.history = std::move(next);
    b.digests.assign(frame_digests.begin(),
                     frame_digests.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(
                                                 frame, frame_digests.size())));
    // The runner let go of the input that waited for the old branch's newest frame.
    const std::size_t left = std::min(r.at_end, unapplied.size());
    at_end.insert(at_end.end(), unapplied.begin(),
                  unapplied.begin() + static_cast<std::ptrdiff_t>(left));
    unapplied.erase(unapplied.begin(), unapplied.begin() + static_cast<std::ptrdiff_t>(left));
    waiting -= std::min<std::size_t>(left, waiting.load());
    {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < log.size() && log_frames[i] <= frame; ++i) {
            b.log.push_back(log[i]);
            b.log_frames.push_back(log_frames[i]);
        }
        // The clock of the frame it forked at, when on show (else known as frames run).
        if (shown == frame) b.end = {frame, shown_clock_frame, shown_offset, shown_tick};
    }
    switch_to(b.id);
    let_go(dropped);
    const std::string message = "a new branch from " + frame_label(frame) +
                                "; the one before is kept as branch " + std::to_string(kept);
    std::uint32_t tick;
    {
        std::lock_guard lock(mutex);
        tick = shown_tick;
    }
    add_log(log_line(tick, "event", message).json, frame);
    publish_position();
    if (r.done)
        r.done(
            {200,
             json{{"branch", r.branch}, {"kept", kept}, {"from_frame", frame}, {"message", message}}
                 .dump(),
             {}});
}

// The branch at the frame on show (or where it forked, when it ends before), paused.
void LiveSession::Hub::go_branch(std::uint64_t id, Done done) {
    const Branch* b = branches.find(id);
    if (!b)
        return done({400, {}, "there is no branch " + std::to_string(id) + " (see /api/branches)"});
    std::uint64_t here;
    {
        std::lock_guard lock(mutex);
        here = shown;
    }
    const std::uint64_t newest =
        id == branches.current_id() ? history.newest() : b->history.newest();
    travel_to(here <= newest ? here : b->from_frame, std::move(done), id);
}

// A reload's new build takes over: its branch holds the current one's input, its own
// marks and log from here.
void LiveSession::Hub::rebuilt_branch(const Build& next) {
    InputHistory input = history;
    input.drop_marks();
    const BranchEnd end = branches.current().end;
    std::vector<std::uint64_t> dropped;
    Branch& b = branches.rebuild(next.id, next.copy, dropped);
    b.history = std::move(input);
    b.digests = std::move(trip->digests);
    b.seen = trip->target;
    b.end = end;
    const std::uint64_t id = b.id;
    for (CheckpointEntry& c : stashed) c.branch = id;
    std::deque<LiveInput> waiting_input = at_end; // the same input, waiting the same
    switch_to(id);
    at_end = std::move(waiting_input);
    let_go(dropped);
}

} // namespace serve
