// worker_runner.cpp: the worker that runs the frames: against the wall clock, at a
// speed, or a step at a time; it applies live input, reports each frame to the
// session, pauses on breakpoints and forks checkpoints as it goes.
#include "serve/worker_roles.h"

#include "scenario/writer.h"
#include "serve/breakpoints.h"
#include "serve/viewer_json.h"
#include "serve/worker_events.h"

#include <unistd.h>

#include <chrono>
#include <deque>
#include <set>

namespace serve {

namespace {

using Clock = std::chrono::steady_clock;

// Behind the wall clock by more than this, the frames start over from now.
constexpr std::int64_t MaxLagUs = 250'000;
// Frames run as fast as possible are shown no more often than this.
constexpr std::int64_t FastPublishMs = 16;
// At full speed the session's messages are looked for this often.
constexpr std::int64_t PollMs = 1;

template <class... F>
struct Overload : F... {
    using F::operator()...;
};

class Runner {
  public:
    explicit Runner(WorkerCore& core) : core_(core), sim_(core.sim()) {
        paused_ = core.start().paused;
        sim_.set_applied_input_listener([this](std::uint32_t offset, const sim::TimedEvent& e,
                                               bool live) { applied(offset, e, live); });
    }
    // A checkpoint's copy leaves the runner: the world must not call into it any more.
    ~Runner() { sim_.set_applied_input_listener(nullptr); }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    [[noreturn]] void first();
    [[noreturn]] void live(const proto::GoLive& m);

  private:
    [[noreturn]] void loop();
    bool run_frame(bool publish_frame);
    void queue_inbox(std::uint64_t& consumed);
    void choose_trace();
    void record(std::uint64_t branch, std::string build);
    void applied(std::uint32_t offset, const sim::TimedEvent& e, bool live);
    FrameFacts frame_facts();
    void publish();
    proto::WorkerControl control() const;
    void handle(proto::ToWorker& m);
    void on_control(const proto::Control& m);
    [[noreturn]] void end(bool finish);

    WorkerCore& core_;
    sim::Simulation& sim_;
    bool paused_ = false;
    int speed_ = 1;
    std::uint64_t steps_left_ = 0;
    std::uint64_t epoch_ = 0; // changes whenever the pacing starts over
    std::string break_json_;
    std::deque<LiveInput> inbox_;
    std::vector<Breakpoint> breakpoints_;
    LogCursor cursor_;

    // Playback: the branch's recorded input, played up to `until_` in place of live
    // input. Frames after `write_after_` are new to the branch and traced; before the
    // first of them, the trace names the branch when it holds another one's last.
    std::vector<proto::FrameInput> script_;
    std::size_t script_next_ = 0;
    std::uint64_t until_ = 0;
    std::uint64_t write_after_ = 0;
    std::uint64_t branch_ = 1;
    std::string build_;
    bool playing_ = false;
    bool tracing_ = true;

    // The frame under way
    proto::FrameReport report_;
    std::vector<std::string> events_;

    // Each frame's digest of calls since the last sent, from frame digests_from_.
    std::vector<std::uint64_t> digests_;
    std::uint64_t digests_from_ = 0;
    void send_digests();

    bool unpublished_ = false;
    std::int64_t last_publish_ms_ = 0;
};

//-----------------------------------------------------------------------------
// Start
//-----------------------------------------------------------------------------

void Runner::first() {
    std::string error;
    // The plug-in's attach is traced; only the frames' calls are kept for the panel.
    const bool started = sim_.start(error) && !sim_.faulted();
    core_.connect({proto::Role::Runner, 0, 0, 0, ::getpid()});
    if (!started) {
        core_.send(proto::StartFailed{sim_.faulted() ? sim_.fault() : error, sim_.faulted()});
        std::_Exit(0);
    }
    core_.tee().add(sim_.trace());
    core_.tee().add(&core_.calls());
    sim_.set_trace(&core_.tee());
    core_.send(proto::Started{});
    core_.checkpoint(); // frame 0: its copy leaves here as a checkpoint
    set_beat_slot(BeatSlot::Runner);
    core_.beat().runner_pid.store(::getpid());
    publish();
    loop();
}

// A worker at its frame, told to go live: from here it runs the frames.
void Runner::live(const proto::GoLive& m) {
    core_.gen = m.gen;
    paused_ = m.paused;
    speed_ = m.speed;
    steps_left_ = 0;
    break_json_.clear();
    ++epoch_;
    ParsedBreakpoints parsed = parse_breakpoints(m.breakpoints.dump());
    breakpoints_ = parsed.list ? std::move(*parsed.list) : std::vector<Breakpoint>{};
    inbox_.assign(m.inbox.begin(), m.inbox.end());
    script_ = m.playback;
    script_next_ = 0;
    until_ = m.until;
    write_after_ = m.write_after;
    branch_ = m.branch;
    build_ = m.build;
    // The log has shown all that the world wrote up to here.
    const sim::World& world = sim_.world();
    cursor_ = {world.log.size(), world.sounds.size(), world.text_runs.size()};
    sim_.set_trace(&core_.tee()); // the trace and the recorder, as the first worker set them
    core_.reset_checkpoint_clock();
    set_beat_slot(BeatSlot::Runner);
    WorkerBeat& beat = core_.beat();
    beat.since_ms.store(0);
    beat.frame.store(sim_.frames_run());
    beat.runner_pid.store(::getpid());
    publish();
    core_.send(proto::ControlDone{m.id, 200, {}, control(), sim_.frames_run()});
    loop();
}

//-----------------------------------------------------------------------------
// Frames
//-----------------------------------------------------------------------------

void Runner::loop() {
    Clock::time_point origin = Clock::now();
    std::int64_t base = sim_.clock().offset_of(sim_.frames_run());
    std::uint64_t epoch = epoch_;
    bool resting = true;
    std::int64_t last_poll = 0;
    for (;;) {
        const bool stepping = paused_ && steps_left_ > 0;
        const bool waiting = paused_ && !stepping;
        if (waiting || sim_.over()) {
            if (unpublished_) publish();
            resting = true;
            proto::ToWorker m;
            const proto::Got got = core_.receive(m, -1);
            if (got == proto::Got::Closed) end(false);
            if (got == proto::Got::Message) handle(m);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (resting || epoch != epoch_ || stepping) {
            origin = now;
            base = sim_.clock().offset_of(sim_.frames_run());
        }
        resting = false;
        epoch = epoch_;
        const bool paced = !paused_ && speed_ > 0;
        // Frame n is due at origin + (offset(n) - base) / speed; never a wait below 0.
        int timeout = 0;
        if (paced) {
            const std::int64_t offset = sim_.clock().offset_of(sim_.frames_run());
            const auto due = origin + std::chrono::microseconds((offset - base) * 1000 / speed_);
            std::int64_t wait_us =
                std::chrono::duration_cast<std::chrono::microseconds>(due - now).count();
            if (wait_us < -MaxLagUs) {
                origin = now;
                base = offset;
                wait_us = 0;
            }
            timeout = wait_us > 0 ? static_cast<int>((wait_us + 999) / 1000) : 0;
        }
        const std::int64_t now_ms = steady_ms();
        if (timeout > 0 || now_ms - last_poll >= PollMs) {
            last_poll = now_ms;
            proto::ToWorker m;
            const proto::Got got = core_.receive(m, timeout);
            if (got == proto::Got::Closed) end(false);
            if (got == proto::Got::Message || got == proto::Got::Invalid) {
                if (got == proto::Got::Message) handle(m);
                last_poll = 0; // the rest of a burst is taken before the next frame
                continue;
            }
            if (timeout > 0) continue; // due now: looked at again from the top
        }
        // Steps that waited through a resume are counted down by the running frames.
        if (steps_left_ > 0) --steps_left_;
        const bool publish_frame = paced || steady_ms() - last_publish_ms_ >= FastPublishMs;
        run_frame(publish_frame);
        if (!core_.trace_ok()) core_.send(proto::TraceFailed{});
    }
}

// Input in the order it came; a tap quicker than a frame is released in the next,
// since the script reads held keys once a frame.
void Runner::queue_inbox(std::uint64_t& consumed) {
    std::set<std::uint32_t> pressed;
    while (!inbox_.empty()) {
        const LiveInput& in = inbox_.front();
        const bool key = in.event.kind == sim::TimedEvent::Key;
        if (key && in.event.key.is_up_now && pressed.count(in.event.key.key)) break;
        if (key && !in.event.key.is_up_now) pressed.insert(in.event.key.key);
        sim_.queue_event(in.event, in.relative);
        inbox_.pop_front();
        ++consumed;
    }
}

// Applied input becomes the frame's report: live events as applied (relative ones
// resolved), the timeline's as scenario statements at the time of the frame.
void Runner::applied(std::uint32_t offset, const sim::TimedEvent& e, bool live) {
    if (live) {
        if (!playing_) report_.inputs.push_back(e); // a recorded input is in the history
        if (e.kind != sim::TimedEvent::Key) events_.push_back(describe(e));
        return;
    }
    try {
        report_.timeline += "at " + std::to_string(offset) + ' ' + sim::event_statement(e) + '\n';
    } catch (const std::invalid_argument& error) {
        if (report_.problem.empty()) report_.problem = error.what();
    }
}

// Frames that ran on this branch before are not traced again; the first new one after
// another branch's frames is told by a line naming the branch.
void Runner::choose_trace() {
    const bool trace = sim_.frames_run() >= write_after_;
    std::atomic<std::uint64_t>& last = core_.beat().trace_branch;
    if (trace && last.load() != branch_) {
        core_.trace_note(nlohmann::json{
            {"branch", branch_}, {"build", build_}, {"from_frame", sim_.frames_run()}}
                             .dump());
        last.store(branch_);
    }
    if (trace == tracing_) return;
    tracing_ = trace;
    sim_.set_trace(trace ? static_cast<sim::TraceSink*>(&core_.tee()) : &core_.calls());
}

// A new input in playback: the recording ends here, and the frames from here on are a
// new branch's.
// The input that waited for the old branch's newest frame stays with that branch.
void Runner::record(std::uint64_t branch, std::string build) {
    inbox_.clear();
    script_.clear();
    script_next_ = 0;
    until_ = 0;
    write_after_ = sim_.frames_run();
    branch_ = branch;
    build_ = std::move(build);
}

bool Runner::run_frame(bool publish_frame) {
    if (sim_.over()) return false;
    playing_ = sim_.frames_run() < until_;
    if (playing_)
        core_.queue_replayed(script_, script_next_);
    else
        queue_inbox(report_.consumed);
    choose_trace();

    core_.calls().start_frame();
    WorkerBeat& beat = core_.beat();
    beat.frame.store(sim_.frames_run() + 1);
    beat.since_ms.store(steady_ms());
    const bool going = sim_.step();
    beat.since_ms.store(0);
    // The frame's lines are written as it ends: a crash or hang in a later frame keeps
    // every whole frame before it.
    core_.flush_trace();

    if (digests_.empty()) digests_from_ = sim_.frames_run();
    digests_.push_back(calls_digest(core_.calls().current()));
    const FrameFacts facts = frame_facts();
    std::optional<BreakHit> hit;
    if (!breakpoints_.empty()) hit = find_hit(breakpoints_, core_.calls().current(), facts);
    std::vector<LogLine> lines;
    for (const std::string& what : events_)
        lines.push_back(log_line(sim_.world().tick, "event", what));
    collect_log(sim_.world(), cursor_, lines);
    if (sim_.faulted()) lines.push_back(log_line(sim_.world().tick, "fault", sim_.fault()));
    if (hit) {
        paused_ = true;
        steps_left_ = 0;
        break_json_ = hit->json(breakpoints_, sim_.frames_run()).dump();
        ++epoch_;
    }
    report_.status = facts.status;
    if (report_.consumed || !report_.inputs.empty() || !report_.timeline.empty() ||
        !lines.empty() || report_.status || hit || sim_.faulted() || !report_.problem.empty()) {
        report_.frame = sim_.frames_run();
        report_.offset = sim_.clock().elapsed();
        report_.tick = sim_.clock().now();
        if (hit) report_.break_given = breakpoints_[hit->index].given.dump();
        if (sim_.faulted()) report_.fault = sim_.fault();
        for (LogLine& line : lines) report_.log.push_back(line.json);
        core_.send(report_);
    }
    report_ = {};
    events_.clear();
    unpublished_ = true;
    // A break is told after its frame is published.
    if (publish_frame || hit || !going) publish();
    if (hit) core_.send(proto::ControlDone{std::nullopt, 200, {}, control(), sim_.frames_run()});
    if (going) core_.maybe_checkpoint();
    return going;
}

// What the frame just run did beyond its calls: the world's lists since the cursor.
FrameFacts Runner::frame_facts() {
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

void Runner::send_digests() {
    if (digests_.empty()) return;
    core_.send(proto::FrameDigests{digests_from_, std::move(digests_)});
    digests_.clear();
}

// The frame's digests go first: a frame on show has its digest known.
void Runner::publish() {
    send_digests();
    FrameCallRecorder& calls = core_.calls();
    const auto list = calls.finish_frame(sim_.clock().frame(), sim_.clock().now());
    calls.start_frame();
    core_.send(proto::StateReport{sim_.frames_run(), sim_.clock().frame(), sim_.clock().elapsed(),
                                  sim_.clock().now(), frame_json(sim_).dump(),
                                  calls_json_text(*list), core_.trace_bytes(), control()});
    unpublished_ = false;
    last_publish_ms_ = steady_ms();
}

proto::WorkerControl Runner::control() const {
    return {paused_, speed_, steps_left_, break_json_};
}

//-----------------------------------------------------------------------------
// Messages
//-----------------------------------------------------------------------------

void Runner::handle(proto::ToWorker& message) {
    std::visit(Overload{
                   [&](proto::Input& m) { inbox_.push_back(std::move(m.in)); },
                   [&](proto::Control& m) { on_control(m); },
                   [&](proto::Breakpoints& m) {
                       ParsedBreakpoints parsed = parse_breakpoints(m.list.dump());
                       breakpoints_ =
                           parsed.list ? std::move(*parsed.list) : std::vector<Breakpoint>{};
                   },
                   [&](proto::Retire&) { end(false); },
                   [&](proto::Finish&) { end(true); },
                   [&](auto&) { core_.protocol_error("the running worker", message); },
               },
               message);
}

void Runner::on_control(const proto::Control& m) {
    int status = 200;
    std::string error;
    switch (m.action) {
    case proto::Action::Pause:
        paused_ = true;
        if (unpublished_) publish(); // the pause is told with the frame it stopped at
        break;
    case proto::Action::Resume:
        paused_ = false;
        break_json_.clear();
        break;
    case proto::Action::Step:
        if (!paused_) {
            status = 409;
            error = "frames are stepped while paused: pause first";
        } else if (steps_left_ + m.frames > MaxStepFrames) {
            status = 409;
            error = "at most " + std::to_string(MaxStepFrames) + " frames of steps wait (" +
                    std::to_string(steps_left_) + " do now)";
        } else {
            steps_left_ += m.frames;
            break_json_.clear();
        }
        break;
    case proto::Action::Speed: speed_ = m.factor; break;
    case proto::Action::Record:
        if (sim_.frames_run() >= until_) {
            status = 409; // the recording had ended: the input is live
            error = "the recording had ended";
            break;
        }
        core_.gen = m.gen;
        record(m.branch, m.build);
        break;
    }
    if (status == 200) ++epoch_;
    core_.send(proto::ControlDone{m.id, status, error, control(), sim_.frames_run()});
}

// Retired (the session stops listening to this worker) or finished (the plug-in
// unloaded, its detach traced): the trace is whole.
void Runner::end(bool finish) {
    send_digests();
    if (finish) sim_.finish();
    core_.flush_trace();
    if (finish)
        core_.send(proto::Finished{core_.trace_ok()});
    else
        core_.send(proto::Retired{core_.trace_ok()});
    std::_Exit(0);
}

} // namespace

void run_first(WorkerCore& core) {
    Runner(core).first();
}

void run_live(WorkerCore& core, const proto::GoLive& live) {
    Runner(core).live(live);
}

} // namespace serve
