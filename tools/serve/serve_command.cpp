// serve_command.cpp: the live viewer's main loop: pacing, server thread, stop.
#include "serve/serve_command.h"

#include "report/trace.h"
#include "serve/frame_loop.h"
#include "serve/http_server.h"
#include "serve/live_session.h"
#include "simulation.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <streambuf>

namespace serve {

//-----------------------------------------------------------------------------
// Arguments
//-----------------------------------------------------------------------------

namespace {

constexpr const char* Usage =
    "usage: cinderlock-sim serve [SCENARIO] [--port N] [--paused] [--trace FILE] [--plugin PATH]\n"
    "  Plays the plug-in live in the browser: open the address it prints.\n"
    "  --port N       port on 127.0.0.1 (default 8080; 0 picks a free one)\n"
    "  --paused       start paused at frame 0 (the page resumes or steps)\n"
    "  --trace FILE   write the session's call trace, as 'run --trace' does\n"
    "  --plugin PATH  the plug-in to load (default: the one built with this tool)\n";

bool parse_port(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    port = value;
    return true;
}

} // namespace

bool parse_serve_options(const std::vector<std::string>& args, ServeOptions& options,
                         std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--port") {
            if (!has_value || !parse_port(args[++i], options.port)) {
                error = "--port needs a port number (0 to 65535)";
                return false;
            }
        } else if (a == "--paused") {
            options.paused = true;
        } else if (a == "--trace") {
            if (!has_value || args[i + 1].empty() || args[i + 1] == "-") {
                error = "--trace needs a file name";
                return false;
            }
            options.trace = args[++i];
        } else if (a == "--plugin") {
            if (!has_value || args[i + 1].empty()) {
                error = "--plugin needs a path";
                return false;
            }
            options.plugin = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else if (options.scenario.empty() && !a.empty()) {
            options.scenario = a;
        } else {
            error = "more than one scenario given";
            return false;
        }
    }
    return true;
}

//-----------------------------------------------------------------------------
// Stop on a signal
//-----------------------------------------------------------------------------

namespace {

std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void on_stop_signal(int) {
    stop_requested.store(true);
}

struct SignalGuard {
    struct sigaction old_int {
    }, old_term{};
    SignalGuard() {
        stop_requested = false;
        struct sigaction sa {};
        sa.sa_handler = on_stop_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, &old_int);
        sigaction(SIGTERM, &sa, &old_term);
    }
    ~SignalGuard() {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
    }
};

// Passes the trace on to the file and counts its bytes, for the page's header.
class CountingBuffer : public std::streambuf {
  public:
    explicit CountingBuffer(std::streambuf* to) : to_(to) {}
    std::uint64_t count() const { return count_; }

  protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        if (to_->sputc(static_cast<char>(c)) == traits_type::eof()) return traits_type::eof();
        ++count_;
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::streamsize written = to_->sputn(s, n);
        count_ += static_cast<std::uint64_t>(written);
        return written;
    }
    int sync() override { return to_->pubsync(); }

  private:
    std::streambuf* to_;
    std::uint64_t count_ = 0;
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
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    if (!parse_serve_options(args, options, error)) {
        std::fprintf(stderr, "cinderlock-sim serve: %s\n%s", error.c_str(), Usage);
        return 1;
    }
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

    std::ofstream trace_file;
    std::vector<char> trace_buffer(std::size_t{1} << 16);
    CountingBuffer counter(trace_file.rdbuf());
    std::ostream trace_out(&counter);
    std::unique_ptr<sim::JsonTraceWriter> trace;
    if (!options.trace.empty()) {
        trace_file.rdbuf()->pubsetbuf(trace_buffer.data(),
                                      static_cast<std::streamsize>(trace_buffer.size()));
        trace_file.open(options.trace, std::ios::binary);
        if (!trace_file) {
            std::fprintf(stderr, "cinderlock-sim serve: cannot write %s\n", options.trace.c_str());
            return 1;
        }
        trace = std::make_unique<sim::JsonTraceWriter>(trace_out);
    }

    sim::Simulation sim(scenario, options.plugin, trace.get());
    sim.set_endless(true);
    if (!sim.start(error) || sim.faulted()) {
        const bool fault = sim.faulted();
        std::fprintf(stderr, "cinderlock-sim serve: %s\n",
                     fault ? sim.fault().c_str() : error.c_str());
        return fault ? 3 : 1;
    }
    LiveSession session(sim, options.paused);
    if (trace) session.set_trace_size([&counter] { return counter.count(); });

    ViewerServer server(session);
    if (!server.listen(options.port, error)) {
        std::fprintf(stderr, "cinderlock-sim serve: cannot listen on 127.0.0.1:%d (%s)\n",
                     options.port, error.c_str());
        return 1;
    }

    SignalGuard signals;
    server.start();
    std::printf("Cinderlock viewer: http://127.0.0.1:%d/\n", server.port());
    std::printf("Open it in a browser; numeric keypad 1 opens the menu. Ctrl-C stops.\n");
    std::fflush(stdout);

    const auto flush_trace = [&] {
        if (trace) trace_out.flush();
    };
    // A trace that cannot be written stops the session: what follows would be lost.
    run_frames(
        sim, session, [&] { return !stop_requested && trace_out.good(); }, flush_trace);

    session.stop();
    server.stop();
    sim.finish();
    bool trace_failed = false;
    if (trace) {
        trace_out.flush();
        trace_file.close();
        if (!trace_file || !trace_out) {
            std::fprintf(stderr, "cinderlock-sim serve: cannot write %s\n", options.trace.c_str());
            trace_failed = true;
        }
    }
    if (sim.faulted()) return 3;
    if (trace_failed) return 1;
    std::printf("Stopped after %llu frames.\n", static_cast<unsigned long long>(sim.frames_run()));
    return 0;
}

} // namespace serve

int serve_command(int argc, char** argv) {
    return serve::serve_main(std::vector<std::string>(argv + 1, argv + argc),
                             CINDERLOCK_PLUGIN_PATH);
}
