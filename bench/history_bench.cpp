// history_bench.cpp: the live viewer's time travel. The session runs in a worker
// process that keeps paused copies of itself (checkpoints); a past frame is run again
// from the nearest earlier one, in a process of its own, while this one only waits.
//
//   history/back_30_from_newest      10 minutes (36,000 frames), menu open: back 30
//   history/seek_middle_from_newest  the same session: seek to frame 18,000
//   history/read_past_frame          the same: read frame 18,000 and stay at the newest
//   history/past_frame/1M, /10M      1 M and 10 M frames, menu open: the slowest of 20
//                                    past frames spread over the session, and the slowest
//                                    state read meanwhile
//   history/one_hour_bytes           what the history of a 1-hour session (216,000
//                                    frames, a key every second) holds
//   history/bytes_per_input          100,000 taps taken while running: the history's
//                                    bytes per input, what the process grew by, and
//                                    the whole timeline asked for after them
//   history/timeline_marks/100k, /1M the history alone, 100,000 or 1,000,000 keys (one
//                                    a frame, each pressed and released): the timeline's
//                                    marks merged into 2000 buckets, made into text
//   history/reload_against_run       100,000 frames, on show at the middle: a reload of
//                                    the same build (the whole recording played and
//                                    compared), against `cinderlock-sim run` replaying
//                                    the session's saved scenario, and the ratio
//
// Every session runs as fast as the machine allows, a key tap every 60 frames, then
// pauses. A trip is timed by the wall clock (its work is another process's), the least
// of a few repetitions, so that a busy machine does not decide.
//
// Budgets: a trip or a past frame within 250 ms; a state read within 300 ms meanwhile;
// the hour's history under 10 MB; an input at most 32 bytes in the history, and 100,000
// taps growing the process by less than 24 MiB; the timeline after 100,000 keys within
// 100 ms, asked of the session (the least of a few, by the wall clock) and made by the
// history alone (processor time); a reload at most 1.5 times the run's replay (both by
// the wall clock, the least of a few). A missed budget is reported as an error on the
// benchmark and the exit code is 1.
#include "scenario/keys.h"
#include "serve/history.h"
#include "serve/live_session.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double TripBudgetMs = 250;
constexpr double StateBudgetMs = 300;
constexpr double HistoryBudgetBytes = 10.0 * 1000 * 1000;
constexpr double InputBudgetBytes = 32;
constexpr double TapsGrowthBudgetMiB = 24;
constexpr double TimelineBudgetMs = 100;
constexpr double ReloadBudgetRatio = 1.5;
constexpr int Repetitions = 3;
bool any_failure = false;

void fail(benchmark::State& st, const std::string& why) {
    any_failure = true;
    std::fprintf(stderr, "%s\n", why.c_str());
    st.SkipWithError(why.c_str());
}

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// This thread's processor time, in ms.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The process's resident memory, in KiB.
long rss_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// A session paused at its newest frame after at least `frames` frames run as fast as
// the machine allows: the main menu opened at once, a key tap (the menu's down arrow,
// num2) every 60 frames, so every frame draws the menu and many carry input.
struct Session {
    explicit Session(std::uint64_t frames, int tap_every = 60)
        : live({sim::Scenario{}, CINDERLOCK_PLUGIN_PATH, "", true}) {
        if (!live.start(error)) return;
        tap(0x61);
        control(serve::ControlRequest::Speed, 0);
        control(serve::ControlRequest::Resume, 0);
        std::uint64_t seen = 0, taps = 0;
        for (std::uint64_t at = 0; at < frames && !live.over();) {
            seen = live.wait_frame(seen, std::chrono::milliseconds(100));
            at = live.frames_run();
            const std::uint64_t due = std::min(at, frames) / static_cast<std::uint64_t>(tap_every);
            while (tap_every > 0 && taps < due && tap(0x62)) ++taps;
        }
        control(serve::ControlRequest::Pause, 0);
        newest = frame();
    }
    bool ok() const { return error.empty() && !live.over(); }
    bool tap(int code) {
        const auto key = static_cast<std::uint32_t>(code);
        if (live.submit(serve::key_input(key, true)).status != 200) return false;
        while (live.submit(serve::key_input(key, false)).status != 200)
            live.wait_frame(live.frame_number(), std::chrono::milliseconds(5));
        return true;
    }
    serve::ControlAnswer control(serve::ControlRequest::Action action, std::uint64_t n) {
        serve::ControlRequest r;
        r.action = action;
        r.frames = static_cast<int>(n);
        r.frame = n;
        r.factor = static_cast<int>(n);
        return live.control(r);
    }
    std::uint64_t frame() const {
        return nlohmann::json::parse(live.state_text(false))["frame"].get<std::uint64_t>();
    }
    // The least of a few repetitions of a trip, by the wall clock; `then` puts things
    // back, untimed. Negative when refused.
    double trip_ms(
        const std::function<serve::ControlAnswer()>& trip,
        const std::function<void()>& then = [] {}) {
        double best = 1e300;
        for (int i = 0; i < Repetitions; ++i) {
            const Clock::time_point t0 = Clock::now();
            const serve::ControlAnswer answer = trip();
            const double ms = ms_since(t0);
            if (answer.status != 200) {
                std::fprintf(stderr, "refused: %d %s\n", answer.status, answer.error.c_str());
                return -1;
            }
            best = std::min(best, ms);
            then();
        }
        return best;
    }

    std::string error;
    serve::LiveSession live;
    std::uint64_t newest = 0;
};

constexpr std::uint64_t TenMinutes = 36'000;

bool usable(benchmark::State& st, const Session& s) {
    if (s.ok()) return true;
    fail(st, "the session did not run: " + (s.error.empty() ? s.live.fault() : s.error));
    return false;
}

void check_trip(benchmark::State& st, const char* name, double ms) {
    st.counters["least_wall_ms"] = ms;
    std::fprintf(stderr, "%s: %.1f ms by the wall clock (least of %d)\n", name, ms, Repetitions);
    if (ms < 0)
        fail(st, std::string(name) + ": refused");
    else if (ms > TripBudgetMs)
        fail(st, std::string(name) + ": took longer than 250 ms");
}

void BM_BackFromNewest(benchmark::State& st) {
    Session s(TenMinutes);
    if (!usable(st, s)) return;
    for (auto _ : st) {
        const double ms = s.trip_ms([&] { return s.control(serve::ControlRequest::Back, 30); },
                                    [&] { s.control(serve::ControlRequest::Seek, s.newest); });
        check_trip(st, "back 30", ms);
    }
}

void BM_SeekFromNewest(benchmark::State& st) {
    Session s(TenMinutes);
    if (!usable(st, s)) return;
    for (auto _ : st) {
        const double ms =
            s.trip_ms([&] { return s.control(serve::ControlRequest::Seek, s.newest / 2); },
                      [&] { s.control(serve::ControlRequest::Seek, s.newest); });
        check_trip(st, "seek", ms);
    }
}

void BM_ReadPastFrame(benchmark::State& st) {
    Session s(TenMinutes);
    if (!usable(st, s)) return;
    for (auto _ : st) {
        const double ms = s.trip_ms([&] { return s.live.state_at(s.newest / 2, true); });
        check_trip(st, "read", ms);
    }
}

// The slowest of 20 past frames spread over a long session (each the least of a few
// reads), and the slowest state read by another thread meanwhile.
void BM_PastFrameOfALongSession(benchmark::State& st) {
    const auto frames = static_cast<std::uint64_t>(st.range(0));
    const Clock::time_point built = Clock::now();
    Session s(frames);
    if (!usable(st, s)) return;
    const double build_s = ms_since(built) / 1000;
    for (auto _ : st) {
        std::atomic<bool> reading{true};
        std::atomic<double> state_worst{0};
        std::thread reader([&] {
            while (reading) {
                const Clock::time_point t0 = Clock::now();
                benchmark::DoNotOptimize(s.live.state_text(false));
                const double ms = ms_since(t0);
                if (ms > state_worst) state_worst = ms;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        double worst = 0;
        std::uint64_t worst_frame = 0;
        for (std::uint64_t i = 0; i < 20; ++i) {
            // Spread, and off any round number a checkpoint might fall on.
            const std::uint64_t frame = (s.newest - 1) * (2 * i + 1) / 40 + 7 * i;
            const double ms = s.trip_ms([&] { return s.live.state_at(frame, false); });
            if (ms < 0) {
                worst = -1;
                break;
            }
            if (ms > worst) {
                worst = ms;
                worst_frame = frame;
            }
        }
        reading = false;
        reader.join();
        st.counters["frames"] = static_cast<double>(s.newest);
        st.counters["checkpoints"] = static_cast<double>(s.live.checkpoints());
        st.counters["worst_past_frame_ms"] = worst;
        st.counters["worst_state_ms"] = state_worst.load();
        std::fprintf(stderr,
                     "%llu frames (run in %.0f s, %zu checkpoints): slowest past frame %.1f ms "
                     "(frame %llu), slowest state read meanwhile %.1f ms\n",
                     static_cast<unsigned long long>(s.newest), build_s, s.live.checkpoints(),
                     worst, static_cast<unsigned long long>(worst_frame), state_worst.load());
        if (worst < 0)
            fail(st, "a past frame was refused");
        else if (worst > TripBudgetMs)
            fail(st, "a past frame took longer than 250 ms");
        if (state_worst > StateBudgetMs) fail(st, "a state read took longer than 300 ms");
    }
}

void BM_OneHourBytes(benchmark::State& st) {
    for (auto _ : st) {
        Session s(6 * TenMinutes);
        if (!usable(st, s)) return;
        const double bytes = static_cast<double>(s.live.history_bytes());
        st.counters["history_bytes"] = bytes;
        if (bytes > HistoryBudgetBytes) fail(st, "the hour's history holds 10 MB or more");
    }
}

// 100,000 taps (a press and a release each) taken while the frames run as fast as the
// machine allows: the history's bytes per input, and what the process grew by.
void BM_BytesPerInput(benchmark::State& st) {
    constexpr std::uint64_t Taps = 100'000;
    constexpr int Last = 0x5A; // "Z (90)": only the last tap, so its mark says all are in
    for (auto _ : st) {
        Session s(1000, 0);
        if (!usable(st, s)) return;
        s.control(serve::ControlRequest::Resume, 0);
        const std::size_t bytes_before = s.live.history_bytes();
        const long rss_before = rss_kib();
        for (std::uint64_t i = 0; i < Taps; ++i) {
            const int code = i + 1 == Taps ? Last : 0x41 + static_cast<int>(i % 25);
            while (!s.tap(code))
                s.live.wait_frame(s.live.frame_number(), std::chrono::milliseconds(5));
        }
        // Its mark comes after the frame on show when it was sent.
        const std::uint64_t since = s.live.frames_run();
        while (s.live.timeline_text({since}).find("(90)") == std::string::npos && s.ok())
            s.live.wait_frame(s.live.frame_number(), std::chrono::milliseconds(5));
        s.control(serve::ControlRequest::Pause, 0);
        const double inputs = 2.0 * Taps;
        const double per_input =
            static_cast<double>(s.live.history_bytes() - bytes_before) / inputs;
        // Before the whole timeline is asked for: its answer is made and let go.
        const double growth_mib = static_cast<double>(rss_kib() - rss_before) / 1024;
        std::string timeline;
        const double timeline_ms = s.trip_ms([&] {
            timeline = s.live.timeline_text();
            return serve::ControlAnswer{};
        });
        st.counters["history_bytes_per_input"] = per_input;
        st.counters["rss_growth_mib"] = growth_mib;
        st.counters["timeline_ms"] = timeline_ms;
        std::fprintf(stderr,
                     "%llu taps: %.1f history bytes per input, the process grew %.1f MiB; the "
                     "whole timeline (%zu bytes) in %.1f ms (least of %d)\n",
                     static_cast<unsigned long long>(Taps), per_input, growth_mib, timeline.size(),
                     timeline_ms, Repetitions);
        if (!s.ok()) fail(st, "the session ended: " + s.live.fault());
        if (per_input > InputBudgetBytes) fail(st, "an input costs more than 32 bytes");
        if (growth_mib >= TapsGrowthBudgetMiB)
            fail(st, "100,000 taps grew the process 24 MiB or more");
        if (timeline_ms > TimelineBudgetMs)
            fail(st, "the timeline after 100,000 taps took longer than 100 ms");
    }
}

// A reload plays the session's whole recording on the new build and compares every
// frame with the digests kept as it first ran: it should cost about what one replay
// of the session costs, the way `run` replays its saved scenario. The budget holds
// against the run without a trace (the cheaper); the run with its trace is shown too.
void BM_ReloadAgainstRun(benchmark::State& st) {
    constexpr std::uint64_t Frames = 100'000;
    Session s(Frames);
    if (!usable(st, s)) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "cinderlock-bench.XXXXXX");
    if (!::mkdtemp(pattern.data())) return fail(st, "cannot make a temporary folder");
    const std::string folder = pattern;
    const std::string saved = folder + "/session.scenario";
    {
        const serve::ControlAnswer scenario = s.live.scenario();
        std::ofstream out(saved);
        out << scenario.body;
        if (scenario.status != 200 || !out) return fail(st, "cannot save the session");
    }
    s.control(serve::ControlRequest::Seek, s.newest / 2);
    const std::string run = std::string(CINDERLOCK_SIM_PATH) + " run " + saved + " --plugin " +
                            CINDERLOCK_PLUGIN_PATH + " >/dev/null";
    const std::string traced = std::string(CINDERLOCK_SIM_PATH) + " run " + saved + " --plugin " +
                               CINDERLOCK_PLUGIN_PATH + " --trace " + folder +
                               "/trace.jsonl >/dev/null";
    const auto timed = [&](const std::string& command) {
        return s.trip_ms([&] {
            return serve::ControlAnswer{std::system(command.c_str()) == 0 ? 200 : 500, {}, {}};
        });
    };
    for (auto _ : st) {
        const double run_ms = timed(run);
        const double traced_ms = timed(traced);
        serve::ControlRequest reload;
        reload.action = serve::ControlRequest::Reload;
        const double reload_ms = s.trip_ms([&] { return s.live.control(reload); });
        const nlohmann::json compare = nlohmann::json::parse(s.live.state_text(false))["compare"];
        const double ratio = reload_ms / run_ms;
        st.counters["frames"] = static_cast<double>(s.newest);
        st.counters["reload_ms"] = reload_ms;
        st.counters["run_ms"] = run_ms;
        st.counters["run_traced_ms"] = traced_ms;
        st.counters["ratio"] = ratio;
        std::fprintf(stderr,
                     "%llu frames: reload %.0f ms (compared %s); run's replay %.0f ms (%.0f ms "
                     "with --trace): a reload is %.2f times the run (least of %d)\n",
                     static_cast<unsigned long long>(s.newest), reload_ms, compare.dump().c_str(),
                     run_ms, traced_ms, ratio, Repetitions);
        if (run_ms < 0 || traced_ms < 0 || reload_ms < 0)
            fail(st, "a reload or the run failed");
        else if (ratio > ReloadBudgetRatio)
            fail(st, "a reload cost more than 1.5 times the run's replay");
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// The history alone: keys one a frame (pressed, then released the frame after), a
// status text every 1000 frames; the whole timeline merged into the default buckets
// and made into text, as the session's thread makes it.
void BM_TimelineMarks(benchmark::State& st) {
    const auto keys = static_cast<std::uint64_t>(st.range(0));
    serve::InputHistory history;
    sim::TimedEvent down, up;
    down.key = sim::key_down(0x62);
    up.key = sim::key_up(0x62);
    for (std::uint64_t f = 1; f <= keys; ++f) {
        history.add(f, static_cast<std::uint32_t>(f * 16), down);
        history.add(f + 1, static_cast<std::uint32_t>(f * 16 + 16), up);
        if (f % 1000 == 0) history.mark(f, "status", "status " + std::to_string(f));
        history.ran(f + 1);
    }
    std::size_t bytes = 0;
    double least_ms = 1e300;
    for (auto _ : st) {
        const double t0 = thread_cpu_ms();
        const std::string text = history.marks_text(0);
        least_ms = std::min(least_ms, thread_cpu_ms() - t0);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    st.counters["answer_bytes"] = static_cast<double>(bytes);
    st.counters["least_cpu_ms"] = least_ms;
    std::fprintf(stderr, "timeline of %llu keys: %zu bytes in %.2f ms of processor time (least)\n",
                 static_cast<unsigned long long>(keys), bytes, least_ms);
    if (least_ms > TimelineBudgetMs) fail(st, "the timeline's marks took longer than 100 ms");
}

} // namespace

BENCHMARK(BM_BackFromNewest)
    ->Name("history/back_30_from_newest")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SeekFromNewest)
    ->Name("history/seek_middle_from_newest")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ReadPastFrame)
    ->Name("history/read_past_frame")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PastFrameOfALongSession)
    ->Name("history/past_frame")
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_OneHourBytes)
    ->Name("history/one_hour_bytes")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_BytesPerInput)
    ->Name("history/bytes_per_input")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ReloadAgainstRun)
    ->Name("history/reload_against_run")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineMarks)
    ->Name("history/timeline_marks")
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return any_failure ? 1 : 0;
}
