// worker.cpp: the world's one owner: frames against the wall clock, reports to the
// session, checkpoints by fork, and the readers and workers forked from them.
#include "serve/worker.h"

#include "report/trace.h"
#include "scenario/writer.h"
#include "serve/breakpoints.h"
#include "serve/frame_calls.h"
#include "serve/requests.h"
#include "serve/viewer_json.h"
#include "serve/worker_events.h"
#include "serve/worker_wire.h"
#include "simulation.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <ostream>
#include <set>

#ifndef SYS_close_range
#include <sys/syscall.h>
#endif

namespace serve {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

WorkerBeat* make_worker_beat() {
    void* page = ::mmap(nullptr, sizeof(WorkerBeat), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return nullptr;
    return new (page) WorkerBeat;
}

std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

namespace {

// Behind the wall clock by more than this, the frames start over from now.
constexpr std::int64_t MaxLagUs = 250'000;
// Frames run as fast as possible are shown no more often than this.
constexpr std::int64_t FastPublishMs = 16;
// At full speed the session's messages are looked for this often.
constexpr std::int64_t PollMs = 1;

WorkerBeat* beat = nullptr;
volatile std::sig_atomic_t running_live = 0;
volatile std::sig_atomic_t reloading = 0;

// The running worker's crash is told to the session through the beat; the default
// action then ends the process as it would have.
extern "C" void on_crash(int signal) {
    if (running_live && beat) beat->signal.store(signal);
    if (reloading && beat) beat->reload_signal.store(signal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void set_up_signals() {
    // Ctrl-C reaches the whole process group: the session decides when workers end.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // Checkpoints and readers end by themselves; nobody waits for them.
    std::signal(SIGCHLD, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_crash;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &sa, nullptr);
}

// Everything the server process had open stays with it, but the trace.
void close_inherited(int keep) {
    const auto close_from = [](unsigned first, unsigned last) {
        if (first <= last) ::syscall(SYS_close_range, first, last, 0u);
    };
    if (keep < 3) return close_from(3, ~0u);
    close_from(3, static_cast<unsigned>(keep) - 1);
    close_from(static_cast<unsigned>(keep) + 1, ~0u);
}

class Worker {
  public:
    explicit Worker(const WorkerStart& start)
        : start_(start), out_(start.trace), writer_(out_),
          sim_(start.scenario, start.plugin, start.trace ? &writer_ : nullptr) {
        sim_.set_endless(true);
        sim_.set_stub_unknown(start.stub_unknown);
        paused_ = start.paused;
        sim_.set_applied_input_listener([this](std::uint32_t offset, const sim::TimedEvent& e,
                                               bool live) { applied(offset, e, live); });
    }

    [[noreturn]] void run_first();

  private:
    // Frames
    void loop();
    bool run_frame(bool publish_frame);
    void applied(std::uint32_t offset, const sim::TimedEvent& e, bool live);
    FrameFacts frame_facts();
    void publish();
    json control_json() const;
    // Messages
    void handle(const json& m);
    void on_control(const json& m);
    [[noreturn]] void end(const char* answer);
    void send(const json& m) {
        if (!wire::send(fd_, m)) std::_Exit(0); // the session is gone
    }
    // Checkpoints and what is forked from them
    void maybe_checkpoint();
    void checkpoint();
    void be_checkpoint();
    bool spawned(const json& m);
    bool reload(const json& m);
    void digests(const json& m);
    void replay(const json& inputs, std::uint64_t target, bool keep_calls);
    std::uint64_t queue_replayed(const json& inputs, std::size_t& next);
    void clear_frame();
    void take_over();

    WorkerStart start_;
    std::ostream out_;
    sim::JsonTraceWriter writer_;
    sim::Simulation sim_;
    FrameCallRecorder calls_;
    sim::TraceTee tee_;
    int fd_ = -1;
    std::uint64_t gen_ = 0;

    bool paused_ = false;
    int speed_ = 1;
    std::uint64_t steps_left_ = 0;
    std::uint64_t epoch_ = 0;
    std::string break_json_;
    std::deque<LiveInput> inbox_;
    std::vector<Breakpoint> breakpoints_;
    LogCursor cursor_;

    // The frame under way
    bool replaying_ = false;
    json inputs_ = json::array();
    std::string timeline_;
    std::string problem_;
    std::vector<std::string> events_;

    bool unpublished_ = false;
    std::int64_t last_publish_ms_ = 0;
    std::uint64_t checkpoint_frame_ = 0;
    std::int64_t checkpoint_ms_ = 0;
};

//-----------------------------------------------------------------------------
// Start
//-----------------------------------------------------------------------------

void Worker::run_first() {
    std::string error;
    // The plug-in's attach is traced; only the frames' calls are kept for the panel.
    const bool started = sim_.start(error) && !sim_.faulted();
    fd_ = wire::connect_to(start_.socket_path);
    if (fd_ < 0) std::_Exit(1);
    send({{"t", "hello"}, {"role", "runner"}, {"id", 0}, {"gen", 0}, {"pid", ::getpid()}});
    if (!started) {
        send({{"t", "start_failed"},
              {"error", sim_.faulted() ? sim_.fault() : error},
              {"fault", sim_.faulted()}});
        std::_Exit(0);
    }
    tee_.add(sim_.trace());
    tee_.add(&calls_);
    sim_.set_trace(&tee_);
    send({{"t", "started"}});
    checkpoint(); // frame 0: returns in the checkpoint only as a worker spawned from it
    if (!running_live) {
        running_live = 1;
        beat->runner_pid.store(::getpid());
        publish();
    }
    loop();
    std::_Exit(0);
}

//-----------------------------------------------------------------------------
// Frames
//-----------------------------------------------------------------------------

void Worker::loop() {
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
            out_.flush();
            resting = true;
            json m;
            if (wire::receive(fd_, m, -1) != wire::Got::Message) end(nullptr);
            handle(m);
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
            json m;
            const wire::Got got = wire::receive(fd_, m, timeout);
            if (got == wire::Got::Closed) end(nullptr);
            if (got == wire::Got::Message) {
                handle(m);
                last_poll = 0; // the rest of a burst is taken before the next frame
                continue;
            }
            if (timeout > 0) continue; // due now: looked at again from the top
        }
        // Steps that waited through a resume are counted down by the running frames.
        if (steps_left_ > 0) --steps_left_;
        const bool publish_frame = paced || steady_ms() - last_publish_ms_ >= FastPublishMs;
        run_frame(publish_frame);
        if (!start_.trace || start_.trace->good()) continue;
        send({{"t", "trace_failed"}});
    }
}

// Applied input becomes the frame's report: live events as applied (relative ones
// resolved), the timeline's as scenario statements at the time of the frame.
void Worker::applied(std::uint32_t offset, const sim::TimedEvent& e, bool live) {
    if (replaying_) return;
    if (live) {
        inputs_.push_back(event_json(e));
        if (e.kind != sim::TimedEvent::Key) events_.push_back(describe(e));
        return;
    }
    try {
        timeline_ += "at " + std::to_string(offset) + ' ' + sim::event_statement(e) + '\n';
    } catch (const std::invalid_argument& error) {
        if (problem_.empty())
            problem_ = "at " + std::to_string(offset) + " ms, " + std::string(error.what());
    }
}

bool Worker::run_frame(bool publish_frame) {
    if (sim_.over()) return false;
    // Input in the order it came; a tap quicker than a frame is released in the next,
    // since the script reads held keys once a frame.
    std::set<int> pressed;
    int consumed = 0;
    while (!inbox_.empty()) {
        const LiveInput& in = inbox_.front();
        if (in.kind == LiveInput::Key && !in.down && pressed.count(in.code)) break;
        if (in.kind == LiveInput::Key) {
            if (in.down) pressed.insert(in.code);
            sim::TimedEvent e;
            e.kind = sim::TimedEvent::Key;
            e.key = key_message(in);
            sim_.queue_event(e);
        } else {
            sim::TimedEvent e;
            sim::Relative relative = sim::Relative::None;
            e.number = in.number.value_or(0);
            e.name = in.name;
            switch (in.kind) {
            case LiveInput::Key: break;
            case LiveInput::Kill: e.kind = sim::TimedEvent::Kill; break;
            case LiveInput::Revive: e.kind = sim::TimedEvent::Revive; break;
            case LiveInput::Arrest: e.kind = sim::TimedEvent::Arrest; break;
            case LiveInput::Wanted:
                e.kind = sim::TimedEvent::Wanted;
                if (!in.number) relative = sim::Relative::RaiseWanted;
                break;
            case LiveInput::Turn: e.kind = sim::TimedEvent::Turn; break;
            case LiveInput::MoveAhead:
                e.kind = sim::TimedEvent::Move;
                relative = sim::Relative::MoveAhead;
                break;
            case LiveInput::EnterVehicle: e.kind = sim::TimedEvent::EnterVehicle; break;
            case LiveInput::LeaveVehicle: e.kind = sim::TimedEvent::LeaveVehicle; break;
            }
            sim_.queue_event(e, relative);
        }
        inbox_.pop_front();
        ++consumed;
    }

    calls_.start_frame();
    beat->frame.store(sim_.frames_run() + 1);
    beat->since_ms.store(steady_ms());
    const bool going = sim_.step();
    beat->since_ms.store(0);

    const FrameFacts facts = frame_facts();
    std::optional<BreakHit> hit;
    if (!breakpoints_.empty()) hit = find_hit(breakpoints_, calls_.current(), facts);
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
    if (consumed || !inputs_.empty() || !timeline_.empty() || !lines.empty() || facts.status ||
        hit || sim_.faulted() || !problem_.empty()) {
        json report = {{"t", "frame"},
                       {"frame", sim_.frames_run()},
                       {"offset", sim_.clock().elapsed()},
                       {"tick", sim_.clock().now()},
                       {"consumed", consumed},
                       {"inputs", std::move(inputs_)}};
        if (!timeline_.empty()) report["timeline"] = timeline_;
        if (!problem_.empty()) report["problem"] = problem_;
        if (facts.status) report["status"] = *facts.status;
        if (hit) report["break"] = breakpoints_[hit->index].given.dump();
        if (sim_.faulted()) report["fault"] = sim_.fault();
        json log = json::array();
        for (LogLine& line : lines) log.push_back(std::move(line.json));
        report["log"] = std::move(log);
        send(report);
    }
    inputs_ = json::array();
    timeline_.clear();
    problem_.clear();
    events_.clear();
    unpublished_ = true;
    // A break is told after its frame is published.
    if (publish_frame || hit || !going) publish();
    if (hit)
        send({{"t", "control"}, {"id", nullptr}, {"status", 200}, {"control", control_json()}});
    if (going) maybe_checkpoint();
    return going;
}

// What the frame just run did beyond its calls: the world's lists since the cursor.
FrameFacts Worker::frame_facts() {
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

void Worker::publish() {
    const auto list = calls_.finish_frame(sim_.clock().frame(), sim_.clock().now());
    calls_.start_frame();
    const std::int64_t trace_bytes =
        start_.trace ? static_cast<std::int64_t>(start_.trace->size()) : -1;
    send({{"t", "state"},
          {"frame", sim_.frames_run()},
          {"clock_frame", sim_.clock().frame()},
          {"offset", sim_.clock().elapsed()},
          {"tick", sim_.clock().now()},
          {"state", frame_json(sim_).dump()},
          {"calls", calls_json_text(*list)},
          {"trace_bytes", trace_bytes},
          {"control", control_json()}});
    unpublished_ = false;
    last_publish_ms_ = steady_ms();
}

json Worker::control_json() const {
    json c = {{"paused", paused_}, {"speed", speed_}, {"stepping", steps_left_}};
    if (!break_json_.empty()) c["break"] = json::parse(break_json_);
    return c;
}

//-----------------------------------------------------------------------------
// Messages
//-----------------------------------------------------------------------------

void Worker::handle(const json& m) {
    const std::string type = m.value("t", "");
    if (type == "input") {
        inbox_.push_back(input_from_json(m["in"]));
    } else if (type == "control") {
        on_control(m);
    } else if (type == "breakpoints") {
        ParsedBreakpoints parsed = parse_breakpoints(m["list"].dump());
        breakpoints_ = parsed.list ? std::move(*parsed.list) : std::vector<Breakpoint>{};
    } else if (type == "retire") {
        end("retired");
    } else if (type == "finish") {
        sim_.finish();
        end("finished");
    }
}

void Worker::on_control(const json& m) {
    const std::string action = m.value("action", "");
    int status = 200;
    std::string error;
    if (action == "pause") {
        paused_ = true;
        if (unpublished_) publish(); // the pause is told with the frame it stopped at
    } else if (action == "resume") {
        paused_ = false;
        break_json_.clear();
    } else if (action == "step") {
        const auto frames = m.value("frames", std::uint64_t{0});
        if (!paused_) {
            status = 409;
            error = "frames are stepped while paused: pause first";
        } else if (steps_left_ + frames > MaxStepFrames) {
            status = 409;
            error = "at most " + std::to_string(MaxStepFrames) + " frames of steps wait (" +
                    std::to_string(steps_left_) + " do now)";
        } else {
            steps_left_ += frames;
            break_json_.clear();
        }
    } else if (action == "speed") {
        speed_ = m.value("factor", 1);
    }
    if (status == 200) ++epoch_;
    send({{"t", "control"},
          {"id", m["id"]},
          {"status", status},
          {"error", error},
          {"control", control_json()}});
}

// Retired or finished: the trace is whole, the answer says what waited unapplied.
void Worker::end(const char* answer) {
    out_.flush();
    if (answer) {
        json inbox = json::array();
        for (const LiveInput& in : inbox_) inbox.push_back(input_json(in));
        wire::send(fd_, {{"t", answer},
                         {"inbox", std::move(inbox)},
                         {"trace_ok", !start_.trace || start_.trace->good()}});
    }
    std::_Exit(0);
}

//-----------------------------------------------------------------------------
// Checkpoints
//-----------------------------------------------------------------------------

void Worker::maybe_checkpoint() {
    // Some thousands of frames apart, a replay from the nearest is some tens of
    // milliseconds at most; a time apart too, so that forks do not slow the frames.
    if (sim_.frames_run() < checkpoint_frame_ + start_.checkpoint_frames) return;
    if (steady_ms() - checkpoint_ms_ < start_.checkpoint_ms) return;
    checkpoint();
}

// A paused copy of this worker at the frame just run. The copy returns from here
// only as a worker spawned from it to take over the frames.
void Worker::checkpoint() {
    checkpoint_frame_ = sim_.frames_run();
    checkpoint_ms_ = steady_ms();
    out_.flush(); // no buffered trace is copied
    const pid_t pid = ::fork();
    if (pid != 0) return; // the worker goes on (or takes no checkpoint this time)
    running_live = 0;
    ::close(fd_);
    fd_ = -1;
    be_checkpoint();
}

void Worker::be_checkpoint() {
    const int fd = wire::connect_to(start_.socket_path);
    if (fd < 0) std::_Exit(0);
    if (!wire::send(fd, {{"t", "hello"},
                         {"role", "checkpoint"},
                         {"gen", gen_},
                         {"frame", sim_.frames_run()},
                         {"pid", ::getpid()}}))
        std::_Exit(0);
    for (;;) {
        json m;
        if (wire::receive(fd, m, -1) != wire::Got::Message) std::_Exit(0);
        if (m.value("t", "") != "spawn") continue;
        const pid_t pid = ::fork();
        if (pid < 0) {
            wire::send(fd,
                       {{"t", "spawn_failed"}, {"id", m["id"]}, {"error", std::strerror(errno)}});
            continue;
        }
        if (pid > 0) continue;
        ::close(fd);
        if (spawned(m)) return;
        std::_Exit(0);
    }
}

// In the process forked for a request: run on to the frame asked for, then answer it
// (a reader) or take over the frames (a worker). True for the latter.
bool Worker::spawned(const json& m) {
    fd_ = wire::connect_to(start_.socket_path);
    if (fd_ < 0) std::_Exit(0);
    const std::string role = m.value("role", "");
    const json id = m["id"];
    send({{"t", "hello"}, {"role", role}, {"id", id}, {"pid", ::getpid()}});
    if (role == "reload") return reload(m);
    if (role == "digests") digests(m);
    const auto target = m.value("target", std::uint64_t{0});
    replay(m["inputs"], target, m.value("calls", true));
    if (sim_.frames_run() != target) {
        send({{"t", "past"}, {"id", id}, {"error", "the frame could not be run again"}});
        std::_Exit(0);
    }
    if (role == "reader") {
        const auto list = calls_.finish_frame(sim_.clock().frame(), sim_.clock().now());
        send({{"t", "past"},
              {"id", id},
              {"frame", target},
              {"state", frame_json(sim_).dump()},
              {"calls", calls_json_text(*list)}});
        std::_Exit(0);
    }
    send({{"t", "ready"}, {"id", id}, {"frame", target}});
    take_over();
    return true;
}

// The next frame's input as first applied ([[frame, event], ...] from next on), queued;
// the frame's number.
std::uint64_t Worker::queue_replayed(const json& inputs, std::size_t& next) {
    const std::uint64_t frame = sim_.frames_run() + 1;
    for (; next < inputs.size() && inputs[next][0].get<std::uint64_t>() == frame; ++next)
        sim_.queue_event(event_from_json(inputs[next][1]));
    return frame;
}

// From the checkpoint's frame on, each frame's input as first applied; no trace but
// the calls of the last frame when they are wanted.
void Worker::replay(const json& inputs, std::uint64_t target, bool keep_calls) {
    replaying_ = true;
    calls_.start_frame();
    std::size_t next = 0;
    while (sim_.frames_run() < target && !sim_.over()) {
        const std::uint64_t frame = queue_replayed(inputs, next);
        const bool last = frame == target && keep_calls;
        sim_.set_trace(last ? &calls_ : nullptr);
        calls_.start_frame();
        sim_.step();
    }
    sim_.set_trace(nullptr);
    replaying_ = false;
    clear_frame();
}

void Worker::clear_frame() {
    inputs_ = json::array();
    timeline_.clear();
    problem_.clear();
    events_.clear();
}

// Each frame's digest from the checkpoint on, for a new build to be compared with.
void Worker::digests(const json& m) {
    replaying_ = true;
    const json& inputs = m["inputs"];
    const auto target = m.value("target", std::uint64_t{0});
    json list = json::array();
    std::size_t next = 0;
    sim_.set_trace(&calls_);
    while (sim_.frames_run() < target && !sim_.over()) {
        queue_replayed(inputs, next);
        calls_.start_frame();
        sim_.step();
        list.push_back(calls_digest(calls_.current()));
    }
    send({{"t", "digests"}, {"id", m["id"]}, {"list", std::move(list)}});
    std::_Exit(0);
}

// Another build in this process: the old one unloaded, the new one loaded in a fresh
// world, the session's input run again from the start, each frame's calls compared
// with the old build's digest, checkpoints taken as it goes. True once it has taken
// over the frames.
bool Worker::reload(const json& m) {
    const json id = m["id"];
    const auto target = m.value("target", std::uint64_t{0});
    const json& inputs = m["inputs"];
    const json& old = m["digests"];
    replaying_ = true;
    gen_ = m.value("gen", std::uint64_t{0});
    sim_.set_trace(nullptr);
    sim_.set_plugin(m.value("build", std::string()));
    reloading = 1;
    beat->reload_signal.store(0);
    beat->reload_frame.store(0);
    beat->reload_since_ms.store(steady_ms());
    std::string error;
    const bool loaded = sim_.rewind(error) && !sim_.faulted();
    beat->reload_since_ms.store(0);
    if (!loaded) {
        send({{"t", "past"}, {"id", id}, {"error", sim_.faulted() ? sim_.fault() : error}});
        std::_Exit(0);
    }
    checkpoint_frame_ = 0;
    checkpoint_ms_ = 0;
    checkpoint();
    if (running_live) return true; // a worker spawned from that checkpoint
    std::optional<std::uint64_t> first;
    std::string first_calls;
    std::size_t next = 0;
    sim_.set_trace(&calls_);
    while (sim_.frames_run() < target && !sim_.over()) {
        const std::uint64_t frame = queue_replayed(inputs, next);
        calls_.start_frame();
        beat->reload_frame.store(frame);
        beat->reload_since_ms.store(steady_ms());
        sim_.step();
        beat->reload_since_ms.store(0);
        if (!first) {
            const std::uint64_t digest = calls_digest(calls_.current());
            if (frame > old.size() || old[frame - 1].get<std::uint64_t>() != digest) {
                first = frame;
                first_calls = calls_json_text(calls_.current());
            }
        }
        if (sim_.over()) break;
        sim_.set_trace(nullptr);
        maybe_checkpoint();
        if (running_live) return true;
        sim_.set_trace(&calls_);
    }
    sim_.set_trace(nullptr);
    reloading = 0;
    replaying_ = false;
    clear_frame();
    if (sim_.frames_run() != target || sim_.faulted()) {
        send({{"t", "past"},
              {"id", id},
              {"error", "the new build broke the host's contract at frame " +
                            std::to_string(sim_.frames_run()) + ": " + sim_.fault()}});
        std::_Exit(0);
    }
    json ready = {{"t", "ready"}, {"id", id}, {"frame", target}, {"first", nullptr}};
    if (first) {
        ready["first"] = *first;
        ready["calls"] = first_calls;
    }
    send(ready);
    take_over();
    return true;
}

// The spawned worker, ready at its frame, waits to be told to go live, then becomes
// the one running the frames from where it stands (the session closing ends it).
void Worker::take_over() {
    json live;
    do {
        if (wire::receive(fd_, live, -1) != wire::Got::Message) std::_Exit(0);
    } while (live.value("t", "") != "live");
    gen_ = live.value("gen", std::uint64_t{0});
    const json& control = live["control"];
    paused_ = control.value("paused", true);
    speed_ = control.value("speed", 1);
    steps_left_ = 0;
    break_json_.clear();
    ++epoch_;
    ParsedBreakpoints parsed = parse_breakpoints(live["breakpoints"].dump());
    breakpoints_ = parsed.list ? std::move(*parsed.list) : std::vector<Breakpoint>{};
    inbox_.clear();
    for (const json& in : live["inbox"]) inbox_.push_back(input_from_json(in));
    // The log has shown all that the world wrote up to here.
    const sim::World& world = sim_.world();
    cursor_ = {world.log.size(), world.sounds.size(), world.text_runs.size()};
    sim_.set_trace(&tee_);
    checkpoint_frame_ = sim_.frames_run();
    checkpoint_ms_ = steady_ms();
    running_live = 1;
    beat->since_ms.store(0);
    beat->frame.store(sim_.frames_run());
    beat->runner_pid.store(::getpid());
    publish();
    send({{"t", "control"}, {"id", live["id"]}, {"status", 200}, {"control", control_json()}});
}

} // namespace

//-----------------------------------------------------------------------------
// The first worker
//-----------------------------------------------------------------------------

void worker_main(const WorkerStart& start) {
    set_up_signals();
    close_inherited(start.trace ? start.trace->fd() : -1);
    beat = start.beat;
    // Made here and never destroyed: every process forked from it ends with _Exit.
    auto* worker = new Worker(start);
    worker->run_first();
}

} // namespace serve
