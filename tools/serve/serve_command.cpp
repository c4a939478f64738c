// serve_command.cpp: the serve command: its options, the session and the server it
// starts, and the wait for a stop (SIGINT, SIGTERM, or a trace that cannot be
// written). The frames run, paced by the wall clock, in the session's worker
// (worker_runner.cpp), not here.
#include "serve/serve_command.h"

#include "cli/command_line.h"

#include "serve/http_server.h"
#include "serve/live_session.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>

namespace serve {

//-----------------------------------------------------------------------------
// Arguments
//-----------------------------------------------------------------------------

namespace {

constexpr const char* Description =
    "Plays the plug-in live in the browser: open the address it prints. SCENARIO, if\n"
    "given, sets up the world the session starts in.";

// The serve command's options on a command line; `plugin` starts as the default.
struct ServeCommandLine {
    // The options are bound by reference, so parsing writes straight into `o`. It must outlive
    // this object, and what it held before stays for each option not given.
    explicit ServeCommandLine(ServeOptions& o) : cl("serve", Description, cli::ServeExitCodes) {
        cl.app.add_option("SCENARIO", o.scenario, "the scenario file the session starts from")
            ->type_name("FILE");
        cl.app.add_option("--port", o.port, "port on 127.0.0.1 (default 8080; 0 picks a free one)")
            ->type_name("N")
            ->check(cli::port_number());
        cl.app.add_flag("--paused", o.paused,
                        "start paused at frame 0 (the page resumes or steps)");
        cl.app.add_flag("--watch", o.watch,
                        "load the plug-in again when its file changes, into the same session");
        cl.app
            .add_option("--trace", o.trace, "write the session's call trace, as 'run --trace' does")
            ->type_name("FILE");
        // The transform works on a value given on the command line; the default already in
        // `o.plugin` does not pass through it.
        cl.app
            .add_option("--plugin", o.plugin,
                        "the plug-in to load; a bare name is the file in the current folder "
                        "(default: the one built with this tool)")
            ->type_name("PATH")
            ->transform(cli::plugin_file());
        cl.app.add_flag("--stub-unknown", o.stub_unknown,
                        "answer natives the simulated game lacks with 0 and go on, instead of "
                        "stopping the session");
    }
    // A usage error in one line, or empty.
    std::string check(const ServeOptions& o) const {
        // An empty trace name means no trace, so the count tells `--trace ""` from an absent
        // option; without it the session would run untraced and not say so.
        if (cl.app.count("--trace") && (o.trace.empty() || o.trace == "-"))
            return "--trace needs a file name";
        if (o.plugin.empty() && cl.app.count("--plugin")) return "--plugin needs a path";
        return "";
    }
    cli::CommandLine cl;
};

} // namespace

// The options are filled in before they are checked, so a false return can leave them changed:
// `--trace -` fails here with `options.trace` already "-".
bool parse_serve_options(const std::vector<std::string>& args, ServeOptions& options,
                         std::string& error) {
    ServeCommandLine line(options);
    bool help = false;
    error = line.cl.parse_args(args, help);
    if (error.empty()) error = line.check(options);
    return error.empty();
}

//-----------------------------------------------------------------------------
// Stop on a signal
//-----------------------------------------------------------------------------

namespace {

std::atomic<bool> stop_requested{false};
// With a lock inside, a signal landing while this thread held it would leave the handler waiting
// forever.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Only the flag is set, since little else may be done in a signal handler; the wait loop in
// serve_main sees it and does the stopping.
extern "C" void on_stop_signal(int) {
    stop_requested.store(true);
}

struct SignalGuard {
    struct sigaction old_int {
    }, old_term{};
    SignalGuard() {
        // Cleared before the handlers go in: cleared after, it could wipe out a stop that had just
        // arrived.
        stop_requested = false;
        struct sigaction sa {};
        sa.sa_handler = on_stop_signal;
        sigemptyset(&sa.sa_mask);
        // System calls that can be restarted go on after the signal instead of failing with EINTR,
        // so the stop is noticed through the flag alone.
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, &old_int);
        sigaction(SIGTERM, &sa, &old_term);
    }
    ~SignalGuard() {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
    }
};

sim::Scenario load(const ServeOptions& options) {
    if (!options.scenario.empty()) return sim::load_scenario(options.scenario);
    sim::Scenario scenario;
    scenario.file = "(no scenario)";
    return scenario;
}

} // namespace

//-----------------------------------------------------------------------------
// The command
//-----------------------------------------------------------------------------

int serve_main(const std::vector<std::string>& args, const std::string& default_plugin) {
    ServeOptions options;
    options.plugin = default_plugin;
    std::string error;
    ServeCommandLine line(options);
    if (const auto code = line.cl.parse(args)) return *code;
    if (error = line.check(options); !error.empty()) return line.cl.usage_error(error);
    sim::Scenario scenario;
    try {
        scenario = load(options);
    } catch (const sim::ScenarioError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    } catch (const std::exception& e) { // the file cannot be read
        std::fprintf(stderr, "cinderlock-sim serve: %s\n", e.what());
        return 1;
    }

    // The values go in by position, and `paused` and `stub_unknown` are both bool: swapped, they
    // would still compile.
    SessionOptions session_options{scenario, options.plugin, options.trace, options.paused,
                                   options.stub_unknown};
    session_options.watch = options.watch;
    LiveSession session(std::move(session_options));
    bool fault = false;
    if (!session.start(error, &fault)) {
        std::fprintf(stderr, "cinderlock-sim serve: %s\n", error.c_str());
        return fault ? 3 : 1;
    }

    // Declared after the session it uses, so it is destroyed before it.
    ViewerServer server(session);
    if (!server.listen(options.port, error)) {
        std::fprintf(stderr, "cinderlock-sim serve: %s\n", error.c_str());
        return 1;
    }

    // From here until return, Ctrl-C only sets the flag, also during the stops below.
    SignalGuard signals;
    server.start();
    std::printf("Cinderlock viewer: http://127.0.0.1:%d/\n", server.port());
    std::printf("Open it in a browser; numeric keypad 1 opens the menu. Ctrl-C stops.\n");
    // Output to a pipe is held in a buffer, so a program waiting for the address would not see it
    // without this.
    std::fflush(stdout);

    // The frames run in the worker: this thread only waits for a stop. A trace that
    // cannot be written stops the session, since what follows would be lost.
    std::uint64_t seen = 0;
    // The time limit lets the flag be looked at even when no frame comes, as in a paused session.
    // A session that is over does not end the loop.
    while (!stop_requested && !session.trace_failed())
        seen = session.wait_frame(seen, std::chrono::milliseconds(100));

    server.stop();
    const bool faulted = session.over();
    const std::uint64_t frames = session.frames_run();
    session.stop();
    // Asked after the stop, so a trace failure that shows only then counts too. It comes before a
    // fault: with both, the exit code is 1, not 3.
    if (session.trace_failed()) {
        std::fprintf(stderr, "cinderlock-sim serve: cannot write %s (%s)\n", options.trace.c_str(),
                     session.trace_error().c_str());
        return 1;
    }
    if (faulted) return 3;
    std::printf("Stopped after %llu frames.\n", static_cast<unsigned long long>(frames));
    return 0;
}

} // namespace serve

int serve_command(int argc, char** argv) {
    // argv[0] is skipped: "serve --port 0" has argc 3 and passes on two arguments.
    return serve::serve_main(std::vector<std::string>(argv + 1, argv + argc),
                             CINDERLOCK_PLUGIN_PATH);
}
