// simulation.h: one run of the plug-in in the simulated game. Ties the virtual
// clock, the world, the host and a scenario's timeline together, frame by frame.
//
//   Simulation sim(scenario, plugin_path, trace);
//   if (!sim.start(error)) ...       load the plug-in (attach runs)
//   while (sim.step()) ...           one frame per step, until the end or a fault
//   sim.finish();                    detach and unload (also done by the destructor)
//
// Every key message and world event applied, from the timeline or live, is told to
// the applied-input listener with the offset of its frame, so a live session can be
// written back as a scenario.
#pragma once

#include "host/clock.h"
#include "host/host.h"
#include "scenario/scenario.h"
#include "world/world.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace sim {

// offset: milliseconds from the start of the run to the frame that applies it; live:
// queued input rather than the scenario's timeline.
using AppliedInputListener =
    std::function<void(std::uint32_t offset, const TimedEvent&, bool live)>;

// Live input whose value depends on the world: resolved as it applies, after the input
// queued before it in the same frame, so three raises make three levels.
enum class Relative {
    None,
    RaiseWanted, // a Wanted event one level above the player's (at most 5)
    MoveAhead,   // a Move event of `number` along the player's heading
};

class Simulation {
  public:
    Simulation(const Scenario& scenario, std::string plugin_path, TraceSink* trace = nullptr);
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    bool start(std::string& error);
    // Runs the next frame; false when the run is over (past its end, or a fault).
    bool step();
    // Runs frames until the run is over.
    void run();
    // Unloads the plug-in: its detach runs and the host checks it unregistered.
    void finish();

    // Live input: delivered or applied at the start of the next frame.
    void queue_key(const KeyMessage& msg);
    void queue_event(const TimedEvent& event, Relative relative = Relative::None);
    // Let the run go on past the scenario's end (the live viewer).
    void set_endless(bool endless) { endless_ = endless; }
    // Another sink for what the host sees (null for none); the host's too.
    void set_trace(TraceSink* trace);
    TraceSink* trace() const { return trace_; }
    void set_applied_input_listener(AppliedInputListener listener) {
        applied_ = std::move(listener);
    }

    bool faulted() const { return host_->faulted(); }
    const std::string& fault() const { return host_->fault(); }
    bool over() const { return over_; }

    World& world() { return world_; }
    Host& host() { return *host_; }
    VirtualClock& clock() { return clock_; }
    const Scenario& scenario() const { return scenario_; }
    std::uint64_t frames_run() const { return frames_run_; }

    // Back to before the first frame: the plug-in is unloaded, the world and the clock
    // start afresh from the scenario and the plug-in is loaded again; queued input is
    // dropped. The trace sink is kept. False, with a message, if the load fails.
    bool rewind(std::string& error);
    // The plug-in the next rewind loads (another build of it).
    void set_plugin(std::string path) { plugin_path_ = std::move(path); }

  private:
    struct Queued {
        TimedEvent event;
        Relative relative = Relative::None;
    };
    void apply(const TimedEvent& event, bool live);
    TimedEvent resolve(const Queued& queued);

    Scenario scenario_;
    std::string plugin_path_;
    TraceSink* trace_;
    VirtualClock clock_;
    World world_;
    std::optional<Host> host_; // made afresh by rewind
    std::size_t next_event_ = 0;
    std::size_t next_stall_ = 0;
    std::deque<Queued> live_;
    AppliedInputListener applied_;
    std::uint64_t frames_run_ = 0;
    bool started_ = false;
    bool finished_ = false;
    bool over_ = false;
    bool endless_ = false;
};

} // namespace sim
