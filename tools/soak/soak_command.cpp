// soak_command.cpp: cinderlock-sim soak, many seeds of random play with every
// invariant checked in every frame, and the replay of the scenarios it writes.
#include "commands.h"

#include "cli/command_line.h"
#include "cli/watched_child.h"

#include "scenario/scenario.h"
#include "scenario/writer.h"
#include "soak/runner.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace sim::soak;

namespace {

// The letters M, N, K and DIR are the type names that add_options gives the options, and
// DIR/seed-N.scenario is the name write_unshrunk builds, so a change in one place has to be made
// in the others.
constexpr const char* Description =
    "Plays M minutes of game time for each of the seeds N .. N+K-1 with random but\n"
    "reproducible input (keys, frame timing, world events, missing and slow models) and\n"
    "checks the plug-in's invariants in every frame. A failure prints its seed, shrinks\n"
    "its input while it still fails and writes the result as DIR/seed-N.scenario.\n"
    "With --replay it runs scenario files with the same checks instead.";

// What a run works from once check_options has passed it. A replay list that is not empty selects
// replay mode, where the seed, job and shrink settings are not used.
struct Options {
    std::uint64_t seed = 1;
    std::uint64_t seeds = 1;
    std::uint32_t minutes = 60;
    unsigned jobs = 1;
    std::string out = "soak-failures";
    double shrink_seconds = 300;
    std::vector<std::string> replay;
    std::string plugin = CINDERLOCK_PLUGIN_PATH;
    bool stub_unknown = false;
};

// Values as the command line gives them, before check_options folds them into Options: the shrink
// time is read in whole seconds here and becomes a double there.
struct Args {
    unsigned shrink_seconds = 300;
    std::vector<std::string> files; // after --replay, one or more
};

// The parser keeps references to the fields of o and a and fills them during parse, so both have
// to outlive it. A field whose option is not given keeps its initial value, which is why the
// defaults in the help texts must match the initializers.
void add_options(CLI::App& app, Options& o, Args& a) {
    app.add_option("--seed", o.seed, "first seed (default 1)")->type_name("N");
    // The lower bound of 1 means a run has at least one seed to report. The empty description
    // keeps the range out of the help text.
    app.add_option("--seeds", o.seeds, "number of seeds (default 1)")
        ->type_name("K")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1'000'000}).description(""));
    app.add_option("--minutes", o.minutes, "game time per seed (default 60)")
        ->type_name("M")
        ->check(CLI::Range(1u, 60u * 24 * 7).description(""));
    // run_seeds relies on at least one job: with 0 it would start no child and then wait for one.
    app.add_option("--jobs", o.jobs, "seeds run at once, each in its own process (default 1)")
        ->type_name("J")
        ->check(CLI::Range(1u, 256u).description(""));
    app.add_option("--out", o.out, "where failing scenarios are written (default soak-failures)")
        ->type_name("DIR");
    app.add_option("--shrink-seconds", a.shrink_seconds,
                   "time allowed for shrinking one failure (default 300)")
        ->type_name("S")
        ->check(CLI::Range(0u, 86'400u).description(""));
    // At least one file is needed and there is no upper limit, so the option takes the file names
    // that follow it up to the next option.
    app.add_option("--replay", o.replay,
                   "run scenario files with the same checks (regressions) instead of seeds")
        ->type_name("FILE...")
        ->expected(1, -1);
    // This catches names that --replay did not take itself. In "--replay a --jobs 2 b", a goes to
    // the replay list and b comes here.
    app.add_option("FILE", a.files, "more files to replay, after --replay");
    app.add_option("--plugin", o.plugin,
                   "the plug-in module to load; a bare name is the file in the current folder")
        ->type_name("PATH")
        ->transform(cli::plugin_file());
    app.add_flag("--stub-unknown", o.stub_unknown,
                 "answer natives the simulated game lacks with 0 and go on, instead of failing "
                 "the seed");
}

// A usage error in one line, or empty.
std::string check_options(Options& o, const Args& a) {
    // This test has to come before the insert below, which would make the replay list non-empty
    // and hide a stray argument given without --replay.
    if (!a.files.empty() && o.replay.empty()) return "unexpected argument " + a.files.front();
    o.replay.insert(o.replay.end(), a.files.begin(), a.files.end());
    o.shrink_seconds = a.shrink_seconds;
    if (o.out.empty()) return "--out needs a folder";
    if (o.plugin.empty()) return "--plugin needs the path of a plug-in module";
    return "";
}

//-----------------------------------------------------------------------------
// A seed's report through a pipe, from the process that ran it
//-----------------------------------------------------------------------------

std::string encode(const SeedReport& r) {
    // The order of the fields is the whole format, with no names or version in it, so a change
    // here needs the same change in decode. Numbers come first, then the fault counts on one line,
    // then 0 or 1 for a failure, and the failure's fields only after a 1.
    std::ostringstream out;
    out << r.seed << '\n'
        << r.minutes << '\n'
        << r.game_ms << '\n'
        << r.stats.frames << '\n'
        << r.stats.nav_steps << '\n'
        << r.stats.selects << '\n'
        << r.stats.entities_created << '\n'
        << r.stats.menu_frames << '\n'
        << r.stats.status_frames << '\n';
    for (std::uint64_t f : r.faults) out << f << ' ';
    out << '\n' << (r.failure ? 1 : 0) << '\n';
    if (r.failure) {
        out << r.failure->check << '\n'
            << r.failure->message << '\n'
            << r.failure->frame << '\n'
            << r.failure->tick << '\n'
            << r.failure->offset << '\n'
            << r.replay_file << '\n'
            << r.note << '\n';
    }
    return out.str();
}

// Reads the fields in the order encode wrote them. False means the text was empty or broke off
// early, and r may then be partly filled, so the caller must not use it.
bool decode(const std::string& text, SeedReport& r) {
    std::istringstream in(text);
    in >> r.seed >> r.minutes >> r.game_ms >> r.stats.frames >> r.stats.nav_steps >>
        r.stats.selects >> r.stats.entities_created >> r.stats.menu_frames >> r.stats.status_frames;
    for (std::uint64_t& f : r.faults) in >> f;
    int failed = 0;
    in >> failed;
    // This is checked before failed is trusted: a stream that broke off earlier would otherwise
    // pass for a seed without a failure.
    if (!in) return false;
    if (failed) {
        Failure f;
        in >> f.check;
        // Reading with >> stops before the line's end. Without skipping that one character,
        // getline would return an empty message and the message itself would be read as the frame
        // number.
        in.ignore(1);
        std::getline(in, f.message);
        in >> f.frame >> f.tick >> f.offset;
        // The newline after the offset is skipped for the same reason. The two lines that follow
        // are read whole, so paths and notes may contain spaces, and an empty one still counts as
        // read.
        in.ignore(1);
        std::getline(in, r.replay_file);
        std::getline(in, r.note);
        r.failure = f;
    }
    return static_cast<bool>(in);
}

//-----------------------------------------------------------------------------
// Output
//-----------------------------------------------------------------------------

// A seed whose process a crash or a hang of the plug-in ended: no stats, no shrink.
bool ended_process(const SeedReport& r) {
    // These are the three names end_check can give, so a new name there has to be added here, or
    // print_seed would show a line of zero statistics for such a seed.
    return r.failure && (r.failure->check == "crash" || r.failure->check == "hang" ||
                         r.failure->check == "process");
}

void print_seed(const SeedReport& r) {
    const auto seed = static_cast<unsigned long long>(r.seed);
    if (ended_process(r)) {
        std::printf("seed %llu: FAILED: %s\n", seed, r.failure->message.c_str());
    } else {
        std::printf(
            "seed %llu: %s of game time, %llu frames, %llu navigation steps, %llu "
            "selects, %llu entities: %s\n",
            seed, format_offset(r.game_ms).c_str(), static_cast<unsigned long long>(r.stats.frames),
            static_cast<unsigned long long>(r.stats.nav_steps),
            static_cast<unsigned long long>(r.stats.selects),
            static_cast<unsigned long long>(r.stats.entities_created), r.failure ? "FAILED" : "ok");
        if (r.failure)
            std::printf("  seed %llu broke [%s] at %s (frame %llu, tick %u): %s\n", seed,
                        r.failure->check.c_str(), format_offset(r.failure->offset).c_str(),
                        static_cast<unsigned long long>(r.failure->frame), r.failure->tick,
                        r.failure->message.c_str());
    }
    // Both kinds of failure share this part, so a seed whose process ended also gets its replay
    // command.
    if (r.failure && !r.replay_file.empty())
        std::printf("  scenario: %s\n  %s\n  replay: cinderlock-sim soak --replay %s\n",
                    r.replay_file.c_str(), r.note.c_str(), r.replay_file.c_str());
    // Output to a file or pipe is buffered in blocks; the flush shows each seed's line as soon as
    // that seed is done, which matters in runs that last hours.
    std::fflush(stdout);
}

// Adds up the reports of all seeds. Those whose process ended carry zero counts, so they add to
// the number of seeds and of failures but not to the time, frames or faults.
void print_summary(const std::vector<SeedReport>& reports, double seconds) {
    FaultCounts faults{};
    std::uint64_t frames = 0, game_ms = 0, steps = 0, selects = 0, entities = 0, menu_frames = 0,
                  status_frames = 0;
    std::size_t failed = 0;
    for (const SeedReport& r : reports) {
        // The position in the array is the value of the Fault enumerator, which is how the
        // printing loop below finds each count's name.
        for (std::size_t i = 0; i < FaultCount; ++i) faults[i] += r.faults[i];
        frames += r.stats.frames;
        game_ms += r.game_ms;
        steps += r.stats.nav_steps;
        selects += r.stats.selects;
        entities += r.stats.entities_created;
        menu_frames += r.stats.menu_frames;
        status_frames += r.stats.status_frames;
        failed += r.failure ? 1 : 0;
    }
    // Game time is summed in milliseconds: 5,400,000 prints as 90.0 minutes and 1.5 hours. It is
    // the time played by all seeds together, so with several jobs it is not comparable to the wall
    // time of one process.
    std::printf("\nsoak: %zu seeds, %.1f minutes of game time (%.1f hours), %llu frames, %.0f s "
                "wall time\n",
                reports.size(), static_cast<double>(game_ms) / 60'000.0,
                static_cast<double>(game_ms) / 3'600'000.0, static_cast<unsigned long long>(frames),
                seconds);
    std::printf("  %llu navigation steps, %llu selects, %llu entities created, %llu frames with a "
                "menu, %llu with a status message\n",
                static_cast<unsigned long long>(steps), static_cast<unsigned long long>(selects),
                static_cast<unsigned long long>(entities),
                static_cast<unsigned long long>(menu_frames),
                static_cast<unsigned long long>(status_frames));
    std::printf("faults injected:\n");
    for (std::size_t i = 0; i < FaultCount; ++i)
        std::printf("  %10llu  %s\n", static_cast<unsigned long long>(faults[i]),
                    std::string(fault_name(static_cast<Fault>(i))).c_str());
    std::printf("failures: %zu\n", failed);
    for (const SeedReport& r : reports)
        if (r.failure)
            std::printf("  seed %llu: [%s] %s\n", static_cast<unsigned long long>(r.seed),
                        r.failure->check.c_str(), r.replay_file.c_str());
}

// A seed whose process ended: its whole scenario, so that it can be replayed; "" or
// what failed in `error`.
std::string write_unshrunk(std::uint64_t seed, const Options& o, const std::string& why,
                           std::string& error) {
    const std::string header = "# Soak seed " + std::to_string(seed) + " (" +
                               std::to_string(o.minutes) + " minutes), not shrunk: " + why +
                               ".\n# Replay: cinderlock-sim soak --replay THIS_FILE\n";
    // Seed 7 with the default folder gives soak-failures/seed-7.scenario. The path is returned
    // even when writing fails, so the caller has to look at error to know whether the file is
    // there.
    const std::string file =
        (std::filesystem::path(o.out) / ("seed-" + std::to_string(seed) + ".scenario")).string();
    // The process that ran the seed left no scenario behind, so the plan is made again from the
    // seed and the minutes. This works only as long as make_plan gives the same plan for the same
    // two values.
    error = sim::soak::write_replay(
        o.out, file, sim::scenario_text(make_plan(seed, o.minutes).scenario, header));
    return file;
}

//-----------------------------------------------------------------------------
// Running seeds, each in a child process
//-----------------------------------------------------------------------------

// The check a process's end is told under.
const char* end_check(const cli::ChildEnd& end) {
    switch (end.kind) {
    case cli::ChildEnd::Crashed: return "crash";
    case cli::ChildEnd::Hung: return "hang";
    // This covers a process that exited by itself but gave no usable report.
    default: return "process";
    }
}

// What a seed's process told, or the failure its end is.
SeedReport seed_report(std::uint64_t seed, const cli::ChildEnd& end, const Options& o) {
    SeedReport r;
    // All three conditions are needed: an exit code of 0 with output that cannot be decoded is
    // still a failure, told as "ended with exit code 0".
    if (end.kind == cli::ChildEnd::Exited && end.code == 0 && decode(end.output, r)) return r;
    // A decode that failed halfway may have left values in r, so it is cleared before the failure
    // is filled in.
    r = SeedReport{};
    r.seed = seed;
    r.minutes = o.minutes;
    const std::string why =
        end.kind == cli::ChildEnd::Exited
            ? "the process running the seed ended with exit code " + std::to_string(end.code)
            : end.fault;
    // What it played and injected is unknown: none of it is counted.
    // The beat counts frames from 1; the trace numbers them from 0.
    r.failure = Failure{end_check(end), why, end.frame ? end.frame - 1 : 0};
    std::string error;
    r.replay_file = write_unshrunk(seed, o, why, error);
    // A failed write does not replace the seed's failure; it only turns the note into a warning,
    // which print_seed shows under the scenario's path.
    r.note =
        error.empty() ? "not shrunk: the run ends the process that runs it" : "WARNING: " + error;
    return r;
}

// Each seed in its own process, so that a crash or a hang of the plug-in fails that
// seed and the others go on; at most `jobs` at once.
std::vector<SeedReport> run_seeds(const Options& o) {
    const ShrinkLimits limits{400, o.shrink_seconds};
    // One past the last seed: --seed 5 --seeds 3 gives 8, so seeds 5, 6 and 7 run.
    const std::uint64_t end = o.seed + o.seeds;
    std::vector<SeedReport> reports;
    std::vector<cli::Child> children;
    // Kept in step with children: the same index means the same process in both.
    std::vector<std::uint64_t> seeds; // each child's
    // Each pass either starts one child or waits for one to end, and the loop goes on until no
    // seed is left to start and no child is running. With seeds 5 to 7 and two jobs, 5 and 6
    // start, and 7 starts once either has ended.
    for (std::uint64_t next = o.seed; next < end || !children.empty();) {
        if (next < end && children.size() < o.jobs) {
            const std::uint64_t seed = next;
            std::string error;
            auto child = cli::start_child(
                [&](int out) {
                    // The report travels as text through the pipe, and the lambda's result is the
                    // child's exit code. A report that could not be written gives 1, which
                    // seed_report turns into a failure of the seed.
                    return cli::write_all(out, encode(soak_seed(seed, o.minutes, o.plugin, o.out,
                                                                limits, o.stub_unknown)))
                               ? 0
                               : 1;
                },
                error);
            if (!child) {
                std::fprintf(stderr, "cinderlock-sim soak: %s\n", error.c_str());
                // Giving up here leaves fewer reports than seeds asked for, which is how
                // soak_command knows to return 1.
                next = end; // the seeds under way end; no more start
                continue;
            }
            children.push_back(std::move(*child));
            seeds.push_back(next++);
            continue;
        }
        cli::ChildEnd ended;
        const std::size_t i = cli::wait_any(children, ended);
        const std::uint64_t seed = seeds[i];
        // wait_any gives the index of the child that ended, and the seed at that index has to go
        // as well, or later children would be reported under the wrong seeds.
        seeds.erase(seeds.begin() + static_cast<std::ptrdiff_t>(i));
        reports.push_back(seed_report(seed, ended, o));
        print_seed(reports.back());
    }
    // Reports arrive in the order the processes end, which varies with several jobs. Sorting makes
    // the summary's list of failures come out in seed order.
    std::sort(reports.begin(), reports.end(),
              [](const SeedReport& a, const SeedReport& b) { return a.seed < b.seed; });
    return reports;
}

// One scenario file with the checks, in a child process: its line, and 0 or 3.
int replay_one(const std::string& file, const sim::Scenario& scenario, const Options& o) {
    // The result becomes the exit code of the child, and replay reads 3 as a broken invariant,
    // apart from codes that mean the process itself went wrong.
    const RunOutcome out = run_checked(scenario, o.plugin, o.stub_unknown);
    if (!out.failure) {
        std::printf("%s: ok, %s of game time, %llu frames, every invariant held\n", file.c_str(),
                    format_offset(out.game_ms).c_str(),
                    static_cast<unsigned long long>(out.stats.frames));
        return 0;
    }
    std::printf("%s: [%s] %s at %s (frame %llu, tick %u)\n", file.c_str(),
                out.failure->check.c_str(), out.failure->message.c_str(),
                format_offset(out.failure->offset).c_str(),
                static_cast<unsigned long long>(out.failure->frame), out.failure->tick);
    return 3;
}

// Replays the files one after another and keeps the most telling exit code: 3 for a failure, else
// 2 for a scenario that could not be loaded, else 0. Other errors return 1 at once, and the
// remaining files are not run.
int replay(const Options& o) {
    int code = 0;
    for (const std::string& file : o.replay) {
        sim::Scenario scenario;
        try {
            scenario = sim::load_scenario(file);
        } catch (const sim::ScenarioError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            // A 2 never replaces a 3 from an earlier file, while a later failure does replace a 2.
            // A bad file followed by a failing one ends with 3, and so does the reverse order.
            code = code == 0 ? 2 : code;
            continue;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cinderlock-sim soak: %s\n", e.what());
            return 1;
        }
        std::string error;
        // The scenario is loaded before the child starts, so a bad file is told by this process
        // and does not look like a child that ended badly.
        const auto end =
            cli::run_watched([&](int) { return replay_one(file, scenario, o); }, error);
        if (!end) {
            std::fprintf(stderr, "cinderlock-sim soak: %s\n", error.c_str());
            return 1;
        }
        // A child that crashed or hung did not return from replay_one, so its result line is
        // printed here instead.
        if (end->kind != cli::ChildEnd::Exited) {
            std::printf("%s: [%s] %s\n", file.c_str(), end_check(*end), end->fault.c_str());
            std::fflush(stdout);
        }
        // A crash or a hang counts the same as a broken invariant, and the next file still gets
        // its turn.
        if (end->kind != cli::ChildEnd::Exited || end->code == 3) {
            code = 3;
        } else if (end->code != 0) {
            std::fprintf(stderr, "cinderlock-sim soak: replaying %s ended with exit code %d\n",
                         file.c_str(), end->code);
            return 1;
        }
    }
    return code;
}

} // namespace

int soak_command(int argc, char** argv) {
    Options o;
    Args args;
    cli::CommandLine cl("soak", Description, cli::SoakExitCodes);
    add_options(cl.app, o, args);
    // A value here means the command line already settled the outcome, and it is returned before
    // anything runs.
    if (const auto code = cl.parse(argc, argv)) return *code;
    if (const std::string error = check_options(o, args); !error.empty())
        return cl.usage_error(error);
    if (!o.replay.empty()) return replay(o);
    // The steady clock is used because a change of the system time during a long run would distort
    // the wall time.
    const auto started = std::chrono::steady_clock::now();
    const std::vector<SeedReport> reports = run_seeds(o);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    print_summary(reports, spent.count());
    // Failures are looked for before the count is compared, so a broken seed gives 3 even when
    // some seeds could not be started.
    for (const SeedReport& r : reports)
        if (r.failure) return 3;
    return reports.size() == o.seeds ? 0 : 1;
}
