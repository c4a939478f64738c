// simulation.cpp: the frame loop of one run.
#include "simulation.h"

#include "frame_beat.h"
#include "report/format.h"
#include "report/summary.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

Simulation::Simulation(const Scenario& scenario, std::string plugin_path, TraceSink* trace)
    : scenario_(scenario), plugin_path_(std::move(plugin_path)), trace_(trace) {
    // Only the host is built here; the plugin is loaded later, by start().
    host_.emplace(world_, clock_);
    host_->set_trace(trace_);
}

Simulation::~Simulation() {
    // Unloads the plugin if the run was started and not yet finished; after an explicit finish()
    // this does nothing.
    finish();
}

void Simulation::set_stub_unknown(bool stub) {
    // Remembered here as well as passed on, because rewind() builds a new host and has to give it
    // the same setting.
    stub_unknown_ = stub;
    host_->set_stub_unknown(stub);
}

void Simulation::set_trace(TraceSink* trace) {
    trace_ = trace;
    host_->set_trace(trace);
}

// Ends the current run and starts the same scenario again from a new world, clock and host.
// finish() has to come first, while the old host still exists to unload the plugin. The trace and
// the stub setting carry over; live input still waiting is dropped.
bool Simulation::rewind(std::string& error) {
    finish();
    host_.reset(); // the old host goes before the new one becomes the current one
    world_ = World();
    clock_ = VirtualClock();
    host_.emplace(world_, clock_);
    host_->set_trace(trace_);
    host_->set_stub_unknown(stub_unknown_);
    next_event_ = next_stall_ = 0;
    live_.clear();
    frames_run_ = 0;
    // finish() may have left finished_ and over_ set. Were they kept, step() would refuse to run
    // and the next finish() would skip the unload.
    started_ = finished_ = over_ = false;
    return start(error);
}

bool Simulation::start(std::string& error) {
    // The clock is configured first because the world is started with its current tick.
    clock_.configure(scenario_.start_tick, scenario_.fps, scenario_.frame_ms);
    // Model settings are in place before the plugin loads. Names the world doesn't know are passed
    // over.
    for (const std::string& name : scenario_.missing_models)
        if (ModelInfo* m = world_.model_info_by_name(name)) m->in_data = false;
    for (const std::string& name : scenario_.never_loads)
        if (ModelInfo* m = world_.model_info_by_name(name)) m->never_loads = true;
    for (const auto& [name, frames] : scenario_.model_load_frames)
        if (ModelInfo* m = world_.model_info_by_name(name)) m->load_frames = frames;
    world_.start(scenario_.world, clock_.now());
    bool loaded;
    {
        const BeatScope beat(BeatPhase::Loading, 0);
        loaded = host_->load(plugin_path_, error);
    }
    if (!loaded) {
        // started_ stays false after a failed load, so step() does nothing and finish() has
        // nothing to unload.
        over_ = true;
        return false;
    }
    // Set even when the host faulted during the load: start() then returns false, but finish()
    // still unloads the plugin.
    started_ = true;
    over_ = host_->faulted();
    return !over_;
}

bool Simulation::step() {
    if (over_ || !started_) return false;
    // The first frame runs at the start tick, before any advance.
    if (frames_run_ > 0) clock_.advance();
    const std::uint32_t offset = clock_.elapsed();
    // A frame exactly at the end offset still runs; the first one past it ends the run without
    // touching the world.
    if (!endless_ && offset > scenario_.end()) {
        over_ = true;
        return false;
    }
    // Taken once, so begin_frame and end_frame get the same tick even when a stall is applied in
    // between.
    const std::uint32_t tick = clock_.now();
    const BeatScope beat(BeatPhase::Frame, frames_run_ + 1);
    world_.begin_frame(tick);
    // Timeline first, then live input, each in order.
    while (next_event_ < scenario_.events.size() && scenario_.events[next_event_].at <= offset)
        apply(scenario_.events[next_event_++], false);
    // An entry that falls between two frames waits for the later one: with frames at 0, 20 and 40,
    // a stall at 25 is applied in the frame at 40.
    while (next_stall_ < scenario_.stalls.size() && scenario_.stalls[next_stall_].at <= offset)
        clock_.stall(scenario_.stalls[next_stall_++].ms);
    while (!live_.empty()) {
        // Resolved one at a time, just before being applied, so a relative event sees the world as
        // the entries before it left it.
        apply(resolve(live_.front()), true);
        live_.pop_front();
    }
    // The script runs after the timeline and live input, so it meets this frame's changes in the
    // same frame.
    host_->run_script();
    world_.end_frame(tick);
    ++frames_run_;
    // A frame that faults is still counted in frames_run_, but step() returns false for it.
    if (host_->faulted()) over_ = true;
    return !over_;
}

void Simulation::run() {
    while (step()) {}
}

void Simulation::finish() {
    if (!started_ || finished_) return;
    // Set before the unload, so a second call returns at once.
    finished_ = true;
    const BeatScope beat(BeatPhase::Unloading, frames_run_);
    host_->unload();
    over_ = true;
}

// The message waits in live_ until the next step() that runs a frame.
void Simulation::queue_key(const KeyMessage& msg) {
    Queued q;
    q.event.kind = TimedEvent::Key;
    q.event.key = msg;
    live_.push_back(std::move(q));
}

void Simulation::queue_event(const TimedEvent& event, Relative relative) {
    live_.push_back({event, relative});
}

// Turns a queued event into an absolute one, working on a copy. Events marked None pass through
// unchanged.
TimedEvent Simulation::resolve(const Queued& q) {
    TimedEvent e = q.event;
    switch (q.relative) {
    case Relative::None: break;
    case Relative::RaiseWanted:
        e.kind = TimedEvent::Wanted;
        // A level of 2 becomes 3, and 5 stays 5.
        e.number = std::min(world_.player.wanted_level + 1, 5); // the game's scale is 0..5
        break;
    case Relative::MoveAhead: {
        e.kind = TimedEvent::Move;
        const Character* c = world_.player_character();
        const double h = (c ? c->heading : 0.0) * std::numbers::pi / 180.0;
        const double d = q.event.number;
        // Heading 0 points along +y and grows counter-clockwise: a distance of 5 gives about (0,
        // 5, 0) at heading 0 and (-5, 0, 0) at 90.
        e.vec = {static_cast<float>(-std::sin(h) * d), static_cast<float>(std::cos(h) * d), 0};
        e.number = 0;
        break;
    }
    }
    return e;
}

void Simulation::apply(const TimedEvent& e, bool live) {
    const auto note = [&](const std::string& what) {
        if (trace_) trace_->world_event(clock_.frame(), clock_.now(), what);
    };
    // The callback gets the resolved event before the world or host has acted on it.
    if (applied_) applied_(clock_.elapsed(), e, live);
    // Numbers written as the trace writes them, the same with every C library.
    std::string what;
    switch (e.kind) {
    // Keys go to the host and leave no world-event note here, unlike the other kinds.
    case TimedEvent::Key: host_->deliver_key(e.key); return;
    case TimedEvent::Kill:
        note("kill");
        world_.kill_player();
        return;
    case TimedEvent::Revive:
        note("revive");
        world_.revive_player();
        return;
    case TimedEvent::Arrest:
        what = "arrest ";
        // The same cast feeds both the note and the world, so the trace shows the value that was
        // applied.
        append_uint(what, static_cast<std::uint32_t>(e.number));
        note(what);
        world_.arrest_player(static_cast<std::uint32_t>(e.number));
        return;
    case TimedEvent::Wanted:
        what = "wanted ";
        append_int(what, static_cast<int>(e.number));
        note(what);
        world_.set_wanted_level(static_cast<int>(e.number));
        return;
    case TimedEvent::Turn:
        what = "turn ";
        append_float(what, static_cast<float>(e.number));
        note(what);
        world_.turn_player(static_cast<float>(e.number));
        return;
    case TimedEvent::Move:
        what = "move";
        for (float v : {e.vec.x, e.vec.y, e.vec.z}) {
            what += ' ';
            append_float(what, v);
        }
        note(what);
        world_.move_player(e.vec);
        return;
    case TimedEvent::EnterVehicle:
        note("enter-vehicle " + e.name);
        world_.enter_vehicle(e.name);
        return;
    case TimedEvent::LeaveVehicle:
        note("leave-vehicle");
        world_.leave_vehicle();
        return;
    }
}

RunInfo run_info(Simulation& sim) {
    RunInfo run;
    run.frames = sim.frames_run();
    run.start_tick = sim.clock().start();
    // Read from the world, since step() advances the clock before it finds that the end has
    // passed.
    run.end_tick = sim.world().tick;
    return run;
}

} // namespace sim
