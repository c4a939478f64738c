// sim_bench.cpp: the simulator's speed, and the cost of the natives the plug-in calls
// when the simulated game answers them.
//
//   sim/frame/<state>/trace_off|trace_on   whole frames: clock, world, host, plug-in
//   sim/natives/<state>                    one frame's native calls, answered again
//   sim/fiber_round_trip                   resume the script fiber, it suspends at once
//   sim/scenario/tour                      load, run scenarios/tour.scenario, unload
//
// A state whose frame does not make the design's native calls is reported with the
// difference, and the exit code is 1.
#include "alloc_count.h"
#include "drive.h"
#include "native_replay.h"

#include "host/fiber.h"
#include "report/trace.h"
#include "scenario/scenario.h"
#include "simulation.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace {

bool any_failure = false;

void report_failure(benchmark::State& st, const std::string& where, const std::string& what) {
    any_failure = true;
    std::fprintf(stderr, "MISMATCH %s: %s\n", where.c_str(), what.c_str());
    st.SkipWithError(what.c_str());
}

// A stream that takes every character and keeps none: the trace's formatting is
// measured, not a disk.
class NullBuffer : public std::streambuf {
  protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

//-----------------------------------------------------------------------------
// A simulation driven into a state
//-----------------------------------------------------------------------------

class SimDriver : public Driver {
  public:
    explicit SimDriver(sim::Simulation& s) : sim_(s) {}
    void key(std::uint32_t vk, bool up) override {
        sim::KeyMessage msg;
        msg.key = vk;
        msg.was_down_before = up ? 1 : 0;
        msg.is_up_now = up ? 1 : 0;
        sim_.queue_key(msg);
    }
    void frames(int count) override {
        for (int i = 0; i < count; ++i) sim_.step();
    }

  private:
    sim::Simulation& sim_;
};

// The default world (1280 x 720, the player on foot as "player_zero") and no timeline:
// the run goes on as long as it is stepped.
struct DrivenSimulation {
    explicit DrivenSimulation(sim::TraceSink* trace = nullptr)
        : simulation(sim::Scenario{}, CINDERLOCK_PLUGIN_PATH, trace) {
        simulation.set_endless(true);
    }
    sim::Simulation simulation;
};

// Starts the run and drives it into the state, then records one frame's native calls
// (the run's own trace, if any, is put back after); "" once there, else what differs
// from the design.
std::string enter(sim::Simulation& s, const BenchState& state, FrameRecording& frame,
                  sim::TraceSink* trace = nullptr) {
    std::string error;
    if (!s.start(error)) return error;
    SimDriver driver(s);
    enter_state(driver, state);
    s.host().set_trace(&frame);
    s.step();
    s.host().set_trace(trace);
    if (s.faulted()) return s.fault();
    if (frame.first_text != state.first_text)
        return "the frame's first text is \"" + frame.first_text + "\", not \"" + state.first_text +
               "\": the keys did not reach the state";
    const auto expected = static_cast<std::size_t>(expected_natives(state.shape));
    if (frame.calls.size() != expected)
        return std::to_string(frame.calls.size()) +
               " native calls in a frame, the design requires " + natives_breakdown(state.shape);
    return "";
}

//-----------------------------------------------------------------------------
// Benchmarks
//-----------------------------------------------------------------------------

void sim_frame(benchmark::State& st, const BenchState* state, bool trace) {
    NullBuffer null_buffer;
    std::ostream null_stream(&null_buffer);
    sim::JsonTraceWriter writer(null_stream);
    sim::TraceSink* sink = trace ? &writer : nullptr;
    DrivenSimulation driven(sink);
    sim::Simulation& s = driven.simulation;
    FrameRecording frame;
    if (const std::string why = enter(s, *state, frame, sink); !why.empty())
        return report_failure(st, state->name, why);

    const std::uint64_t calls = s.world().native_calls;
    const std::uint64_t allocs = allocations();
    for (auto _ : st) s.step();
    const double frames = static_cast<double>(st.iterations());
    const double frame_calls = static_cast<double>(s.world().native_calls - calls);
    const double frame_allocs = static_cast<double>(allocations() - allocs);
    if (s.faulted()) return report_failure(st, state->name, s.fault());

    st.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    st.counters["natives"] = frame_calls / frames;
    if (alloc_count_enabled()) st.counters["allocs"] = frame_allocs / frames;
    st.SetLabel(state->label);
    if (frame_calls != frames * expected_natives(state->shape))
        report_failure(st, state->name,
                       "native calls per frame differ from " + natives_breakdown(state->shape));
}

void sim_natives(benchmark::State& st, const BenchState* state) {
    DrivenSimulation driven;
    sim::Simulation& s = driven.simulation;
    FrameRecording frame;
    if (const std::string why = enter(s, *state, frame); !why.empty())
        return report_failure(st, state->name, why);

    sim::World& world = s.world();
    const std::uint32_t tick = s.clock().now();
    world.begin_frame(tick); // once untimed: the draw list's storage grows to the frame's size
    if (!replay_frame(world, frame))
        return report_failure(st, state->name, "a recorded native is unknown to the game");
    const std::uint64_t allocs = allocations();
    for (auto _ : st) {
        world.begin_frame(tick); // recycles the draw list, as every frame does
        replay_frame(world, frame);
    }
    const double frame_allocs = static_cast<double>(allocations() - allocs);
    st.counters["natives"] = static_cast<double>(frame.calls.size());
    if (alloc_count_enabled())
        st.counters["allocs"] = frame_allocs / static_cast<double>(st.iterations());
    st.SetLabel(state->label);
}

void fiber_round_trip(benchmark::State& st) {
    sim::Fiber* self = nullptr;
    sim::Fiber fiber([&self] {
        for (;;) self->suspend();
    });
    self = &fiber;
    fiber.resume(); // started: from here on each resume is one round trip
    for (auto _ : st) fiber.resume();
}

void scenario_run(benchmark::State& st, const char* file) {
    sim::Scenario scenario;
    try {
        scenario = sim::load_scenario(std::string(CINDERLOCK_SCENARIO_DIR) + "/" + file);
    } catch (const std::exception& e) {
        return report_failure(st, file, e.what());
    }
    std::uint64_t frames = 0;
    for (auto _ : st) {
        sim::Simulation s(scenario, CINDERLOCK_PLUGIN_PATH);
        std::string error;
        if (!s.start(error)) return report_failure(st, file, error);
        s.run();
        s.finish();
        if (s.faulted()) return report_failure(st, file, s.fault());
        frames += s.frames_run();
    }
    const double runs = static_cast<double>(st.iterations());
    st.counters["frames"] = static_cast<double>(frames) / runs;
    st.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void register_all() {
    for (const char* name : {"idle", "main_menu"}) {
        const BenchState* state = find_state(name);
        for (bool trace : {false, true})
            benchmark::RegisterBenchmark(
                (std::string("sim/frame/") + name + (trace ? "/trace_on" : "/trace_off")).c_str(),
                sim_frame, state, trace);
    }
    for (const BenchState& state : bench_states())
        benchmark::RegisterBenchmark((std::string("sim/natives/") + state.name).c_str(),
                                     sim_natives, &state);
    benchmark::RegisterBenchmark("sim/fiber_round_trip", fiber_round_trip);
    benchmark::RegisterBenchmark("sim/scenario/tour", scenario_run, "tour.scenario")
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return any_failure ? 1 : 0;
}
