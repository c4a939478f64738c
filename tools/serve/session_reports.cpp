// session_reports.cpp: what the running worker's reports change: the history, the log,
// the frame on show and the control; and the state they put the session in.
#include "serve/session_hub.h"

#include "serve/viewer_json.h"

namespace serve {

//-----------------------------------------------------------------------------
// The state
//-----------------------------------------------------------------------------

Phase LiveSession::Hub::phase() const {
    PhaseFacts f;
    f.started = started;
    f.stopping = stopping;
    f.trip = trip.has_value();
    f.reload = trip && trip->build.has_value();
    f.over = over || !runner;
    f.paused = control.paused;
    f.stepping = control.steps_left > 0;
    return phase_of(f);
}

void LiveSession::Hub::settle() {
    const Phase now = phase();
    {
        std::lock_guard lock(mutex);
        if (shown_phase == now) return;
        shown_phase = now;
        ++version;
    }
    notify();
}

//-----------------------------------------------------------------------------
// Reports of the running worker
//-----------------------------------------------------------------------------

// A frame played back from the recording adds nothing to it; one that first runs on
// this branch (a reload's, played past where it took over) adds its marks and log.
void LiveSession::Hub::on_frame(const proto::FrameReport& m) {
    const bool recorded = playback && m.frame <= *playback;
    const bool seen = m.frame <= branches.current().seen;
    if (!recorded) {
        if (!m.timeline.empty()) history.add_timeline(m.frame, m.timeline);
        for (const sim::TimedEvent& e : m.inputs)
            if (!history.add(m.frame, m.offset, e))
                history.problem(m.frame, m.offset, "a key code above 255");
        if (!m.problem.empty()) {
            history.problem(m.frame, m.offset, m.problem);
            add_log(log_line(m.tick, "fault", "left out of the saved session: " + m.problem).json,
                    m.frame);
        }
    }
    if (!seen) {
        if (m.status) history.mark(m.frame, "status", *m.status);
        if (!m.break_given.empty()) history.mark(m.frame, "break", m.break_given);
        for (const std::string& line : m.log) add_log(line, m.frame);
    }
    history.ran(m.frame);
    ran_on(m.frame);
    const std::size_t consumed = std::min<std::size_t>(m.consumed, unapplied.size());
    unapplied.erase(unapplied.begin(), unapplied.begin() + static_cast<std::ptrdiff_t>(consumed));
    waiting -= std::min<std::size_t>(consumed, waiting.load());
    if (!m.fault.empty()) {
        std::lock_guard lock(mutex);
        over = true;
        fault = m.fault;
    }
    if (!m.fault.empty() && !fault_told) {
        fault_told = true;
        std::fprintf(stderr,
                     "cinderlock-sim serve: %s\n(the viewer shows the last frame; Ctrl-C stops "
                     "it)\n",
                     sim::fault_sentence("the plug-in", m.fault).c_str());
    }
}

void LiveSession::Hub::on_state(const proto::StateReport& m) {
    auto p = std::make_shared<Published>();
    p->state = m.state.empty() ? "{}" : m.state;
    p->calls = m.calls;
    history.ran(m.frame);
    ran_on(m.frame);
    BranchEnd& end = branches.current().end;
    if (m.frame >= end.frame) end = {m.frame, m.clock_frame, m.offset, m.tick};
    {
        std::lock_guard lock(mutex);
        latest = std::move(p);
        clean.reset();
        shown = m.frame;
        shown_clock_frame = m.clock_frame;
        shown_offset = m.offset;
        shown_tick = m.tick;
        trace_bytes = m.trace_bytes;
        shown_playback = playback.has_value();
        shown_newest = std::max(history.newest(), m.frame);
        // Steps count down as the frames run: the frame says how many are left.
        control.steps_left = m.control.stepping;
        shown_phase = phase(); // with the frame, so no reader sees one without the other
        ++version;
    }
    notify();
}

// A control answered, by the runner or by one handing over; or a breakpoint's pause.
void LiveSession::Hub::on_control_done(const LinkPtr& link, const proto::ControlDone& m) {
    if (link == runner) set_control(m.control);
    if (!m.id) return;
    // A new input in playback: where the recording ended, or that it had already.
    if (recording && *m.id == recording->ask && (link == runner || link == retiring)) {
        if (m.status == 200) {
            recorded(m.frame);
        } else {
            Done d = std::move(recording->done);
            recording.reset();
            if (d) d({});
        }
    }
    if (trip && trip->live && *m.id == trip->id && link == runner) return trip_done({});
    // An answer after its deadline was taken in above; its asker was already told.
    finish(*m.id, {m.status, {}, m.error, m.frame});
}

void LiveSession::Hub::set_control(const proto::WorkerControl& c) {
    {
        std::lock_guard lock(mutex);
        control.paused = c.paused;
        control.speed = c.speed;
        control.steps_left = c.stepping;
        control.break_hit = c.break_hit;
        shown_phase = phase();
        ++version;
    }
    notify();
}

void LiveSession::Hub::notify() {
    published.notify_all();
    if (on_publish) on_publish();
}

// The line belongs to the frame (the one on show when none is named): a branch made
// later keeps the lines up to its fork.
void LiveSession::Hub::add_log(std::string line, std::optional<std::uint64_t> frame) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(line));
    log_frames.push_back(frame.value_or(shown));
    while (log.size() > LogKeep) {
        log.pop_front();
        log_frames.pop_front();
        ++log_base;
    }
}

// The frame on show with a fault written on it (why empty: as the worker made it).
void LiveSession::Hub::patch_latest(const std::string& why, bool is_over) {
    std::lock_guard lock(mutex);
    if (why.empty()) {
        if (clean) latest = std::move(clean);
        clean.reset();
        ++version;
        return;
    }
    json state = json::parse(latest->state, nullptr, false);
    if (!state.is_object()) return;
    if (!clean) clean = latest;
    state["over"] = is_over;
    state["fault"] = why;
    auto p = std::make_shared<Published>(*latest);
    p->state = state.dump();
    latest = std::move(p);
    ++version;
}

} // namespace serve
