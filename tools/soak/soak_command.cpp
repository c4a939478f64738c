// soak_command.cpp: cinderlock-sim soak, many seeds of random play with every
// invariant checked in every frame, and the replay of the scenarios it writes.
#include "commands.h"

#include "cli/command_line.h"

#include "scenario/scenario.h"
#include "scenario/writer.h"
#include "soak/runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace sim::soak;

namespace {

constexpr const char* Description =
    "Plays M minutes of game time for each of the seeds N .. N+K-1 with random but\n"
    "reproducible input (keys, frame timing, world events, missing and slow models) and\n"
    "checks the plug-in's invariants in every frame. A failure prints its seed, shrinks\n"
    "its input while it still fails and writes the result as DIR/seed-N.scenario.\n"
    "With --replay it runs scenario files with the same checks instead.";

struct Options {
    std::uint64_t seed = 1;
    std::uint64_t seeds = 1;
    std::uint32_t minutes = 60;
    unsigned jobs = 1;
    std::string out = "soak-failures";
    double shrink_seconds = 300;
    std::vector<std::string> replay;
    std::string plugin = CINDERLOCK_PLUGIN_PATH;
};

struct Args {
    unsigned shrink_seconds = 300;
    std::vector<std::string> files; // after --replay, one or more
};

void add_options(CLI::App& app, Options& o, Args& a) {
    app.add_option("--seed", o.seed, "first seed (default 1)")->type_name("N");
    app.add_option("--seeds", o.seeds, "number of seeds (default 1)")
        ->type_name("K")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1'000'000}).description(""));
    app.add_option("--minutes", o.minutes, "game time per seed (default 60)")
        ->type_name("M")
        ->check(CLI::Range(1u, 60u * 24 * 7).description(""));
    app.add_option("--jobs", o.jobs, "seeds run at once, each in its own process (default 1)")
        ->type_name("J")
        ->check(CLI::Range(1u, 256u).description(""));
    app.add_option("--out", o.out, "where failing scenarios are written (default soak-failures)")
        ->type_name("DIR");
    app.add_option("--shrink-seconds", a.shrink_seconds,
                   "time allowed for shrinking one failure (default 300)")
        ->type_name("S")
        ->check(CLI::Range(0u, 86'400u).description(""));
    app.add_option("--replay", o.replay,
                   "run scenario files with the same checks (regressions) instead of seeds")
        ->type_name("FILE...")
        ->expected(1, -1);
    app.add_option("FILE", a.files, "more files to replay, after --replay");
    app.add_option("--plugin", o.plugin, "the plug-in module to load")->type_name("PATH");
}

// A usage error in one line, or empty.
std::string check_options(Options& o, const Args& a) {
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

bool decode(const std::string& text, SeedReport& r) {
    std::istringstream in(text);
    in >> r.seed >> r.minutes >> r.game_ms >> r.stats.frames >> r.stats.nav_steps >>
        r.stats.selects >> r.stats.entities_created >> r.stats.menu_frames >> r.stats.status_frames;
    for (std::uint64_t& f : r.faults) in >> f;
    int failed = 0;
    in >> failed;
    if (!in) return false;
    if (failed) {
        Failure f;
        in >> f.check;
        in.ignore(1);
        std::getline(in, f.message);
        in >> f.frame >> f.tick >> f.offset;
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

void print_seed(const SeedReport& r) {
    std::printf("seed %llu: %s of game time, %llu frames, %llu navigation steps, %llu selects, "
                "%llu entities: %s\n",
                static_cast<unsigned long long>(r.seed), format_offset(r.game_ms).c_str(),
                static_cast<unsigned long long>(r.stats.frames),
                static_cast<unsigned long long>(r.stats.nav_steps),
                static_cast<unsigned long long>(r.stats.selects),
                static_cast<unsigned long long>(r.stats.entities_created),
                r.failure ? "FAILED" : "ok");
    if (r.failure) {
        std::printf("  seed %llu broke [%s] at %s (frame %llu, tick %u): %s\n",
                    static_cast<unsigned long long>(r.seed), r.failure->check.c_str(),
                    format_offset(r.failure->offset).c_str(),
                    static_cast<unsigned long long>(r.failure->frame), r.failure->tick,
                    r.failure->message.c_str());
        if (!r.replay_file.empty())
            std::printf("  scenario: %s\n  %s\n  replay: cinderlock-sim soak --replay %s\n",
                        r.replay_file.c_str(), r.note.c_str(), r.replay_file.c_str());
    }
    std::fflush(stdout);
}

void print_summary(const std::vector<SeedReport>& reports, double seconds) {
    FaultCounts faults{};
    std::uint64_t frames = 0, game_ms = 0, steps = 0, selects = 0, entities = 0, menu_frames = 0,
                  status_frames = 0;
    std::size_t failed = 0;
    for (const SeedReport& r : reports) {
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

// A seed whose process died: its whole scenario, so that it can be replayed.
std::string write_unshrunk(std::uint64_t seed, const Options& o) {
    const std::string header = "# Soak seed " + std::to_string(seed) + " (" +
                               std::to_string(o.minutes) +
                               " minutes): the process running it died.\n";
    std::error_code ec;
    std::filesystem::create_directories(o.out, ec);
    const std::string file =
        (std::filesystem::path(o.out) / ("seed-" + std::to_string(seed) + ".scenario")).string();
    std::ofstream(file, std::ios::binary)
        << sim::scenario_text(make_plan(seed, o.minutes).scenario, header);
    return file;
}

//-----------------------------------------------------------------------------
// Running seeds, in this process or in child processes
//-----------------------------------------------------------------------------

std::vector<SeedReport> run_seeds(const Options& o) {
    const ShrinkLimits limits{400, o.shrink_seconds};
    std::vector<SeedReport> reports;
    if (o.jobs == 1) {
        for (std::uint64_t s = o.seed; s < o.seed + o.seeds; ++s) {
            reports.push_back(soak_seed(s, o.minutes, o.plugin, o.out, limits));
            print_seed(reports.back());
        }
        return reports;
    }
    struct Child {
        std::uint64_t seed;
        int fd;
    };
    std::map<pid_t, Child> children;
    std::uint64_t next = o.seed;
    const auto collect = [&] {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        const auto it = children.find(pid);
        if (it == children.end()) return;
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(it->second.fd, buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
        close(it->second.fd);
        SeedReport r;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !decode(text, r)) {
            r = SeedReport{};
            r.seed = it->second.seed;
            r.minutes = o.minutes;
            r.failure = Failure{"host-contract", "the process running the seed died (status " +
                                                     std::to_string(status) + ")"};
            r.replay_file = write_unshrunk(it->second.seed, o);
            r.note = "not shrunk: the run crashed the process";
        }
        children.erase(it);
        print_seed(r);
        reports.push_back(std::move(r));
    };
    while (next < o.seed + o.seeds || !children.empty()) {
        if (next < o.seed + o.seeds && children.size() < o.jobs) {
            int fds[2];
            if (pipe(fds) != 0) {
                std::perror("cinderlock-sim soak: pipe");
                break;
            }
            std::fflush(stdout);
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                const std::string text =
                    encode(soak_seed(next, o.minutes, o.plugin, o.out, limits));
                std::size_t done = 0;
                while (done < text.size()) {
                    const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
                    if (n <= 0) _exit(1);
                    done += static_cast<std::size_t>(n);
                }
                _exit(0);
            }
            close(fds[1]);
            if (pid < 0) {
                close(fds[0]);
                std::perror("cinderlock-sim soak: fork");
                break;
            }
            children[pid] = {next++, fds[0]};
        } else {
            collect();
        }
    }
    std::sort(reports.begin(), reports.end(),
              [](const SeedReport& a, const SeedReport& b) { return a.seed < b.seed; });
    return reports;
}

int replay(const Options& o) {
    int code = 0;
    for (const std::string& file : o.replay) {
        sim::Scenario scenario;
        try {
            scenario = sim::load_scenario(file);
        } catch (const sim::ScenarioError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            code = code == 0 ? 2 : code;
            continue;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cinderlock-sim soak: %s\n", e.what());
            return 1;
        }
        const RunOutcome out = run_checked(scenario, o.plugin);
        if (out.failure) {
            std::printf("%s: [%s] %s at %s (frame %llu, tick %u)\n", file.c_str(),
                        out.failure->check.c_str(), out.failure->message.c_str(),
                        format_offset(out.failure->offset).c_str(),
                        static_cast<unsigned long long>(out.failure->frame), out.failure->tick);
            code = 3;
        } else {
            std::printf("%s: ok, %s of game time, %llu frames, every invariant held\n",
                        file.c_str(), format_offset(out.game_ms).c_str(),
                        static_cast<unsigned long long>(out.stats.frames));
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
    if (const auto code = cl.parse(argc, argv)) return *code;
    if (const std::string error = check_options(o, args); !error.empty())
        return cl.usage_error(error);
    if (!o.replay.empty()) return replay(o);
    const auto started = std::chrono::steady_clock::now();
    const std::vector<SeedReport> reports = run_seeds(o);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    print_summary(reports, spent.count());
    for (const SeedReport& r : reports)
        if (r.failure) return 3;
    return reports.size() == o.seeds ? 0 : 1;
}
