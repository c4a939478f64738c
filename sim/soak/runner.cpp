// runner.cpp: checked runs, the shrinker and a soak seed.
#include "soak/runner.h"

#include "scenario/writer.h"
#include "simulation.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace sim::soak {

//-----------------------------------------------------------------------------
// One run
//-----------------------------------------------------------------------------

RunOutcome run_checked(const Scenario& scenario, const std::string& plugin, bool stub_unknown) {
    RunOutcome out;
    InvariantChecker check;
    Simulation sim(scenario, plugin, &check);
    sim.set_stub_unknown(stub_unknown);
    // The checker is connected before start(), because start() itself can fault and the failure is
    // then read from the checker.
    check.attach(sim.world());
    std::string error;
    if (!sim.start(error)) {
        // A start that fails without a fault gives the checker nothing to judge, so the failure is
        // made here. Its offset and frame keep their defaults, and the statistics stay empty.
        if (!sim.faulted()) {
            out.failure = Failure{"host-contract", "the plug-in did not load: " + error};
            return out;
        }
        check.end_frame(sim);
    } else {
        // Two things end the loop: step() has no more frames to give, or the checker reports a
        // failure, after which further frames are not run.
        while (sim.step())
            if (!check.end_frame(sim)) break;
        // When step() returns false the loop body is skipped, so a frame that faults has not been
        // checked yet. A failure already found is left alone, which keeps the first one.
        if (sim.faulted() && !check.failure()) check.end_frame(sim); // the faulting frame
        sim.finish();
        check.after_finish(sim);
    }
    // Read last, so that failures found by after_finish() are included.
    out.failure = check.failure();
    out.stats = check.stats();
    out.game_ms = sim.clock().elapsed();
    return out;
}

//-----------------------------------------------------------------------------
// Shrinking
//-----------------------------------------------------------------------------

namespace {

constexpr std::uint32_t EndMarginMs = 100;

// Greedy shrinking: each step changes a copy of best_ and runs it, and the copy replaces best_
// only if the same check still fails. A change that doesn't help costs one trial and leaves best_
// as it was.
class Shrinker {
  public:
    Shrinker(const Scenario& sc, const Failure& f, const std::string& plugin,
             const ShrinkLimits& limits, bool stub_unknown)
        : best_(sc), failure_(f), plugin_(plugin), stub_unknown_(stub_unknown), limits_(limits),
          started_(std::chrono::steady_clock::now()) {}

    // The time cuts go first because they shorten every later trial. cut_end() must precede
    // cut_start(), which reads the end_ms it sets.
    Shrunk run() {
        cut_end(best_);
        cut_start();
        // Large pieces go first, then halves: 10 events are tried in chunks of 5, 2 and 1.
        for (std::size_t chunk = best_.events.size() / 2; chunk >= 1 && budget(); chunk /= 2)
            drop_chunks(&Scenario::events, chunk);
        // The added 1 gives a lone stall its turn: 1 / 2 + 1 is 1. With no stalls the pass finds
        // nothing to do.
        for (std::size_t chunk = best_.stalls.size() / 2 + 1; chunk >= 1 && budget(); chunk /= 2) {
            drop_chunks(&Scenario::stalls, chunk);
            if (chunk == 1) break;
        }
        simplify_settings();
        return {best_, failure_, trials_};
    }

  private:
    bool budget() const {
        // The limits are tested between runs and do not interrupt one, so the total can exceed
        // max_seconds by the length of the last run.
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started_;
        return trials_ < limits_.max_trials && spent.count() < limits_.max_seconds;
    }

    // Keeps the candidate when it still breaks the same invariant.
    bool attempt(Scenario candidate) {
        // Out of budget counts as a change that did not work, so best_ remains the last accepted
        // scenario.
        if (!budget()) return false;
        ++trials_;
        const RunOutcome out = run_checked(candidate, plugin_, stub_unknown_);
        // Only the name of the check has to match; the message, frame and offset may differ from
        // the original failure.
        if (!out.failure || out.failure->check != failure_.check) return false;
        // The failure must be replaced before cut_end() runs, since the candidate may fail at
        // another offset and the new end is derived from it.
        failure_ = *out.failure;
        best_ = std::move(candidate);
        cut_end(best_);
        return true;
    }

    // Nothing after the failure matters.
    void cut_end(Scenario& sc) const {
        // A failure at offset 5000 ends the run at 5100; an event at exactly 5100 stays.
        const std::uint32_t end = failure_.offset + EndMarginMs;
        std::erase_if(sc.events, [&](const TimedEvent& e) { return e.at > end; });
        std::erase_if(sc.stalls, [&](const FrameStall& s) { return s.at > end; });
        sc.end_ms = end;
    }

    // Start later: drop what comes before a cut, move the rest earlier and the start
    // tick later by as much, so every tick stays what it was.
    void cut_start() {
        const std::uint32_t offsets[] = {200, 1000, 3000, 10'000, 30'000, 120'000, 600'000};
        for (std::uint32_t before : offsets) {
            // Tries the shortest lead-in first. For a failure at 5000 the cuts are 4800, 4000 and
            // 2000, and the loop stops at 10,000 because that much time does not precede it. The
            // first cut that still fails is kept.
            if (failure_.offset <= before) break;
            const std::uint32_t cut = failure_.offset - before;
            Scenario c = best_;
            std::erase_if(c.events, [&](const TimedEvent& e) { return e.at < cut; });
            std::erase_if(c.stalls, [&](const FrameStall& s) { return s.at < cut; });
            for (TimedEvent& e : c.events) e.at -= cut;
            for (FrameStall& s : c.stalls) s.at -= cut;
            // With a cut of 4800, an event at 4900 moves to 100 while the start tick grows by
            // 4800, so their sum is unchanged. The unsigned addition wraps at 32 bits just as the
            // counter does.
            c.start_tick += cut;
            c.end_ms = *c.end_ms - cut;
            if (attempt(std::move(c))) return;
        }
    }

    template <typename T>
    void drop_chunks(std::vector<T> Scenario::*list, std::size_t chunk) {
        // The size is read afresh on each pass because an accepted attempt replaces best_ and may
        // also trim its end.
        for (std::size_t i = 0; i < (best_.*list).size() && budget();) {
            Scenario c = best_;
            std::vector<T>& items = c.*list;
            const std::size_t n = std::min(chunk, items.size() - i);
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i),
                        items.begin() + static_cast<std::ptrdiff_t>(i + n));
            // After a success the following items have moved down to i, so i stays put; after a
            // failure it steps over the chunk that is needed.
            if (!attempt(std::move(c))) i += n;
        }
    }

    void simplify_settings() {
        // A default-made scenario supplies the plain value for each setting that is reset below.
        const Scenario plain;
        const auto try_change = [&](auto change) {
            Scenario c = best_;
            change(c);
            attempt(std::move(c));
        };
        // Going backwards keeps i valid: a removal shifts only the entries behind it, and those
        // have been tried already.
        for (std::size_t i = best_.missing_models.size(); i-- > 0;)
            try_change([&](Scenario& c) {
                c.missing_models.erase(c.missing_models.begin() + static_cast<std::ptrdiff_t>(i));
            });
        for (std::size_t i = best_.never_loads.size(); i-- > 0;)
            try_change([&](Scenario& c) {
                c.never_loads.erase(c.never_loads.begin() + static_cast<std::ptrdiff_t>(i));
            });
        // Iterates over a copy, because an accepted attempt replaces best_ and would invalidate
        // iterators into its map.
        const auto loads = best_.model_load_frames;
        for (const auto& [name, frames] : loads)
            try_change([&](Scenario& c) { c.model_load_frames.erase(name); });
        try_change([&](Scenario& c) { c.world.load_frames = plain.world.load_frames; });
        try_change([&](Scenario& c) { c.world.in_vehicle.reset(); });
        try_change([&](Scenario& c) { c.world.player_model = plain.world.player_model; });
        try_change([&](Scenario& c) {
            c.world.player_position = plain.world.player_position;
            c.world.player_heading = plain.world.player_heading;
        });
        try_change([&](Scenario& c) { c.world.respawn_ms = plain.world.respawn_ms; });
        try_change([&](Scenario& c) {
            c.world.width = plain.world.width;
            c.world.height = plain.world.height;
        });
        // Both fields are reset in one trial because together they decide the frame length.
        try_change([&](Scenario& c) {
            c.fps = plain.fps;
            c.frame_ms = plain.frame_ms;
        });
    }

    Scenario best_;
    Failure failure_;
    // Held by reference, so the caller's string must outlive the Shrinker; shrink() makes and runs
    // it within one expression.
    const std::string& plugin_;
    bool stub_unknown_;
    ShrinkLimits limits_;
    std::chrono::steady_clock::time_point started_;
    int trials_ = 0;
};

std::string failure_line(const Failure& f) {
    return "[" + f.check + "] " + f.message + " at " + format_offset(f.offset) + " (frame " +
           std::to_string(f.frame) + ", tick " + std::to_string(f.tick) + ")";
}

} // namespace

Shrunk shrink(const Scenario& scenario, const Failure& failure, const std::string& plugin,
              const ShrinkLimits& limits, bool stub_unknown) {
    return Shrinker(scenario, failure, plugin, limits, stub_unknown).run();
}

std::string format_offset(std::uint32_t ms) {
    char buf[32];
    // Minutes are not carried into hours: 3,605,007 ms gives "60:05.007".
    std::snprintf(buf, sizeof buf, "%u:%02u.%03u", ms / 60'000, ms / 1000 % 60, ms % 1000);
    return buf;
}

std::string write_replay(const std::string& dir, const std::string& file, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return "cannot write " + file + " (" + ec.message() + ")";
    // Cleared so that a reason reported below comes from this write and not from an earlier call.
    errno = 0;
    std::ofstream out(file, std::ios::binary);
    out << text;
    // Closing flushes what is still buffered, so the test has to follow it to notice a write that
    // fails only then.
    out.close();
    if (!out)
        return "cannot write " + file + " (" + (errno ? std::strerror(errno) : "the write failed") +
               ")";
    return "";
}

//-----------------------------------------------------------------------------
// A soak seed
//-----------------------------------------------------------------------------

SeedReport soak_seed(std::uint64_t seed, std::uint32_t minutes, const std::string& plugin,
                     const std::string& out_dir, const ShrinkLimits& limits, bool stub_unknown) {
    SeedReport report;
    report.seed = seed;
    report.minutes = minutes;
    SoakPlan plan = make_plan(seed, minutes);
    report.faults = plan.faults;
    // The run is the file read back, so a failure replays from the text alone.
    const std::string name = "seed-" + std::to_string(seed);
    Scenario scenario;
    try {
        scenario = parse_scenario(scenario_text(plan.scenario), name);
    } catch (const std::exception& e) { // no statement for an event, or it reads back wrong
        // The seed fails under the check name "plan" before any run, so the report has fault
        // counts but no statistics or game time.
        report.failure =
            Failure{"plan", std::string("the generated scenario does not read back: ") + e.what()};
        return report;
    }
    RunOutcome out = run_checked(scenario, plugin, stub_unknown);
    report.stats = out.stats;
    report.game_ms = out.game_ms;
    if (!out.failure) return report;
    // The report keeps the failure of the full run. The shrunk scenario's own failure, with its
    // own offset, goes into the file's header.
    report.failure = out.failure;

    const Shrunk small = shrink(scenario, *out.failure, plugin, limits, stub_unknown);
    const std::string header =
        "# Soak seed " + std::to_string(seed) + " (" + std::to_string(minutes) +
        " minutes), shrunk in " + std::to_string(small.trials) + " runs.\n# " +
        failure_line(small.failure) + "\n# Replay: cinderlock-sim soak --replay THIS_FILE" +
        (stub_unknown ? " --stub-unknown" : "") + "\n";
    const std::string text = scenario_text(small.scenario, header);
    report.replay_file = (std::filesystem::path(out_dir) / (name + ".scenario")).string();
    // If the file can't be written the replay is skipped, but the failure stays in the report and
    // the note gives the reason.
    if (const std::string error = write_replay(out_dir, report.replay_file, text); !error.empty()) {
        report.note = "WARNING: " + error;
        return report;
    }

    // The written file must fail the same way on its own.
    try {
        // Parses the text in memory, header included, rather than reading the file back from disk;
        // the path serves as the scenario's name.
        const RunOutcome again =
            run_checked(parse_scenario(text, report.replay_file), plugin, stub_unknown);
        // As in shrinking, the same check name is enough for a match, and the note shows where the
        // replay failed.
        report.note = again.failure && again.failure->check == small.failure.check
                          ? "replays: " + failure_line(*again.failure)
                          : "WARNING: the written scenario does not replay the failure";
    } catch (const ScenarioError& e) {
        report.note = std::string("WARNING: the written scenario does not read back: ") + e.what();
    }
    return report;
}

} // namespace sim::soak
