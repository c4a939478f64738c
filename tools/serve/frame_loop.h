// frame_loop.h: the live viewer's frames against the wall clock.
//
// Frames run at the scenario's rate times the session's speed (1 or 4), or as fast
// as the machine allows (speed 0); the virtual clock the plug-in sees is the same
// at every speed. While paused the loop sleeps until a control request wakes it; a
// step runs its frames at once. Frames run as fast as possible are published at the
// screen's rate, and always the last before a pause.
//
//   run_frames(sim, session, keep_going, on_idle)   until keep_going() is false
#pragma once

#include "serve/live_session.h"
#include "simulation.h"

#include <functional>

namespace serve {

// keep_going: asked before every frame and at least every tenth of a second while
// paused. on_idle: called when the loop goes to sleep for a pause (flush files).
void run_frames(sim::Simulation& sim, LiveSession& session, const std::function<bool()>& keep_going,
                const std::function<void()>& on_idle);

} // namespace serve
