// session_state.h: the live session's states, and what each request does in each.
//
//   phase_of(facts)          the state the session is in
//   rule(phase, request)     what a request does there: served, held for the worker
//                            that takes over, or refused (409 / 503) with the reason
//   phase_name(phase)        "running", "paused", ... as /api/state's "phase" says it
//
// The one table below is the session's contract; docs/viewer.md shows it too.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace serve {

enum class Phase {
    Starting,  // the first worker loads the plug-in
    Running,   // frames run (or steps are under way)
    Paused,    // the running worker waits
    Trip,      // a worker runs again to another frame, to take over there
    Reloading, // another build runs the session again, to take over
    Faulted,   // the plug-in crashed, hung or broke the host's contract: no frames run
    Stopping,  // the workers are ending
};
inline constexpr std::size_t PhaseCount = 7;

enum class Request {
    Input,   // a key or world event
    Control, // pause, resume, step, speed
    Travel,  // back or seek
    Reload,  // another build
    Past,    // a past frame read, the session staying where it is
    Save,    // the session as a scenario; the timeline
};
inline constexpr std::size_t RequestCount = 6;

enum class Verdict {
    Serve,  // now
    Hold,   // kept, in order, for the worker that takes over
    Busy,   // 409: not in this state
    Closed, // 503: the session is not there for it
};

struct Rule {
    Verdict verdict;
    std::string_view why; // for a refusal
};

// What decides the state; the session keeps these and nothing else says its state.
struct PhaseFacts {
    bool started = false;
    bool stopping = false;
    bool trip = false;   // a trip under way
    bool reload = false; // that trip is a reload
    bool over = false;   // a fault: the run is over
    bool paused = false;
    bool stepping = false;
};

constexpr Phase phase_of(const PhaseFacts& f) {
    if (f.stopping) return Phase::Stopping;
    if (!f.started) return Phase::Starting;
    if (f.trip) return f.reload ? Phase::Reloading : Phase::Trip;
    if (f.over) return Phase::Faulted;
    return f.paused && !f.stepping ? Phase::Paused : Phase::Running;
}

namespace rules {
constexpr Rule serve{Verdict::Serve, {}};
constexpr Rule hold{Verdict::Hold, {}};
constexpr Rule starting{Verdict::Closed, "the session is starting: ask again"};
constexpr Rule stopping{Verdict::Closed, "the session is stopping"};
constexpr Rule pause_first{Verdict::Busy, "going back works while paused: pause first"};
constexpr Rule in_trip{Verdict::Busy, "a trip to another frame is under way"};
constexpr Rule in_reload{Verdict::Busy, "a reload is under way"};
constexpr Rule over{Verdict::Busy, "the run is over: go back to an earlier frame"};
} // namespace rules

// clang-format off
//                        Input             Control          Travel              Reload           Past          Save
inline constexpr std::array<std::array<Rule, RequestCount>, PhaseCount> Rules = {{
    /* Starting  */ {rules::starting, rules::starting, rules::starting,    rules::starting, rules::starting, rules::starting},
    /* Running   */ {rules::serve,    rules::serve,    rules::pause_first, rules::serve,    rules::serve,    rules::serve},
    /* Paused    */ {rules::serve,    rules::serve,    rules::serve,       rules::serve,    rules::serve,    rules::serve},
    /* Trip      */ {rules::hold,     rules::in_trip,  rules::in_trip,     rules::in_trip,  rules::serve,    rules::serve},
    /* Reloading */ {rules::hold,     rules::in_reload,rules::in_reload,   rules::in_reload,rules::serve,    rules::serve},
    /* Faulted   */ {rules::over,     rules::over,     rules::serve,       rules::serve,    rules::serve,    rules::serve},
    /* Stopping  */ {rules::stopping, rules::stopping, rules::stopping,    rules::stopping, rules::stopping, rules::stopping},
}};
// clang-format on

constexpr Rule rule(Phase phase, Request request) {
    return Rules[static_cast<std::size_t>(phase)][static_cast<std::size_t>(request)];
}

constexpr std::string_view phase_name(Phase phase) {
    constexpr std::array<std::string_view, PhaseCount> names = {
        "starting", "running", "paused", "trip", "reloading", "faulted", "stopping"};
    return names[static_cast<std::size_t>(phase)];
}

} // namespace serve
