// frame_loop.cpp: pacing, pause and steps.
#include "serve/frame_loop.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace serve {

namespace {

using Clock = std::chrono::steady_clock;

// Behind the wall clock by more than this (a stop in a debugger, a slow machine),
// the frames start over from now instead of running to catch up.
constexpr auto MaxLag = std::chrono::milliseconds(250);
// A pause wakes this often to ask whether to stop (signals cannot wake a wait).
constexpr auto PauseCheck = std::chrono::milliseconds(100);
// Frames run as fast as possible are shown no more often than this.
constexpr auto FastPublish = std::chrono::milliseconds(16);

} // namespace

void run_frames(sim::Simulation& sim, LiveSession& session, const std::function<bool()>& keep_going,
                const std::function<void()>& on_idle) {
    // Frame n is due at origin + (offset(n) - base) / speed: the next frame at origin.
    Clock::time_point origin = Clock::now();
    std::uint32_t base = session.next_offset();
    std::uint64_t epoch = session.control_state().epoch;
    Clock::time_point last_publish = origin;
    bool idle = false;
    bool fault_told = false;
    const auto restart = [&](Clock::time_point now) {
        origin = now;
        base = session.next_offset();
    };
    while (keep_going()) {
        // A pause first publishes the frame it stops at, then sleeps.
        const NextFrame next = session.next(idle ? PauseCheck : std::chrono::milliseconds(0));
        if (next.go == NextFrame::Wait) {
            if (!idle) {
                session.publish_pending();
                if (on_idle) on_idle();
                idle = true;
            }
            continue;
        }
        Clock::time_point now = Clock::now();
        if (idle || next.epoch != epoch || next.go == NextFrame::Step) restart(now);
        idle = false;
        epoch = next.epoch;

        const bool paced = next.go == NextFrame::Run && next.speed > 0;
        const bool publish = paced || now - last_publish >= FastPublish;
        if (!session.run_frame(publish)) {
            if (sim.faulted() && !fault_told) {
                std::fprintf(stderr,
                             "cinderlock-sim serve: the plug-in broke the host's "
                             "contract: %s\n(the viewer shows the last frame; "
                             "Ctrl-C stops it)\n",
                             sim.fault().c_str());
                fault_told = true;
            }
            session.publish_pending();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (publish) last_publish = now;
        if (!paced) continue;

        // The session's clock is read under its lock: a past frame may be under way.
        const auto due = [&] {
            const std::uint32_t ms = session.next_offset() - base;
            return origin + std::chrono::microseconds(std::uint64_t{ms} * 1000 /
                                                      static_cast<std::uint64_t>(next.speed));
        };
        Clock::time_point at = due();
        now = Clock::now();
        if (now > at + MaxLag) {
            restart(now);
            at = now;
        }
        std::this_thread::sleep_until(at);
    }
    session.publish_pending();
}

} // namespace serve
