// plugin_bench.cpp: the plug-in's own cost per frame, its native calls and its heap
// allocations, in every state of drive.h, with natives answered by the null host.
//
//   cinderlock_bench_plugin [benchmark options]   time every state
//   cinderlock_bench_plugin --check [STATE]       counts only: natives and allocations
//
// Either way a state whose native calls differ from the design's count, or whose
// frames allocate, is reported with the difference and the exit code is 1.
#include "alloc_count.h"
#include "drive.h"
#include "null_host.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int CheckFrames = 1000;

bool any_failure = false;

class NullDriver : public Driver {
  public:
    void key(std::uint32_t vk, bool up) override { null_host_key(vk, up); }
    void frames(int count) override {
        for (int i = 0; i < count; ++i) null_host_frame();
    }
};

//-----------------------------------------------------------------------------
// Reaching a state and checking it
//-----------------------------------------------------------------------------

// Loads a fresh plug-in and drives it into the state; "" once there, else what differs.
std::string prepare(const BenchState& s) {
    std::string error;
    if (!null_host_load(CINDERLOCK_PLUGIN_PATH, error)) return error;
    NullDriver driver;
    enter_state(driver, s);
    null_host_still_clock(s.still_clock);
    null_host_keep_first_text(true);
    driver.frames(1);
    const std::string text = null_host_first_text();
    null_host_keep_first_text(false);
    if (!null_host_fault().empty()) return null_host_fault();
    if (text != s.first_text)
        return "the frame's first text is \"" + text + "\", not \"" + s.first_text +
               "\": the keys did not reach the state";
    return "";
}

// Frames' native calls and allocations against the design; "" when both hold.
std::string compare(const BenchState& s, std::uint64_t frames, std::uint64_t calls,
                    std::uint64_t allocs) {
    const auto expected = static_cast<std::uint64_t>(expected_natives(s.shape));
    std::string out;
    if (calls != expected * frames) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%.3f native calls per frame, the design requires ",
                      static_cast<double>(calls) / static_cast<double>(frames));
        out += buf + natives_breakdown(s.shape);
    }
    if (alloc_count_enabled() && allocs != 0) {
        if (!out.empty()) out += "; ";
        out += std::to_string(allocs) + " heap allocations in " + std::to_string(frames) +
               " frames, the budget is none";
    }
    return out;
}

// Counts over a fixed number of frames, untimed.
std::string check_state(const BenchState& s) {
    std::string why = prepare(s);
    if (why.empty()) {
        const std::uint64_t calls = null_host_native_calls();
        const std::uint64_t allocs = allocations();
        NullDriver driver;
        driver.frames(CheckFrames);
        why = compare(s, CheckFrames, null_host_native_calls() - calls, allocations() - allocs);
    }
    null_host_unload();
    return why;
}

void report_failure(const BenchState& s, const std::string& why) {
    any_failure = true;
    std::fprintf(stderr, "MISMATCH %s: %s\n", s.name, why.c_str());
}

//-----------------------------------------------------------------------------
// Benchmarks
//-----------------------------------------------------------------------------

void plugin_frame(benchmark::State& st, const BenchState* s) {
    std::string why = check_state(*s);
    if (why.empty()) why = prepare(*s);
    if (!why.empty()) {
        report_failure(*s, why);
        st.SkipWithError(why.c_str());
        null_host_unload();
        return;
    }
    const std::uint64_t calls = null_host_native_calls();
    const std::uint64_t allocs = allocations();
    for (auto _ : st) null_host_frame();
    const auto frames = static_cast<std::uint64_t>(st.iterations());
    const std::uint64_t frame_calls = null_host_native_calls() - calls;
    const std::uint64_t frame_allocs = allocations() - allocs;
    null_host_unload();

    st.counters["natives"] = static_cast<double>(frame_calls) / static_cast<double>(frames);
    st.counters["natives_required"] = expected_natives(s->shape);
    if (alloc_count_enabled())
        st.counters["allocs"] = static_cast<double>(frame_allocs) / static_cast<double>(frames);
    st.SetLabel(s->label);
    why = compare(*s, frames, frame_calls, frame_allocs);
    if (!why.empty()) {
        report_failure(*s, why);
        st.SkipWithError(why.c_str());
    }
}

int run_check(const std::string& only) {
    for (const BenchState& s : bench_states()) {
        if (!only.empty() && only != s.name) continue;
        const std::string why = check_state(s);
        if (why.empty())
            std::printf("ok   %-20s %s\n", s.name, natives_breakdown(s.shape).c_str());
        else
            report_failure(s, why);
    }
    if (!alloc_count_enabled()) std::printf("(allocations not counted in sanitizer builds)\n");
    return any_failure ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--check") return run_check(argc > 2 ? argv[2] : "");
    for (const BenchState& s : bench_states())
        benchmark::RegisterBenchmark((std::string("plugin/") + s.name).c_str(), plugin_frame, &s);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return any_failure ? 1 : 0;
}
