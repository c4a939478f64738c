// session_faults.cpp: a running worker that crashed, hung or stopped answering: the
// fault told, the last good frame shown, and the worker heard again if it comes back.
#include "serve/session_hub.h"

#include "serve/viewer_json.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace serve {
namespace {

// The watch on the running worker: how often it looks for a frame that hangs.
constexpr auto WatchEvery = std::chrono::milliseconds(250);

} // namespace

//-----------------------------------------------------------------------------
// A worker lost
//-----------------------------------------------------------------------------

// The running worker ended without being asked: the plug-in crashed or hung there, or
// it was killed between frames.
void LiveSession::Hub::runner_lost() {
    runner.reset();
    silent = false;
    if (stopping) return;
    const std::uint64_t at = beat->frame.load();
    const bool in_frame = beat->since_ms.load() != 0;
    const int signal = beat->signal.exchange(0);
    beat->since_ms.store(0); // the frame it was in will not end: no hang of the next worker
    // The input it held goes with it: it may be what broke the frame.
    waiting -= std::min(unapplied.size(), waiting.load());
    unapplied.clear();
    // The beat counts frames from 1, as the frame under way or the frames run.
    const sim::BeatPhase stood = in_frame ? sim::BeatPhase::Frame : sim::BeatPhase::Idle;
    std::string why;
    if (hung)
        why = cli::hang_text(stood, at);
    else if (signal && in_frame)
        why = cli::crash_text(stood, at, signal);
    else
        why = "the worker running the plug-in ended " + cli::beat_place(stood, at) +
              (signal && !in_frame ? " (" + signal_text(signal) + ")" : std::string());
    hung = false;
    std::fprintf(stderr,
                 "cinderlock-sim serve: %s\n(the viewer keeps the session: go back to an earlier "
                 "frame; Ctrl-C stops it)\n",
                 why.c_str());
    {
        std::lock_guard lock(mutex);
        over = true;
        fault = why;
        control.paused = true;
        control.steps_left = 0;
        shown_phase = phase();
    }
    patch_latest(why, true);
    std::uint32_t tick;
    {
        std::lock_guard lock(mutex);
        tick = shown_tick;
    }
    add_log(log_line(tick, "fault", why).json);
    // The frames before the one that broke ran (all of them, killed between frames).
    show_last_good(in_frame && at > 0 ? at - 1 : at, why);
    // Whatever waited on the worker is refused.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, p] : pending)
        if (p.kind == Pending::Control) ids.push_back(id);
    for (std::uint64_t id : ids) finish(id, {409, {}, "the run is over: " + why});
    // A worker that had just taken over a trip ended before it said so.
    if (trip && trip->live) trip_done({503, {}, why});
    notify();
}

// Frames run as fast as possible were not all published: the last good one is run
// again and shown, with the fault.
void LiveSession::Hub::show_last_good(std::uint64_t good, const std::string& why) {
    if (good < 1) return;
    history.ran(good);
    {
        std::lock_guard lock(mutex);
        if (shown == good) return;
    }
    const std::optional<CheckpointEntry> from =
        checkpoints.nearest(good, usable_for(branches.current_id()));
    if (!from) return;
    ++readers;
    const std::uint64_t id =
        spawn_reader(*from, Pending::Read, good, true, [this, good, why](ControlAnswer a) {
            if (a.status != 200 || runner) return;
            const json got = json::parse(a.body, nullptr, false);
            if (!got.is_object()) return;
            json state = json::parse(got.value("state", ""), nullptr, false);
            if (!state.is_object()) return;
            state["over"] = true;
            state["fault"] = why;
            auto p = std::make_shared<Published>();
            p->state = state.dump();
            p->calls = got.value("calls", "");
            {
                std::lock_guard lock(mutex);
                latest = std::move(p);
                clean.reset();
                shown = good;
                shown_clock_frame = good - 1;
                shown_offset = state.value("elapsed", std::uint32_t{0});
                shown_tick = state.value("tick", std::uint32_t{0});
                BranchEnd& end = branches.current().end;
                if (good >= end.frame) end = {good, good - 1, shown_offset, shown_tick};
                ++version;
            }
            notify();
        });
    pending.at(id).raw = true;
}

//-----------------------------------------------------------------------------
// A worker that stopped answering
//-----------------------------------------------------------------------------

void LiveSession::Hub::heard(const LinkPtr& link) {
    if (!silent || link != runner) return;
    silent = false;
    const std::string back = "the worker answers again";
    std::fprintf(stderr, "cinderlock-sim serve: %s\n", back.c_str());
    std::uint32_t tick;
    {
        std::lock_guard lock(mutex);
        fault.clear();
        tick = shown_tick;
    }
    patch_latest({}, false);
    add_log(log_line(tick, "fault", back).json);
    notify();
}

void LiveSession::Hub::watch_runner() {
    watch.expires_after(WatchEvery);
    watch.async_wait([this](error_code ec) {
        if (ec || stopped) return;
        if (first_pid > 0 && ::waitpid(first_pid, nullptr, WNOHANG) == first_pid) first_pid = -1;
        const std::int64_t since = beat->since_ms.load();
        if (runner && since != 0 && steady_ms() - since > HangMs && !hung) {
            hung = true;
            ::kill(static_cast<pid_t>(beat->runner_pid.load()), SIGKILL);
        }
        const std::int64_t reload_since = beat->reload_since_ms.load();
        if (trip && trip->build && trip->link && reload_since != 0 &&
            steady_ms() - reload_since > HangMs && !hung_reload && trip->link->pid > 0) {
            hung_reload = true;
            ::kill(static_cast<pid_t>(trip->link->pid), SIGKILL);
        }
        watch_runner();
    });
}

} // namespace serve
