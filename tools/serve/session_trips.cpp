// session_trips.cpp: requests that change the frames: input, control, and trips to
// another frame, where a spawned worker runs on to the frame and takes over.
#include "serve/session_hub.h"

#include "serve/viewer_json.h"

#include <unistd.h>

#include <csignal>

namespace serve {

//-----------------------------------------------------------------------------
// Requests waiting on a worker
//-----------------------------------------------------------------------------

std::uint64_t LiveSession::Hub::ask(Pending p, std::chrono::steady_clock::duration limit,
                                    std::string timeout_why) {
    const std::uint64_t id = next_id++;
    p.timer = std::make_shared<asio::steady_timer>(ioc, limit);
    p.timer->async_wait([this, id, why = std::move(timeout_why)](error_code ec) {
        if (ec) return;
        const auto it = pending.find(id);
        if (it == pending.end()) return;
        // The running worker said nothing for as long as a frame may take: it has
        // stopped answering. The page says so until it speaks again.
        if (it->second.kind == Pending::Control && it->second.link == runner && runner && !silent) {
            silent = true;
            std::uint64_t at;
            std::uint32_t tick;
            {
                std::lock_guard lock(mutex);
                at = shown;
                tick = shown_tick;
                fault = why + " at " + cli::frame_label(at);
            }
            const std::string text = why + " at " + cli::frame_label(at);
            std::fprintf(stderr, "cinderlock-sim serve: %s (stopped or busy: it is not ended)\n",
                         text.c_str());
            patch_latest(text, false);
            add_log(log_line(tick, "fault", text).json);
        }
        finish(id, {503, {}, why});
        settle();
    });
    pending[id] = std::move(p);
    return id;
}

void LiveSession::Hub::finish(std::uint64_t id, ControlAnswer answer) {
    const auto it = pending.find(id);
    if (it == pending.end()) return;
    Pending p = std::move(it->second);
    pending.erase(it);
    if (p.timer) p.timer->cancel();
    if (p.kind != Pending::Control) {
        if (p.kind == Pending::Read) --readers;
        if (p.link && !p.link->closed && answer.status != 200) close(p.link);
    }
    if (p.done) p.done(std::move(answer));
}

//-----------------------------------------------------------------------------
// Input and control
//-----------------------------------------------------------------------------

void LiveSession::Hub::submit(LiveInput in, Done done) {
    const Rule verdict = rule(phase(), Request::Input);
    switch (verdict.verdict) {
    case Verdict::Serve: return send_input(std::move(in), std::move(done));
    case Verdict::Hold: held.push_back(std::move(in)); return done({});
    case Verdict::Busy:
    case Verdict::Closed: // a crash came between the ask and here
        --waiting;
        return done({verdict.verdict == Verdict::Busy ? 409 : 503, {}, std::string(verdict.why)});
    }
}

// In playback, the first new input ends the recording being played: a new branch.
void LiveSession::Hub::send_input(LiveInput in, Done done) {
    if (playback && !recording) begin_record(std::move(done));
    unapplied.push_back(in);
    send(runner, proto::Input{std::move(in)});
    if (done) done({});
}

// Input held through a trip goes to the runner, in order.
void LiveSession::Hub::send_held() {
    for (; !held.empty() && runner; held.pop_front()) send_input(std::move(held.front()));
}

void LiveSession::Hub::control_request(const ControlRequest& r, Done done) {
    const bool travel = r.action == ControlRequest::Back || r.action == ControlRequest::Seek ||
                        r.action == ControlRequest::Branch;
    const Request kind = travel                               ? Request::Travel
                         : r.action == ControlRequest::Reload ? Request::Reload
                                                              : Request::Control;
    const Phase now = phase();
    const Rule verdict = rule(now, kind);
    if (verdict.verdict == Verdict::Busy || verdict.verdict == Verdict::Closed) {
        std::string why(verdict.why);
        if (now == Phase::Faulted && kind == Request::Control) {
            std::lock_guard lock(mutex);
            why = "the run is over: " + fault;
        }
        return done({verdict.verdict == Verdict::Busy ? 409 : 503, {}, why});
    }
    if (kind == Request::Reload) return reload(r.previous, std::move(done));
    if (r.action == ControlRequest::Branch) return go_branch(r.branch, std::move(done));
    if (travel) {
        std::uint64_t here, newest, target;
        {
            std::lock_guard lock(mutex);
            here = shown;
            newest = std::max(history.newest(), here);
        }
        if (r.action == ControlRequest::Back) {
            const auto back = static_cast<std::uint64_t>(r.frames);
            if (back > here)
                return done({400,
                             {},
                             "there is no frame before 0: frame " + std::to_string(here) +
                                 " is the " + std::to_string(here + 1) + "th of the session"});
            target = here - back;
        } else {
            if (r.frame > newest)
                return done({400,
                             {},
                             "frame " + std::to_string(r.frame) + " is not in the session: 0 to " +
                                 std::to_string(newest)});
            target = r.frame;
        }
        return travel_to(target, std::move(done));
    }
    proto::Control m;
    switch (r.action) {
    case ControlRequest::Pause: m.action = proto::Action::Pause; break;
    case ControlRequest::Resume: m.action = proto::Action::Resume; break;
    case ControlRequest::Step:
        m.action = proto::Action::Step;
        m.frames = static_cast<std::uint64_t>(r.frames);
        break;
    case ControlRequest::Speed:
        m.action = proto::Action::Speed;
        m.factor = r.factor;
        break;
    default: break;
    }
    Pending p;
    p.kind = Pending::Control;
    p.done = std::move(done);
    p.link = runner;
    m.id = ask(std::move(p), AnswerLimit, "the worker stopped answering");
    send(runner, m);
}

//-----------------------------------------------------------------------------
// Trips
//-----------------------------------------------------------------------------

// To a frame of the branch (the current one for 0).
void LiveSession::Hub::travel_to(std::uint64_t target, Done done, std::uint64_t branch) {
    std::uint64_t here;
    {
        std::lock_guard lock(mutex);
        here = shown;
    }
    if (!branch) branch = branches.current_id();
    if (target == here && runner && branch == branches.current_id()) {
        {
            std::lock_guard lock(mutex);
            control.break_hit.clear();
            ++version;
        }
        notify();
        return done({});
    }
    const std::optional<CheckpointEntry> from = checkpoints.nearest(target, usable_for(branch));
    if (!from)
        return done({503, {}, "no checkpoint to run frame " + std::to_string(target) + " from"});
    start_trip(*from, target, std::move(done), std::nullopt, {}, branch);
}

// A worker forked from the checkpoint runs on to the target (a reload: another build
// from the start, then back to the frame `stay`), then takes over once the running one
// has handed over.
void LiveSession::Hub::start_trip(const CheckpointEntry& from, std::uint64_t target, Done done,
                                  std::optional<Build> next, std::vector<std::uint64_t> digests,
                                  std::uint64_t branch, std::uint64_t stay) {
    // A new build's worker reads the old build's digests from the board.
    if (next)
        if (std::string why; !write_digest_board(digest_board, digests, why))
            return done({409, {}, "cannot hand the old build's digests to it: " + why});
    Trip t;
    t.id = next_id++;
    t.target = target;
    t.stay = stay;
    t.branch = branch;
    t.done = std::move(done);
    t.build = std::move(next);
    t.timer = std::make_shared<asio::steady_timer>(ioc, TripLimit);
    t.timer->async_wait([this, id = t.id](error_code ec) {
        if (ec || !trip || trip->id != id) return;
        if (trip->live) return trip_done({503, {}, "the worker taking over did not answer"});
        fail_trip(503, trip->build ? "running the session again took too long"
                                   : "running the frame again took too long");
    });
    proto::Spawn m;
    m.id = t.id;
    m.role = t.build ? proto::Role::Reload : proto::Role::Runner;
    m.target = target;
    m.calls = false;
    m.inputs = history_of(branch).replay_input(from.frame, target);
    if (t.build) {
        m.build = t.build->copy;
        m.gen = gen + 1;
        m.digests = digests.size();
        t.digests = std::move(digests);
    }
    branches.pin(branch);
    trip = std::move(t);
    send(from.link, m);
    if (trip->build) watch_reload(); // the page hears how far it has come
    settle();
}

void LiveSession::Hub::on_ready(const LinkPtr&, const proto::Ready& m) {
    trip->ready = true;
    trip->checkpoints = m.checkpoints;
    // The new build's digests: the old build's up to the first frame that differs,
    // then its own from there on.
    if (m.first) trip->digests.resize(*m.first - 1);
    trip->digests.insert(trip->digests.end(), m.digests.begin(), m.digests.end());
    if (trip->build && m.first) return compare_first(m);
    advance_trip();
}

// Once the trip's worker is there (and a new build's checkpoints have all said
// hello), the running worker hands over; then the trip's takes over.
void LiveSession::Hub::advance_trip() {
    if (!trip || !trip->ready || trip->comparing || trip->live) return;
    if (trip->build && stashed.size() < trip->checkpoints) return;
    if (runner) {
        retiring = runner;
        runner.reset();
        send(retiring, proto::Retire{});
        // A stopped worker does not hand over: it is ended, and its input goes on.
        trip->retire_timer = std::make_shared<asio::steady_timer>(ioc, AnswerLimit);
        trip->retire_timer->async_wait([this, link = retiring](error_code ec) {
            if (ec || link != retiring) return;
            if (link->pid > 0) ::kill(static_cast<pid_t>(link->pid), SIGKILL);
            retired(link, true);
        });
        return;
    }
    if (retiring) return;
    go_live();
}

// The worker that ran the frames has gone (asked to, or ended): what it had not taken
// into a frame goes first to the worker that takes over.
void LiveSession::Hub::retired(const LinkPtr& link, bool trace_ok) {
    if (!trace_ok) session.trace_failed_ = true;
    close(link);
    if (link != retiring) return;
    retiring.reset();
    at_end.insert(at_end.end(), unapplied.begin(), unapplied.end());
    unapplied.clear();
    if (trip) return advance_trip();
    // The trip failed after the hand-over began: no worker runs the frames.
    std::lock_guard lock(mutex);
    over = true;
    fault = "the worker taking over ended before it was there: go back to a frame";
}

void LiveSession::Hub::go_live() {
    if (trip->build)
        commit_build();
    else if (trip->branch != branches.current_id())
        switch_to(trip->branch);
    // A new input whose runner never said where its recording ended: it went with it.
    if (recording) {
        if (recording->done) recording->done({503, {}, "the worker running the frames ended"});
        recording.reset();
    }
    runner = trip->link;
    trip->live = true;
    ++gen;
    gen_branch[gen] = branches.current_id();
    proto::GoLive live;
    live.id = trip->id;
    live.gen = gen;
    live.breakpoints = breakpoints;
    live_from(live, trip->target);
    // The branch's input that waits for the frame past its newest goes first; input
    // held through the trip is taken at the first frame too, or, when the worker plays
    // a recording back, sent once it is there, to start a new branch.
    std::deque<LiveInput> inbox = std::move(at_end);
    at_end.clear();
    if (!playback) {
        inbox.insert(inbox.end(), held.begin(), held.end());
        held.clear();
    }
    unapplied.insert(unapplied.end(), inbox.begin(), inbox.end());
    live.inbox.assign(inbox.begin(), inbox.end());
    {
        std::lock_guard lock(mutex);
        over = false;
        fault.clear();
        control.paused = true;
        control.steps_left = 0;
        control.break_hit.clear();
        live.speed = control.speed;
    }
    fault_told = false;
    silent = false;
    hung = false;
    beat->signal.store(0);
    send(runner, live);
    publish_position();
}

// The new runner answered with its frame published: the trip is over. Input that came
// since it was told to go live follows what it was given.
void LiveSession::Hub::trip_done(ControlAnswer answer) {
    Trip t = std::move(*trip);
    trip.reset();
    branches.pin(0);
    if (t.timer) t.timer->cancel();
    if (t.retire_timer) t.retire_timer->cancel();
    if (t.progress) t.progress->cancel();
    // A new build took over at the branch's newest frame: the session goes back to the
    // frame that was on show, and input held meanwhile is taken there.
    if (answer.status == 200 && t.build && t.stay < t.target)
        return travel_to(t.stay, std::move(t.done));
    send_held();
    settle();
    if (t.done) t.done(std::move(answer));
}

void LiveSession::Hub::fail_trip(int status, const std::string& why) {
    if (!trip) return;
    Trip t = std::move(*trip);
    trip.reset();
    branches.pin(0);
    if (t.timer) t.timer->cancel();
    if (t.retire_timer) t.retire_timer->cancel();
    if (t.progress) t.progress->cancel();
    if (t.link && !t.link->closed) {
        if (t.link->pid > 0) ::kill(static_cast<pid_t>(t.link->pid), SIGKILL);
        close(t.link);
    }
    for (CheckpointEntry& c : stashed) close(c.link);
    stashed.clear();
    send_held();
    settle();
    if (t.done) t.done({status, {}, why});
}

} // namespace serve
