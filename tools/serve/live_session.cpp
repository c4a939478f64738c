// live_session.cpp: input in, frames out, between the server and the simulation.
#include "serve/live_session.h"

#include "scenario/keys.h"
#include "scenario/writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace serve {

LiveSession::LiveSession(sim::Simulation& sim, bool paused) : sim_(sim) {
    for (const auto& [hash, info] : sim_.world().catalogue)
        if (info.kind == sim::ModelKind::Vehicle && info.in_data) vehicle_models_.insert(info.name);
    const sim::Scenario& sc = sim_.scenario();
    // The file's name in a comment: a line break in it must not start a statement.
    std::string name = sc.file.empty() ? "the default world" : sc.file;
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    scenario_head_ = "# Started from: " + name + "\n" + sim::settings_text(sc);
    control_.paused = paused;
    outer_trace_ = sim_.trace();
    trace_.add(outer_trace_);
    trace_.add(&calls_);
    sim_.set_trace(&trace_);
    sim_.set_applied_input_listener([this](std::uint32_t offset, const sim::TimedEvent& e,
                                           bool live) { record_input(offset, e, live); });
    publish();
}

LiveSession::~LiveSession() {
    sim_.set_applied_input_listener({});
    sim_.set_trace(outer_trace_);
}

//-----------------------------------------------------------------------------
// Any thread
//-----------------------------------------------------------------------------

bool LiveSession::submit(const LiveInput& input) {
    std::lock_guard lock(mutex_);
    if (inbox_.size() >= MaxInputs) return false;
    inbox_.push_back(input);
    return true;
}

const std::string& LiveSession::Published::calls_json() const {
    std::call_once(calls_made, [this] { calls_text = calls_json_text(*calls); });
    return calls_text;
}

std::string LiveSession::state_text(bool with_calls, std::uint64_t* version) const {
    std::shared_ptr<const Published> frame;
    ControlState control;
    std::int64_t trace_bytes = -1;
    {
        std::lock_guard lock(mutex_);
        frame = frame_;
        control = control_;
        trace_bytes = trace_bytes_;
        if (version) *version = frame_number_;
    }
    // The frame's object, opened again for the fields that change without a frame.
    std::string out(frame->state, 0, frame->state.size() - 1);
    out += ",\"control\":{\"paused\":";
    out += control.paused ? "true" : "false";
    out += ",\"speed\":" + std::to_string(control.speed);
    out += ",\"stepping\":" + std::to_string(control.steps_left);
    if (!control.break_hit.empty()) out += ",\"break\":" + control.break_hit;
    out += '}';
    if (trace_bytes >= 0) out += ",\"trace_bytes\":" + std::to_string(trace_bytes);
    if (with_calls) out += ",\"calls\":" + frame->calls_json();
    out += '}';
    return out;
}

ControlAnswer LiveSession::control(const ControlRequest& request) {
    if (request.action == ControlRequest::Back || request.action == ControlRequest::Seek)
        return travel(request);
    {
        std::lock_guard lock(mutex_);
        if (over_) return {409, "the run is over"};
        switch (request.action) {
        // Steps still to run are kept: a pause or resume never drops them.
        case ControlRequest::Pause: control_.paused = true; break;
        case ControlRequest::Resume:
            control_.paused = false;
            control_.break_hit.clear();
            break;
        case ControlRequest::Step:
            if (!control_.paused) return {409, "frames are stepped while paused: pause first"};
            if (control_.steps_left + static_cast<std::uint64_t>(request.frames) > MaxStepsWaiting)
                return {409, "at most " + std::to_string(MaxStepsWaiting) +
                                 " frames of steps wait (" + std::to_string(control_.steps_left) +
                                 " do now)"};
            control_.steps_left += static_cast<std::uint64_t>(request.frames);
            control_.break_hit.clear();
            break;
        case ControlRequest::Speed: control_.speed = request.factor; break;
        case ControlRequest::Back:
        case ControlRequest::Seek: break;
        }
        ++control_.epoch;
        ++frame_number_;  // every tab shows the change
        resting_ = false; // until the simulation thread has seen the change
    }
    control_changed_.notify_all();
    published_.notify_all();
    if (on_publish_) on_publish_();
    return {};
}

ControlAnswer LiveSession::travel(const ControlRequest& request) {
    std::lock_guard sim_lock(sim_mutex_);
    const std::uint64_t here = sim_.frames_run();
    std::uint64_t target = 0;
    {
        std::lock_guard lock(mutex_);
        if (over_) return {409, "the run is over"};
        if (!control_.paused || control_.steps_left > 0)
            return {409, "going back works while paused: pause first"};
        const std::uint64_t newest = std::max(history_.newest(), here);
        if (request.action == ControlRequest::Back) {
            const auto back = static_cast<std::uint64_t>(request.frames);
            if (back > here)
                return {400, "there is no frame before 0: frame " + std::to_string(here) +
                                 " is the " + std::to_string(here + 1) + "th of the session"};
            target = here - back;
        } else {
            if (request.frame > newest)
                return {400, "frame " + std::to_string(request.frame) +
                                 " is not in the session: 0 to " + std::to_string(newest)};
            target = request.frame;
        }
    }
    if (target != here) {
        if (unpublished_) publish();
        if (!replay_to(target, true)) return {409, "the run is over"};
        publish();
    }
    {
        std::lock_guard lock(mutex_);
        control_.break_hit.clear();
        ++control_.epoch;
        ++frame_number_;
        resting_ = false;
    }
    control_changed_.notify_all();
    published_.notify_all();
    if (on_publish_) on_publish_();
    return {};
}

int LiveSession::state_text_at(std::uint64_t frame, bool with_calls, std::string& out) {
    std::unique_lock sim_lock(sim_mutex_);
    const std::uint64_t here = sim_.frames_run();
    {
        std::lock_guard lock(mutex_);
        if (over_) {
            out = "the run is over";
            return 409;
        }
        const std::uint64_t newest = std::max(history_.newest(), here);
        if (frame > newest) {
            out = "frame " + std::to_string(frame) + " is not in the session: 0 to " +
                  std::to_string(newest);
            return 400;
        }
    }
    if (unpublished_) publish();
    if (frame == here) {
        sim_lock.unlock();
        out = state_text(with_calls);
        return 200;
    }
    if (!replay_to(frame, with_calls)) {
        out = "the run is over";
        return 409;
    }
    std::string text = frame_json(sim_).dump();
    std::string calls;
    if (with_calls)
        calls = calls_json_text(*calls_.finish_frame(sim_.clock().frame(), sim_.clock().now()));
    const bool back = replay_to(here, false);
    calls_.start_frame();
    sim_lock.unlock();
    if (!back) {
        out = "the run is over";
        return 409;
    }
    const ControlState control = control_state();
    text.pop_back();
    text += ",\"control\":{\"paused\":";
    text += control.paused ? "true" : "false";
    text += ",\"speed\":" + std::to_string(control.speed);
    text += ",\"stepping\":" + std::to_string(control.steps_left) + '}';
    if (with_calls) text += ",\"calls\":" + calls;
    text += '}';
    out = std::move(text);
    return 200;
}

std::string LiveSession::timeline_text() const {
    std::lock_guard lock(mutex_);
    nlohmann::json marks = nlohmann::json::array();
    for (const HistoryMark& m : history_.marks())
        marks.push_back({{"frame", m.frame}, {"kind", m.kind}, {"text", m.text}});
    const nlohmann::json out = {{"frame", shown_frame_},
                                {"newest", std::max(history_.newest(), shown_frame_)},
                                {"marks", std::move(marks)}};
    return out.dump();
}

void LiveSession::set_breakpoints(std::vector<Breakpoint> list) {
    auto shared = std::make_shared<const std::vector<Breakpoint>>(std::move(list));
    std::lock_guard lock(mutex_);
    breakpoints_ = std::move(shared);
}

std::string LiveSession::breakpoints_text() const {
    std::lock_guard lock(mutex_);
    return breakpoints_ ? breakpoints_json(*breakpoints_) : "[]";
}

std::size_t LiveSession::history_bytes() const {
    std::lock_guard lock(mutex_);
    return history_.bytes() + inputs_.capacity();
}

std::uint32_t LiveSession::next_offset() const {
    std::lock_guard sim_lock(sim_mutex_);
    return sim_.clock().offset_of(sim_.frames_run());
}

ControlState LiveSession::control_state() const {
    std::lock_guard lock(mutex_);
    return control_;
}

bool LiveSession::scenario_text(std::string& text) const {
    std::lock_guard lock(mutex_);
    if (!scenario_problem_.empty()) {
        text = scenario_problem_;
        return false;
    }
    if (frames_run_ == 0) {
        text = "no frame has run yet: step one first";
        return false;
    }
    text = "# Cinderlock viewer session, saved at frame " + std::to_string(last_frame_) +
           " (tick " + std::to_string(last_tick_) +
           ").\n# Replay: cinderlock-sim run FILE --trace calls.jsonl\n" + scenario_head_ + inputs_;
    for (const sim::FrameStall& s : sim_.scenario().stalls)
        if (s.at <= last_offset_)
            text += "at " + std::to_string(s.at) + ' ' + sim::stall_statement(s) + '\n';
    text += "end " + std::to_string(last_offset_) + '\n';
    return true;
}

std::uint64_t LiveSession::frame_number() const {
    std::lock_guard lock(mutex_);
    return frame_number_;
}

std::uint64_t LiveSession::wait_frame(std::uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    published_.wait_for(lock, timeout, [&] { return frame_number_ > seen || stopping_; });
    return frame_number_;
}

void LiveSession::log_since(std::uint64_t& next, std::vector<std::string>& lines) const {
    std::lock_guard lock(mutex_);
    next = std::max(next, log_base_);
    for (; next < log_base_ + log_.size(); ++next) lines.push_back(log_[next - log_base_]);
}

void LiveSession::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    published_.notify_all();
    control_changed_.notify_all();
}

bool LiveSession::resting() const {
    std::lock_guard lock(mutex_);
    return resting_;
}

bool LiveSession::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

//-----------------------------------------------------------------------------
// Simulation thread
//-----------------------------------------------------------------------------

namespace {
std::string describe(const sim::TimedEvent& e) {
    char buf[96];
    switch (e.kind) {
    case sim::TimedEvent::Key: return "key";
    case sim::TimedEvent::Kill: return "kill";
    case sim::TimedEvent::Revive: return "revive";
    case sim::TimedEvent::Arrest:
        std::snprintf(buf, sizeof buf, "arrest %.0f ms", e.number);
        return buf;
    case sim::TimedEvent::Wanted:
        std::snprintf(buf, sizeof buf, "wanted level %.0f", e.number);
        return buf;
    case sim::TimedEvent::Turn:
        std::snprintf(buf, sizeof buf, "turn %g degrees", e.number);
        return buf;
    case sim::TimedEvent::Move:
        std::snprintf(buf, sizeof buf, "move by %.1f %.1f %.1f", static_cast<double>(e.vec.x),
                      static_cast<double>(e.vec.y), static_cast<double>(e.vec.z));
        return buf;
    case sim::TimedEvent::EnterVehicle: return "enter vehicle " + e.name;
    case sim::TimedEvent::LeaveVehicle: return "leave vehicle";
    }
    return "?";
}
} // namespace

// Events relative to the world (raise the wanted level, move ahead) are resolved by
// the simulation as they apply, each after the one before it in the frame.
LiveSession::Queued LiveSession::to_event(const LiveInput& in) {
    Queued q;
    sim::TimedEvent& e = q.event;
    e.number = in.number.value_or(0);
    e.name = in.name;
    switch (in.kind) {
    case LiveInput::Key: e.kind = sim::TimedEvent::Key; break;
    case LiveInput::Kill: e.kind = sim::TimedEvent::Kill; break;
    case LiveInput::Revive: e.kind = sim::TimedEvent::Revive; break;
    case LiveInput::Arrest: e.kind = sim::TimedEvent::Arrest; break;
    case LiveInput::Wanted:
        e.kind = sim::TimedEvent::Wanted;
        if (!in.number) q.relative = sim::Relative::RaiseWanted;
        break;
    case LiveInput::Turn: e.kind = sim::TimedEvent::Turn; break;
    case LiveInput::MoveAhead:
        e.kind = sim::TimedEvent::Move;
        q.relative = sim::Relative::MoveAhead;
        break;
    case LiveInput::EnterVehicle: e.kind = sim::TimedEvent::EnterVehicle; break;
    case LiveInput::LeaveVehicle: e.kind = sim::TimedEvent::LeaveVehicle; break;
    }
    return q;
}

NextFrame LiveSession::next(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    resting_ = control_.paused && control_.steps_left == 0 && !unpublished_;
    control_changed_.wait_for(
        lock, timeout, [&] { return stopping_ || !control_.paused || control_.steps_left > 0; });
    NextFrame next;
    next.speed = control_.speed;
    next.epoch = control_.epoch;
    if (stopping_) return next;
    resting_ = control_.paused && control_.steps_left == 0 && !unpublished_;
    if (!control_.paused) {
        // Steps that waited through a resume are served by the running frames.
        if (control_.steps_left > 0) --control_.steps_left;
        next.go = NextFrame::Run;
    } else if (control_.steps_left > 0) {
        --control_.steps_left; // the caller runs this frame
        next.go = NextFrame::Step;
    }
    return next;
}

// Applied input becomes scenario statements at the time of the frame applying it:
// the live keys' wall-clock arrival does not matter, only the frame.
void LiveSession::record_input(std::uint32_t offset, const sim::TimedEvent& e, bool live) {
    if (live && e.kind != sim::TimedEvent::Key) events_applied_.push_back(describe(e));
    try {
        inputs_pending_ += "at " + std::to_string(offset) + ' ' + sim::event_statement(e) + '\n';
    } catch (const std::invalid_argument& error) {
        std::lock_guard lock(mutex_);
        if (scenario_problem_.empty())
            scenario_problem_ = "the session cannot be saved: at " + std::to_string(offset) +
                                " ms, " + error.what();
    }
}

void LiveSession::publish_pending() {
    std::lock_guard sim_lock(sim_mutex_);
    if (unpublished_) publish();
}

namespace {
std::string key_text(const sim::TimedEvent& e) {
    return sim::key_name(e.key.key) + " (" + std::to_string(e.key.key) + ")";
}
} // namespace

bool LiveSession::run_frame(bool publish_frame) {
    std::lock_guard sim_lock(sim_mutex_);
    std::vector<LiveInput> inputs;
    std::shared_ptr<const std::vector<Breakpoint>> breakpoints;
    {
        std::lock_guard lock(mutex_);
        inputs.swap(inbox_);
        breakpoints = breakpoints_;
    }
    if (sim_.over()) {
        over_ = true;
        return false;
    }
    const std::uint64_t frame = sim_.frames_run() + 1;
    std::vector<Queued> queued;
    std::set<int> pressed; // keys that go down in this frame
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const LiveInput& in = inputs[i];
        if (in.kind == LiveInput::Key && !in.down && pressed.count(in.code)) {
            // A tap quicker than a frame: the script reads held keys once a frame,
            // so the release waits for the next one (and the rest, to keep order).
            std::lock_guard lock(mutex_);
            inbox_.insert(inbox_.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(i),
                          inputs.end());
            break;
        }
        if (in.kind == LiveInput::Key) {
            if (in.down) pressed.insert(in.code);
            Queued q;
            q.event.kind = sim::TimedEvent::Key;
            q.event.key = key_message(in);
            queued.push_back(q);
        } else {
            queued.push_back(to_event(in));
        }
    }
    {
        // Going on from an earlier frame: the frames after it are gone.
        std::lock_guard lock(mutex_);
        if (history_.newest() >= frame) history_.drop_after(frame - 1);
        for (const Queued& q : queued) {
            history_.add(frame, q.event, q.relative);
            if (q.event.kind == sim::TimedEvent::Key && !q.event.key.is_up_now &&
                !q.event.key.was_down_before)
                history_.mark(frame, "key", key_text(q.event));
        }
        history_.ran(frame);
    }
    for (const Queued& q : queued) sim_.queue_event(q.event, q.relative);
    calls_.start_frame();
    const bool going = sim_.step();
    if (!going) over_ = true;
    const FrameFacts facts = frame_facts();
    std::optional<BreakHit> hit;
    if (breakpoints && !breakpoints->empty()) hit = find_hit(*breakpoints, calls_.current(), facts);
    std::vector<LogLine> lines;
    for (const std::string& what : events_applied_)
        lines.push_back(log_line(sim_.world().tick, "event", what));
    collect_log(sim_.world(), cursor_, lines);
    if (sim_.faulted()) lines.push_back(log_line(sim_.world().tick, "fault", sim_.fault()));
    {
        std::lock_guard lock(mutex_);
        for (const std::string& what : events_applied_) history_.mark(frame, "event", what);
        if (facts.status) history_.mark(frame, "status", *facts.status);
        if (hit) {
            history_.mark(frame, "break", (*breakpoints)[hit->index].given.dump());
            control_.paused = true;
            control_.steps_left = 0;
            control_.break_hit = hit->json(*breakpoints, sim_.frames_run()).dump();
            ++control_.epoch;
        }
        for (LogLine& line : lines) log_.push_back(std::move(line.json));
        while (log_.size() > LogKeep) {
            log_.pop_front();
            ++log_base_;
        }
    }
    events_applied_.clear();
    frame_ran();
    unpublished_ = true;
    if (publish_frame || hit) publish();
    if (hit) control_changed_.notify_all();
    return going;
}

// What the frame just run did beyond its calls: the world's lists since the cursor.
FrameFacts LiveSession::frame_facts() const {
    FrameFacts facts;
    const sim::World& world = sim_.world();
    for (std::size_t i = cursor_.texts; i < world.text_runs.size() && !facts.status; ++i)
        if (world.text_runs[i].centred) facts.status = world.text_runs[i].text;
    for (std::size_t i = cursor_.notes; i < world.log.size() && !facts.created; ++i) {
        const std::string& what = world.log[i].what;
        for (const char* made : {"created ", "started fire ", "added blip "})
            if (what.starts_with(made)) facts.created = what;
    }
    if (sim_.faulted()) facts.fault = sim_.fault();
    return facts;
}

// The statements of the frame just run join the session's (a frame that stopped on a
// fault is not replayed: the session ends before it).
void LiveSession::frame_ran() {
    std::lock_guard lock(mutex_);
    if (sim_.frames_run() > frames_run_ && !sim_.faulted()) {
        inputs_ += inputs_pending_;
        frames_run_ = sim_.frames_run();
        last_frame_ = sim_.clock().frame();
        last_offset_ = sim_.clock().elapsed();
        last_tick_ = sim_.clock().now();
    }
    inputs_pending_.clear();
}

// From the start when the frame is earlier than the simulation's, the input of each
// frame as the history keeps it; no trace but the recorder's on the last frame when
// its calls are wanted. Runs the session's own bookkeeping for each frame, so the
// saved scenario and the log's cursor stand as they did at that frame.
bool LiveSession::replay_to(std::uint64_t target, bool keep_calls) {
    std::string error;
    if (target < sim_.frames_run()) {
        sim_.set_trace(nullptr);
        if (!sim_.rewind(error)) {
            std::lock_guard lock(mutex_);
            over_ = true;
            log_.push_back(log_line(sim_.world().tick, "fault", error).json);
            return false;
        }
        std::lock_guard lock(mutex_);
        inputs_.clear();
        frames_run_ = last_frame_ = 0;
        last_offset_ = last_tick_ = 0;
    }
    inputs_pending_.clear();
    calls_.start_frame();
    while (sim_.frames_run() < target) {
        const std::uint64_t frame = sim_.frames_run() + 1;
        for (const HistoryInput& in : history_.inputs_of(frame))
            sim_.queue_event(in.event, in.relative);
        const bool last = frame == target && keep_calls;
        sim_.set_trace(last ? &calls_ : nullptr);
        calls_.start_frame();
        sim_.step();
        frame_ran();
        if (sim_.over()) break; // cannot be, the frames ran before; stop rather than loop
    }
    sim_.set_trace(&trace_);
    events_applied_.clear();
    // The log has shown all that the world wrote up to here.
    const sim::World& world = sim_.world();
    cursor_ = {world.log.size(), world.sounds.size(), world.text_runs.size()};
    return sim_.frames_run() == target;
}

void LiveSession::publish() {
    auto frame = std::make_shared<Published>();
    frame->state = frame_json(sim_).dump();
    frame->calls = calls_.finish_frame(sim_.clock().frame(), sim_.clock().now());
    calls_.start_frame(); // the published list is read by other threads from now on
    const std::int64_t trace_bytes = trace_size_ ? static_cast<std::int64_t>(trace_size_()) : -1;
    {
        std::lock_guard lock(mutex_);
        frame_ = std::move(frame);
        shown_frame_ = sim_.frames_run();
        ++frame_number_;
        trace_bytes_ = trace_bytes;
    }
    unpublished_ = false;
    published_.notify_all();
    if (on_publish_) on_publish_();
}

} // namespace serve
