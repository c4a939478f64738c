// live_session.h: the one live world that every tab of the viewer shares.
//
// The simulation thread owns the Simulation and calls run_frame(); the server's
// threads only submit input and read what was published (the latest frame as
// JSON text, and the log), so the world itself is touched by one thread.
//
//   session.submit(input)                    any thread: applied at the next frame
//   session.frame()                          any thread: the latest frame's JSON
//   session.wait_frame(seen, timeout)        any thread: the number of a newer frame
//   session.log_since(next, lines)           any thread: log lines from index next
//   session.run_frame()                      simulation thread: input, one frame, publish
#pragma once

#include "serve/requests.h"
#include "serve/viewer_json.h"
#include "simulation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace serve {

// Lines kept for tabs that open later; older ones are dropped.
inline constexpr std::size_t LogKeep = 5000;

class LiveSession {
  public:
    // sim must be started; the session publishes its first state at once.
    explicit LiveSession(sim::Simulation& sim);

    // Any thread
    void submit(const LiveInput& input);
    std::shared_ptr<const std::string> frame() const;
    std::uint64_t frame_number() const;
    // Returns once a frame numbered above seen is published, or at the timeout or
    // stop; the result is the latest frame number.
    std::uint64_t wait_frame(std::uint64_t seen, std::chrono::milliseconds timeout) const;
    // Appends lines from index next on (older ones may be gone) and moves next on.
    void log_since(std::uint64_t& next, std::vector<std::string>& lines) const;
    const std::set<std::string>& vehicle_models() const { return vehicle_models_; }
    void stop();
    bool stopping() const;
    // The run stopped on a fault: input is no longer taken.
    bool over() const { return over_.load(); }

    // Simulation thread: applies the submitted input, runs one frame and publishes
    // it. False once the run is over (a fault); the last state stays published.
    bool run_frame();

  private:
    sim::TimedEvent to_event(const LiveInput& input);
    void publish();

    sim::Simulation& sim_;
    std::set<std::string> vehicle_models_; // fixed at construction: read without a lock
    LogCursor cursor_;                     // simulation thread only

    mutable std::mutex mutex_;
    mutable std::condition_variable published_;
    std::vector<LiveInput> inbox_;
    std::shared_ptr<const std::string> frame_;
    std::uint64_t frame_number_ = 0;
    std::deque<std::string> log_;
    std::uint64_t log_base_ = 0; // index of log_.front()
    bool stopping_ = false;
    std::atomic<bool> over_ = false;
};

} // namespace serve
