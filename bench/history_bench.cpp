// history_bench.cpp: the live viewer's time travel. A session keeps its input, not its
// frames, and a past frame is the replay of that input from the start.
//
//   history/back_30_from_newest     10 minutes (36,000 frames), menu open: back 30
//   history/seek_middle_from_newest the same session: seek to frame 18,000
//   history/read_past_frame         the same: read frame 18,000 and stay at the newest
//   history/one_hour_bytes          what the history of a 1-hour session (216,000
//                                   frames, a key every second) holds
//
// Budgets: a trip answers within 250 ms; the hour's history under 10 MB. A missed
// budget is reported as an error on the benchmark and the exit code is 1.
#include "serve/live_session.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

void check_trip(benchmark::State& st, double worst_ms) {
    st.counters["worst_ms"] = worst_ms;
    if (worst_ms > TripBudgetMs) {
        any_failure = true;
        st.SkipWithError("a trip took longer than 250 ms");
    }
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_BackFromNewest(benchmark::State& st) {
    Session s(TenMinutes);
    double worst = 0;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        if (s.go(serve::ControlRequest::Back, 30).status != 200) st.SkipWithError("refused");
        worst = std::max(worst, ms_since(t0));
        st.PauseTiming();
        s.go(serve::ControlRequest::Seek, TenMinutes);
        st.ResumeTiming();
    }
    check_trip(st, worst);
}

void BM_SeekFromNewest(benchmark::State& st) {
    Session s(TenMinutes);
    double worst = 0;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        if (s.go(serve::ControlRequest::Seek, TenMinutes / 2).status != 200)
            st.SkipWithError("refused");
        worst = std::max(worst, ms_since(t0));
        st.PauseTiming();
        s.go(serve::ControlRequest::Seek, TenMinutes);
        st.ResumeTiming();
    }
    check_trip(st, worst);
}

void BM_ReadPastFrame(benchmark::State& st) {
    Session s(TenMinutes);
    double worst = 0;
    std::string text;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        if (s.live->state_text_at(TenMinutes / 2, true, text) != 200) st.SkipWithError("refused");
        worst = std::max(worst, ms_since(t0));
    }
    check_trip(st, worst);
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
