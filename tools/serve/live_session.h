// live_session.h: the one live session that every tab of the viewer shares.
//
// The world lives in worker processes (worker.h). The session is their other end: it
// starts the first worker, passes input and control on, keeps what the workers report
// (the latest frame, the log, the history) and has past frames run again from a
// checkpoint. One thread of its own does all of that and never runs a frame; the
// server's threads read what it published, and ask, answered later, for what needs
// a worker. A worker that crashes or hangs ends, not the session.
//
//   LiveSession session(options);
//   session.start(error)                   forks the first worker; it loads the plug-in
//   session.submit(input, done)            applied at the next frame (or refused, with why);
//                                          in playback it starts a new branch, said in the body
//   session.control(request, done)         pause, resume, step, speed, back, seek, reload
//   session.state_text(with_calls)         the latest frame's JSON
//   session.state_at(frame, calls, done)   a past frame's, the session staying where it is
//   session.timeline(query, done)          the frames and their marks after a frame
//   session.scenario(branch, done)         a branch as a scenario file (the current one: none)
//   session.branches(done)                 the branches kept (JSON)
//   session.set_breakpoints(list)          what pauses the session by itself
//   session.wait_frame(seen, timeout)      the number of a newer state
//   session.log_since(next, lines, fresh)  log lines from index next; fresh: another
//                                          branch's log replaced the lines sent before
//   session.set_publish_listener(f)        before serving: f() after every new state
//   session.phase()                        starting, running, paused, trip, ... (session_state.h)
//   session.stop()                         unloads the plug-in and ends the workers
//
// Every call may come from any thread but the session's own; `done` is called on the
// session's thread. The forms without `done` wait for the answer (tests and tools).
#pragma once

#include "serve/breakpoints.h"
#include "serve/history.h"
#include "serve/requests.h"
#include "serve/session_state.h"
#include "serve/worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace serve {

// Lines kept for tabs that open later; older ones are dropped.
inline constexpr std::size_t LogKeep = 5000;
// Inputs waiting for a frame at most: beyond, a request is refused (a flood while
// paused would otherwise take minutes of frames to drain after the resume).
inline constexpr std::size_t MaxInputs = 1024;
// Frames of steps waiting at most: one step's worth.
inline constexpr std::uint64_t MaxStepsWaiting = 600;
// Past frames being run at once at most; more wait for one of them (503).
inline constexpr int MaxReaders = 4;
// Checkpoints kept at most: the oldest (frame 0) always, the others thinned so that
// the gaps stay even, and the newest dense.
inline constexpr std::size_t MaxCheckpoints = 64;

struct SessionOptions {
    sim::Scenario scenario;
    std::string plugin;
    std::string trace; // a file for the call trace, or empty
    bool paused = false;
    bool stub_unknown = false;
    // A checkpoint every this many frames (0: the default, some tens of milliseconds
    // of replay), and no sooner than this many ms after the last (-1: the default).
    std::uint64_t checkpoint_frames = 0;
    std::int64_t checkpoint_ms = -1;
    // Load the plug-in file again whenever it changes (once it has stopped changing).
    bool watch = false;
};

struct ControlState {
    bool paused = false;
    int speed = 1;                // 1, 4, or 0: as fast as the machine allows
    std::uint64_t steps_left = 0; // frames still to run for steps while paused
    std::string break_hit;        // JSON of the breakpoint that paused the session, if any
};

// A request's outcome: 200 with its body (a state, a scenario, ...), or 400 / 409 / 503
// with why.
struct ControlAnswer {
    ControlAnswer(int code = 200, std::string text = {}, std::string why = {},
                  std::optional<std::uint64_t> at = {})
        : status(code), body(std::move(text)), error(std::move(why)), frame(at) {}
    int status;
    std::string body;
    std::string error;
    // The frames run where the worker answered a control (for a step, where it started).
    std::optional<std::uint64_t> frame;
};

class LiveSession {
  public:
    explicit LiveSession(SessionOptions options);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Forks the first worker, which loads the plug-in; call before any other thread
    // starts. False with why, and *fault set when the plug-in broke the host's
    // contract as it was loaded.
    bool start(std::string& error, bool* fault = nullptr);

    using Done = std::function<void(ControlAnswer)>;
    // Applied at the next frame, or held for the worker that takes over (a trip, a
    // reload); refused with why (409 / 503 / 429) as the session's state says. In
    // playback the answer's body is the new branch: {"branch", "kept", "from_frame",
    // "message"}; otherwise it is empty.
    void submit(const LiveInput& input, Done done);
    ControlAnswer submit(const LiveInput& input);
    void control(const ControlRequest& request, Done done);
    ControlAnswer control(const ControlRequest& request);
    ControlState control_state() const;
    // The latest frame as JSON text, with "control", "trace_bytes" (with a trace) and,
    // if asked, its "calls"; its version (every change raises it) goes to *version.
    std::string state_text(bool with_calls, std::uint64_t* version = nullptr) const;
    // Frame 0..newest as first seen: the answer's body holds the JSON.
    void state_at(std::uint64_t frame, bool with_calls, Done done);
    ControlAnswer state_at(std::uint64_t frame, bool with_calls);
    // {"frame": on show, "newest", "epoch", "marks": [{"frame", "kind", "text"}]}, the
    // marks after query.since (all of them for none), merged per span beyond
    // query.buckets (InputHistory::marks_text).
    void timeline(TimelineQuery query, Done done);
    std::string timeline_text(TimelineQuery query = {});
    // A branch's recording as a scenario file, up to its newest frame (the body); the
    // current branch for none; 404 for a branch not kept, 409 when no frame ran.
    void scenario(std::optional<std::uint64_t> branch, Done done);
    ControlAnswer scenario(std::optional<std::uint64_t> branch = std::nullopt);
    // [{"id", "from_frame", "to_frame", "inputs", "current", "build"}], oldest first.
    void branches(Done done);
    std::string branches_text();

    void set_breakpoints(std::vector<Breakpoint> list);
    std::string breakpoints_text() const;
    // The input, marks and logs kept: the current branch's and every other branch's.
    std::size_t history_bytes();
    std::uint64_t frame_number() const;
    // Returns once a state numbered above seen is published, or at the timeout or stop.
    std::uint64_t wait_frame(std::uint64_t seen, std::chrono::milliseconds timeout) const;
    void log_since(std::uint64_t& next, std::vector<std::string>& lines,
                   bool* fresh = nullptr) const;
    const std::set<std::string>& vehicle_models() const { return vehicle_models_; }
    void set_publish_listener(std::function<void()> listener);
    // The run stopped on a fault (a broken contract, a crash, a hang): input waits
    // until a trip to an earlier frame.
    bool over() const;
    std::string fault() const;
    // The trace could not be written: the session should stop.
    bool trace_failed() const { return trace_failed_.load(); }
    // Why the trace could not be written, in the system's words.
    std::string trace_error() const;
    // Frames run by the worker running the frames now.
    std::uint64_t frames_run() const;
    // The process running the frames now (0 before the first): for tools and tests.
    std::int64_t worker_pid() const;
    // Unloads the plug-in (its detach is traced), ends every worker, joins the thread.
    void stop();
    // The checkpoints the session holds now.
    std::size_t checkpoints();
    // The session's state (session_state.h), as last published.
    Phase phase() const;
    // Descriptors the session holds now for its workers' connections: any thread.
    std::size_t descriptors_held() const { return descriptors_held_.load(); }

    struct Hub; // the session's thread and what it owns

  private:
    SessionOptions options_;
    std::set<std::string> vehicle_models_;
    std::unique_ptr<Hub> hub_;
    std::atomic<bool> trace_failed_{false};
    std::atomic<std::size_t> descriptors_held_{0};
};

} // namespace serve
