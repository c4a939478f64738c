// live_session.h: the one live world that every tab of the viewer shares.
//
// The simulation thread calls run_frame(); the server's threads submit input and
// control requests and read what was published (the latest frame as JSON text with
// its native calls, the log, the session so far as a scenario). The world is touched
// by one thread at a time: a frame, or a trip to a past frame (going back, seeking,
// reading one), holds the simulation's lock. A past frame is the replay of the
// session's input from the start (history.h).
//
//   session.submit(input)                    any thread: applied at the next frame (false:
//                                            MaxInputs already wait)
//   session.control(request)                 any thread: pause, resume, step, speed,
//                                            back, seek
//   session.state_text(with_calls)           any thread: the latest frame's JSON
//   session.state_text_at(frame, calls, out) any thread: a past frame's, without moving
//   session.timeline_text()                  any thread: the frames and their marks
//   session.set_breakpoints(list)            any thread: what pauses the session
//   session.wait_frame(seen, timeout)        any thread: the number of a newer state
//   session.log_since(next, lines)           any thread: log lines from index next
//   session.scenario_text(text)              any thread: the session as a scenario file
//   session.set_publish_listener(f)          before serving: f() after every new state
//   session.set_trace_size(f)                before running: f() gives the trace's size
//   session.next(timeout)                    simulation thread: what to do next
//   session.run_frame(publish)               simulation thread: input, one frame, publish
#pragma once

#include "report/trace.h"
#include "serve/breakpoints.h"
#include "serve/frame_calls.h"
#include "serve/history.h"
#include "serve/requests.h"
#include "serve/viewer_json.h"
#include "simulation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace serve {

// Lines kept for tabs that open later; older ones are dropped.
inline constexpr std::size_t LogKeep = 5000;
// Inputs waiting for a frame at most: beyond, a request is refused (a flood while
// paused would otherwise take minutes of frames to drain after the resume).
inline constexpr std::size_t MaxInputs = 1024;
// Frames of steps waiting at most: one step's worth.
inline constexpr std::uint64_t MaxStepsWaiting = 600;

struct ControlState {
    bool paused = false;
    int speed = 1;                // 1, 4, or 0: as fast as the machine allows
    std::uint64_t steps_left = 0; // frames still to run for steps while paused
    std::uint64_t epoch = 0;      // counts the changes, so the pacing can start afresh
    std::string break_hit;        // JSON of the breakpoint that paused the session, if any
};

// A control request's outcome: 200, or 400 / 409 with why.
struct ControlAnswer {
    int status = 200;
    std::string error;
};

// What the simulation thread is to do next.
struct NextFrame {
    enum Go { Wait, Step, Run };
    Go go = Wait;
    int speed = 1;
    std::uint64_t epoch = 0;
};

class LiveSession {
  public:
    // sim must be started; the session publishes its first state at once.
    explicit LiveSession(sim::Simulation& sim, bool paused = false);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Any thread
    // False, taking nothing, when MaxInputs inputs already wait.
    bool submit(const LiveInput& input);
    // Back and seek answer once the frame is on show.
    ControlAnswer control(const ControlRequest& request);
    ControlState control_state() const;
    // The latest frame as JSON text, with "control" and, if asked, its "calls"; its
    // version (the frame number, which every change raises) goes to *version.
    std::string state_text(bool with_calls, std::uint64_t* version = nullptr) const;
    // Frame 0..newest as first seen, the session staying where it is; else the status
    // (400, 409) with why in out.
    int state_text_at(std::uint64_t frame, bool with_calls, std::string& out);
    // {"frame": on show, "newest": N, "marks": [{"frame", "kind", "text"}]}
    std::string timeline_text() const;
    void set_breakpoints(std::vector<Breakpoint> list);
    std::string breakpoints_text() const;
    std::size_t history_bytes() const;
    // Milliseconds from the start of the run to the next frame, for the pacing.
    std::uint32_t next_offset() const;
    std::uint64_t frame_number() const;
    // Returns once a state numbered above seen is published (a frame or a control
    // change), or at the timeout or stop; the result is the latest state number.
    std::uint64_t wait_frame(std::uint64_t seen, std::chrono::milliseconds timeout) const;
    // Appends lines from index next on (older ones may be gone) and moves next on.
    void log_since(std::uint64_t& next, std::vector<std::string>& lines) const;
    // The session so far as a scenario file: the settings it started from, every key
    // message and world event at the time of the frame that applied it, and "end" at
    // the latest frame. False, with the reason in text, when there is none.
    bool scenario_text(std::string& text) const;
    const std::set<std::string>& vehicle_models() const { return vehicle_models_; }
    void stop();
    bool stopping() const;
    // Called (on the thread that made it) after every new state: a frame published
    // or a control change. Set before any other thread uses the session.
    void set_publish_listener(std::function<void()> listener) { on_publish_ = std::move(listener); }
    // Read on the simulation thread when a frame is published; the state then
    // carries "trace_bytes". Set before frames run.
    void set_trace_size(std::function<std::uint64_t()> size) { trace_size_ = std::move(size); }
    // Paused, with no step to run and the last frame run published: nothing changes
    // until a request does.
    bool resting() const;
    // The run stopped on a fault: input is no longer taken.
    bool over() const { return over_.load(); }

    // Simulation thread. next() waits while paused, at most timeout.
    NextFrame next(std::chrono::milliseconds timeout);
    // Applies the submitted input, runs one frame and publishes it (unless publish is
    // false: a frame among many run as fast as possible). False once the run is over
    // (a fault); the last state stays published.
    bool run_frame(bool publish = true);
    // Publishes the last frame run if it was not.
    void publish_pending();

  private:
    // One published frame: its state, and its calls, made into JSON when first asked.
    struct Published {
        std::string state;
        std::shared_ptr<const FrameCallList> calls;
        mutable std::once_flag calls_made;
        mutable std::string calls_text;
        const std::string& calls_json() const;
    };

    struct Queued {
        sim::TimedEvent event;
        sim::Relative relative = sim::Relative::None;
    };
    static Queued to_event(const LiveInput& input);
    void record_input(std::uint32_t offset, const sim::TimedEvent& event, bool live);
    // With sim_mutex_ held
    void publish();
    ControlAnswer travel(const ControlRequest& request);
    bool replay_to(std::uint64_t frame, bool keep_calls);
    void frame_ran();
    FrameFacts frame_facts() const;

    mutable std::mutex sim_mutex_; // taken before mutex_ when both are
    sim::Simulation& sim_;
    std::set<std::string> vehicle_models_; // fixed at construction: read without a lock
    std::string scenario_head_;            // fixed at construction: settings and name
    LogCursor cursor_;                     // sim_mutex_
    FrameCallRecorder calls_;              // sim_mutex_
    sim::TraceTee trace_;                  // the sink given, then the recorder
    sim::TraceSink* outer_trace_ = nullptr;
    std::function<void()> on_publish_;
    std::function<std::uint64_t()> trace_size_;
    std::string inputs_pending_;              // simulation thread: statements of the running frame
    std::atomic<bool> unpublished_ = false;   // written under sim_mutex_; read by next() too
    std::vector<std::string> events_applied_; // simulation thread: live events of the frame
    std::shared_ptr<const std::vector<Breakpoint>> breakpoints_; // mutex_

    mutable std::mutex mutex_;
    mutable std::condition_variable published_;
    std::condition_variable control_changed_;
    std::vector<LiveInput> inbox_;
    std::shared_ptr<const Published> frame_;
    std::uint64_t frame_number_ = 0;
    std::uint64_t shown_frame_ = 0; // the published frame's number
    std::int64_t trace_bytes_ = -1; // -1: no trace
    ControlState control_;
    std::deque<std::string> log_;
    std::uint64_t log_base_ = 0; // index of log_.front()
    std::string inputs_;         // "at MS statement" lines of the frames run
    InputHistory history_;
    std::string scenario_problem_;
    std::uint64_t frames_run_ = 0;
    std::uint64_t last_frame_ = 0;
    std::uint32_t last_offset_ = 0, last_tick_ = 0;
    bool stopping_ = false;
    bool resting_ = false;
    std::atomic<bool> over_ = false;
};

} // namespace serve
