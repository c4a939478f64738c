// history_bench.cpp: the live viewer's time travel. A session keeps its input, not its
// frames, and a past frame is the replay of that input from the start.
//
//   history/back_30_from_newest     10 minutes (36,000 frames), menu open: back 30
//   history/seek_middle_from_newest the same session: seek to frame 18,000
//   history/read_past_frame         the same: read frame 18,000 and stay at the newest
//   history/one_hour_bytes          what the history of a 1-hour session (216,000
//                                   frames, a key every second) holds
//
// Budgets: a trip answers within 250 ms; the hour's history under 10 MB. A trip is
// judged by the processor time of the thread making it (its work, whatever else the
// machine runs), and the wall time is shown beside it. A missed budget is reported as
// an error on the benchmark and the exit code is 1.
#include "serve/live_session.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr double TripBudgetMs = 250;
constexpr double HistoryBudgetBytes = 10.0 * 1000 * 1000;
bool any_failure = false;

// A session paused at its newest frame after `frames` frames run live: the main menu
// opened at once, a key tap (down arrow of the menu, num2) every second, so every
// frame draws the menu and many carry input.
struct Session {
    explicit Session(std::uint64_t frames) : sim(sim::Scenario{}, CINDERLOCK_PLUGIN_PATH, nullptr) {
        sim.set_endless(true);
        std::string error;
        if (!sim.start(error)) std::fprintf(stderr, "%s\n", error.c_str());
        live = std::make_unique<serve::LiveSession>(sim, true);
        tap(0x61);
        for (std::uint64_t f = 1; f <= frames; ++f) {
            if (f % 60 == 30) tap(0x62);
            live->run_frame(f == frames);
        }
    }
    void tap(int code) {
        serve::LiveInput in;
        in.kind = serve::LiveInput::Key;
        in.code = code;
        in.down = true;
        live->submit(in);
        in.down = false;
        live->submit(in);
    }
    serve::ControlAnswer go(serve::ControlRequest::Action action, std::uint64_t n) {
        serve::ControlRequest r;
        r.action = action;
        r.frames = static_cast<int>(n);
        r.frame = n;
        return live->control(r);
    }
    sim::Simulation sim;
    std::unique_ptr<serve::LiveSession> live;
};

constexpr std::uint64_t TenMinutes = 36'000;

// Processor time of this thread, in milliseconds.
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The slowest of the trips, by the thread's processor time and by the wall clock.
struct Worst {
    double cpu_ms = 0, wall_ms = 0;
    double cpu0 = 0;
    std::chrono::steady_clock::time_point wall0;
    void start() {
        cpu0 = thread_ms();
        wall0 = std::chrono::steady_clock::now();
    }
    void stop() {
        cpu_ms = std::max(cpu_ms, thread_ms() - cpu0);
        wall_ms = std::max(wall_ms, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - wall0)
                                        .count());
    }
};

void check_trip(benchmark::State& st, const char* name, const Worst& worst) {
    st.counters["worst_cpu_ms"] = worst.cpu_ms;
    st.counters["worst_wall_ms"] = worst.wall_ms;
    std::fprintf(stderr, "%s: slowest trip %.1f ms of processor time, %.1f ms by the wall clock\n",
                 name, worst.cpu_ms, worst.wall_ms);
    if (worst.cpu_ms > TripBudgetMs) {
        any_failure = true;
        st.SkipWithError("a trip took longer than 250 ms");
    }
}

void BM_BackFromNewest(benchmark::State& st) {
    Session s(TenMinutes);
    Worst worst;
    for (auto _ : st) {
        worst.start();
        if (s.go(serve::ControlRequest::Back, 30).status != 200) st.SkipWithError("refused");
        worst.stop();
        st.PauseTiming();
        s.go(serve::ControlRequest::Seek, TenMinutes);
        st.ResumeTiming();
    }
    check_trip(st, "back 30", worst);
}

void BM_SeekFromNewest(benchmark::State& st) {
    Session s(TenMinutes);
    Worst worst;
    for (auto _ : st) {
        worst.start();
        if (s.go(serve::ControlRequest::Seek, TenMinutes / 2).status != 200)
            st.SkipWithError("refused");
        worst.stop();
        st.PauseTiming();
        s.go(serve::ControlRequest::Seek, TenMinutes);
        st.ResumeTiming();
    }
    check_trip(st, "seek", worst);
}

void BM_ReadPastFrame(benchmark::State& st) {
    Session s(TenMinutes);
    Worst worst;
    std::string text;
    for (auto _ : st) {
        worst.start();
        if (s.live->state_text_at(TenMinutes / 2, true, text) != 200) st.SkipWithError("refused");
        worst.stop();
    }
    check_trip(st, "read", worst);
}

void BM_OneHourBytes(benchmark::State& st) {
    for (auto _ : st) {
        Session s(6 * TenMinutes);
        const double bytes = static_cast<double>(s.live->history_bytes());
        st.counters["history_bytes"] = bytes;
        if (bytes > HistoryBudgetBytes) {
            any_failure = true;
            st.SkipWithError("the hour's history holds 10 MB or more");
        }
    }
}

} // namespace

BENCHMARK(BM_BackFromNewest)->Name("history/back_30_from_newest")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekFromNewest)
    ->Name("history/seek_middle_from_newest")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPastFrame)->Name("history/read_past_frame")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneHourBytes)
    ->Name("history/one_hour_bytes")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return any_failure ? 1 : 0;
}
