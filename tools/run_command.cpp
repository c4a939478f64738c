// run_command.cpp: cinderlock-sim run, one run of the plug-in through a scenario,
// with its report, summary, trace and screen pictures.
#include "commands.h"

#include "cli/command_line.h"

#include "report/report.h"
#include "report/summary.h"
#include "report/svg.h"
#include "report/trace.h"
#include "scenario/scenario.h"
#include "simulation.h"
#include "world/ascii.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include "cli/trace_lock.h"
#include "cli/watched_child.h"
#endif

namespace {

constexpr const char* Description =
    "Runs the plug-in in the simulated game through a scenario file and prints a short\n"
    "report (messages shown, what happened, the player at the end, native calls).";

struct Shot {
    std::uint32_t ms = 0;
    std::string file;
    bool taken = false;
};

struct Options {
    std::string scenario;
    std::optional<std::string> summary, trace;
    std::vector<Shot> shots;
    bool quiet = false;
    bool stub_unknown = false;
    std::string plugin = CINDERLOCK_PLUGIN_PATH;
};

//-----------------------------------------------------------------------------
// Arguments
//-----------------------------------------------------------------------------

std::optional<Shot> parse_shot(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size())
        return std::nullopt;
    Shot shot;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + colon, shot.ms);
    if (ec != std::errc() || end != text.data() + colon) return std::nullopt;
    shot.file = std::string(text.substr(colon + 1));
    return shot;
}

// The options as given, before they are checked.
struct Args {
    std::string summary, trace;
    std::vector<std::string> shots;
};

void add_options(CLI::App& app, Options& o, Args& a) {
    app.add_option("SCENARIO", o.scenario, "the scenario file to run")
        ->type_name("FILE")
        ->required();
    app.add_option("--summary", a.summary, "write the final world as JSON ('-': standard output)")
        ->type_name("FILE|-");
    app.add_option("--trace", a.trace,
                   "write one JSON line per native call, host event, key message and world "
                   "event ('-': standard output)")
        ->type_name("FILE|-");
    app.add_option("--shot", a.shots,
                   "picture of the screen in the first frame at or after MS milliseconds from "
                   "the start (may be given more than once)")
        ->type_name("MS:FILE.svg")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("-q,--quiet", o.quiet, "no report");
    app.add_option("--plugin", o.plugin,
                   "the plug-in module to load; a bare name is the file in the current folder "
                   "(default: the one built with this program)")
        ->type_name("PATH")
        ->transform(cli::plugin_file());
    app.add_flag("--stub-unknown", o.stub_unknown,
                 "answer natives the simulated game lacks with 0 and go on (listed in the "
                 "report and the summary's \"stubbed\"), instead of stopping the run");
}

// Returns an error message, or empty when the options agree.
std::string check_options(const CLI::App& app, Options& o, const Args& a) {
    if (app.count("--summary")) {
        if (a.summary.empty()) return "--summary needs a file name (or - for standard output)";
        o.summary = a.summary;
    }
    if (app.count("--trace")) {
        if (a.trace.empty()) return "--trace needs a file name (or - for standard output)";
        o.trace = a.trace;
    }
    for (const std::string& v : a.shots) {
        const auto shot = parse_shot(v);
        if (!shot) return "--shot " + v + ": expected MS:FILE.svg, as in 2000:menu.svg";
        if (!sim::lower(shot->file).ends_with(".svg"))
            return "--shot " + v +
                   ": pictures are written as SVG, so the file name must end in .svg";
        o.shots.push_back(*shot);
    }
    if (o.plugin.empty()) return "--plugin needs the path of a plug-in module";
    if (o.summary == "-" && o.trace == "-")
        return "--summary - and --trace - cannot both write to standard output";
    return "";
}

//-----------------------------------------------------------------------------
// Running
//-----------------------------------------------------------------------------

// Offset of the last frame a scenario runs (the last frame at or before its end).
std::uint32_t last_frame_offset(const sim::Scenario& sc) {
    sim::VirtualClock clock;
    clock.configure(sc.start_tick, sc.fps, sc.frame_ms);
    const std::uint64_t end = sc.end();
    std::uint64_t n = sc.frame_ms > 0 ? end / static_cast<std::uint64_t>(sc.frame_ms)
                                      : end * static_cast<std::uint64_t>(sc.fps) / 1000;
    while (clock.offset_of(n + 1) <= end) ++n;
    while (n > 0 && clock.offset_of(n) > end) --n;
    return clock.offset_of(n);
}

// Why the stream's last system call failed, in the system's words (errno is cleared
// before the stream is opened).
std::string system_reason() {
    return errno ? std::strerror(errno) : "the write failed";
}

// "cinderlock-sim run: cannot write PATH (why)"
void cannot_write(const std::string& path, const std::string& why) {
    std::cerr << "cinderlock-sim run: cannot write " << path << " (" << why << ")\n";
}

// Whether a file can be written, asked before the run so that a long run is not lost
// for a wrong folder: opened for appending (nothing in it changes), and removed again
// if the check made it. False with the system's reason.
bool can_write(const std::string& path, std::string& why) {
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    errno = 0;
    if (!std::ofstream(path, std::ios::binary | std::ios::app)) {
        why = system_reason();
        return false;
    }
    if (!existed) std::filesystem::remove(path, ec);
    return true;
}

bool write_file(const std::string& path, const std::string& text, std::string& why) {
    errno = 0;
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) why = system_reason();
    return static_cast<bool>(out);
}

void take_shots(sim::Simulation& sim, std::vector<Shot>& shots, bool& io_failed) {
    const std::uint32_t now = sim.clock().elapsed();
    for (Shot& shot : shots) {
        if (shot.taken || shot.ms > now) continue;
        shot.taken = true;
        const sim::World& w = sim.world();
        const std::string svg =
            sim::screen_svg(w.last_draw_list, w.settings.width, w.settings.height);
        if (std::string why; !write_file(shot.file, svg, why)) {
            cannot_write(shot.file, why);
            io_failed = true;
        }
    }
}

//-----------------------------------------------------------------------------
// One run, its outputs and its exit code
//-----------------------------------------------------------------------------

// The trace, written whole frame by frame: a crash or a hang in a later frame leaves
// every whole frame before it, and nothing of its own.
class FrameTrace {
  public:
    explicit FrameTrace(std::ostream& out) : out_(out), writer_(frame_) {}
    sim::TraceSink* sink() { return &writer_; }
    void flush() {
        const bool was_good = out_.good();
        errno = 0;
        out_ << frame_.view();
        frame_.str(std::string());
        out_.flush();
        if (was_good && !out_) why_ = system_reason();
    }
    // Why the first failed write failed, in the system's words.
    const std::string& why() const { return why_; }

  private:
    std::ostream& out_;
    std::string why_ = "the write failed";
    std::ostringstream frame_;
    sim::JsonTraceWriter writer_;
};

// A run that stands for one that crashed or hung: its first `frames` frames run again
// for the summary, the report and the pictures. The trace has them already, and the
// plug-in is not unloaded before the outputs, as it was not in the run that broke.
using Rerun = std::optional<std::uint64_t>;

// The options are its own: the pictures taken are marked in them.
int perform(Options o, const sim::Scenario& scenario, Rerun rerun) {
    // Outputs: standard output goes to at most one JSON document; the report then
    // goes to standard error.
    std::ios::sync_with_stdio(false);
    const bool json_on_stdout = o.summary == "-" || o.trace == "-";
    std::ostream& report_out = json_on_stdout ? std::cerr : std::cout;
    std::ofstream trace_file;
    std::ostream* trace_out = nullptr;
    if (json_on_stdout) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY); // the same bytes as a file: no \r\n
#endif
    }
    // A rerun writes no trace: the run that broke wrote it.
    if (!rerun && o.trace == "-") {
        trace_out = &std::cout;
    } else if (!rerun && o.trace) {
        errno = 0;
        trace_file.open(*o.trace, std::ios::binary);
        if (!trace_file) {
            cannot_write(*o.trace, system_reason());
            return 1;
        }
        trace_out = &trace_file;
    }
    std::unique_ptr<FrameTrace> trace;
    if (trace_out) trace = std::make_unique<FrameTrace>(*trace_out);
    sim::NativeCounter counter;
    sim::TraceTee tee;
    if (trace) tee.add(trace->sink());
    tee.add(&counter);
    const auto flush_trace = [&] {
        if (trace) trace->flush();
    };

    // The run.
    bool io_failed = false;
    sim::Simulation sim(scenario, o.plugin, &tee);
    sim.set_stub_unknown(o.stub_unknown);
    std::string load_error;
    const bool started = sim.start(load_error);
    flush_trace();
    if (!started && !sim.faulted()) {
        std::cerr << "cinderlock-sim run: " << load_error << '\n';
        return 1;
    }
    if (started) {
        while ((!rerun || sim.frames_run() < *rerun) && sim.step()) {
            flush_trace();
            take_shots(sim, o.shots, io_failed);
        }
    }
    if (!rerun) sim.finish();
    flush_trace();

    // What it left.
    const sim::RunInfo run = sim::run_info(sim);
    if (o.summary) {
        const nlohmann::json doc = sim::summary_json(sim.world(), run);
        if (*o.summary == "-") {
            sim::write_json(std::cout, doc);
        } else {
            errno = 0;
            std::ofstream out(*o.summary, std::ios::binary);
            sim::write_json(out, doc);
            out.close();
            if (!out) {
                cannot_write(*o.summary, system_reason());
                io_failed = true;
            }
        }
    }
    if (trace_out && !*trace_out) {
        cannot_write(*o.trace, trace->why());
        io_failed = true;
    }
    if (!o.quiet) sim::write_report(report_out, scenario.file, sim.world(), run, &counter);
    std::cout.flush();
    if (!std::cout) {
        cannot_write("the standard output", system_reason());
        io_failed = true;
    }

    if (sim.faulted() || rerun) {
        for (const Shot& shot : o.shots)
            if (!shot.taken)
                std::cerr << "cinderlock-sim run: no picture " << shot.file
                          << ": the run stopped before " << shot.ms << " ms\n";
        if (sim.faulted())
            std::cerr << "cinderlock-sim run: " << sim::fault_sentence("the plug-in", sim.fault())
                      << '\n';
        return 3;
    }
    // Stalls can end a run's frames earlier than the frame lengths alone say.
    for (const Shot& shot : o.shots) {
        if (shot.taken) continue;
        std::cerr << "cinderlock-sim run: no picture " << shot.file << ": no frame at or after "
                  << shot.ms << " ms (the last frame was at " << sim.world().tick - run.start_tick
                  << " ms)\n";
        io_failed = true;
    }
    return io_failed ? 1 : 0;
}

#ifndef _WIN32
// The run in a child process: a crash or a hang of the plug-in ends it with exit code
// 3 and the fault, after the frames before it are run again (deterministic) in
// another child for the summary, the report and the pictures.
int perform_watched(const Options& o, const sim::Scenario& scenario) {
    std::string error;
    const auto first = cli::run_watched([&](int) { return perform(o, scenario, {}); }, error);
    if (!first) {
        std::cerr << "cinderlock-sim run: " << error << '\n';
        return 1;
    }
    if (first->kind == cli::ChildEnd::Exited) return first->code;
    // Broken in a frame: the frames before it; in the unload: every frame.
    Rerun frames;
    if (first->phase == sim::BeatPhase::Frame) frames = first->frame - 1;
    if (first->phase == sim::BeatPhase::Unloading) frames = first->frame;
    if (frames) {
        const auto again =
            cli::run_watched([&](int) { return perform(o, scenario, frames); }, error);
        // Its outputs are written before its own unload.
        if (!again)
            std::cerr << "cinderlock-sim run: no summary or report: " << error << '\n';
        else if (again->kind != cli::ChildEnd::Exited && again->phase != sim::BeatPhase::Unloading)
            std::cerr << "cinderlock-sim run: no summary or report: running the " << *frames
                      << " frames before the fault again, " << again->fault << '\n';
    }
    std::cerr << "cinderlock-sim run: " << first->fault << '\n';
    return 3;
}
#endif

} // namespace

int run_command(int argc, char** argv) {
    Options o;
    Args args;
    cli::CommandLine cl("run", Description, cli::RunExitCodes);
    add_options(cl.app, o, args);
    if (const auto code = cl.parse(argc, argv)) return *code;
    if (const std::string error = check_options(cl.app, o, args); !error.empty())
        return cl.usage_error(error);

    sim::Scenario scenario;
    try {
        scenario = sim::load_scenario(o.scenario);
    } catch (const sim::ScenarioError& e) {
        std::cerr << e.what() << '\n';
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "cinderlock-sim run: " << e.what() << '\n';
        return 1;
    }
    const std::uint32_t last = last_frame_offset(scenario);
    for (const Shot& shot : o.shots)
        if (shot.ms > last)
            return cl.usage_error("--shot " + std::to_string(shot.ms) + ":" + shot.file +
                                  ": the last frame of the run is at " + std::to_string(last) +
                                  " ms");

    // Every file the run writes, checked before it starts.
    std::vector<std::string> outputs;
    if (o.summary && *o.summary != "-") outputs.push_back(*o.summary);
    if (o.trace && *o.trace != "-") outputs.push_back(*o.trace);
    for (const Shot& shot : o.shots) outputs.push_back(shot.file);
    for (const std::string& path : outputs)
        if (std::string why; !can_write(path, why)) {
            cannot_write(path, why);
            return 1;
        }

#ifdef _WIN32
    // No fork: the run is in this process, and a crash or a hang there is this one's.
    return perform(o, scenario, {});
#else
    // Held to the end of the run: another session given the same trace is refused,
    // and this one does not empty a trace that another session is writing.
    cli::TraceLock trace_lock;
    if (o.trace && *o.trace != "-") {
        std::string error;
        if (!trace_lock.open(*o.trace, error)) {
            cannot_write(*o.trace, error);
            return 1;
        }
    }
    return perform_watched(o, scenario);
#endif
}
