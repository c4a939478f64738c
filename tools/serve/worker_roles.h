// worker_roles.h: the roles a worker process plays over its core (worker_core.h). A
// process starts as the first runner; a checkpoint fork makes a copy that becomes a
// checkpoint; a checkpoint forks a process for each spawn, which plays the spawn's
// role. worker.cpp holds the table that runs them.
//
//   Runner      runs the frames against the wall clock and reports them    worker_runner.cpp
//   Checkpoint  a paused copy that forks the others                         worker_spawned.cpp
//   Reader      runs on to a past frame, answers it and ends                worker_spawned.cpp
//   Digests     each frame's digest of calls up to a frame, then ends       worker_spawned.cpp
//   Reload      another build from the start, compared frame by frame,
//               then a runner                                               worker_spawned.cpp
//   (a Runner spawn runs on to its frame, then waits to take over)
#pragma once

#include "serve/worker_core.h"

namespace serve {

// The first worker: loads the plug-in, says whether it did, then runs the frames.
[[noreturn]] void run_first(WorkerCore& core);
// A worker at its frame takes over the frames once the session says so.
[[noreturn]] void run_live(WorkerCore& core, const proto::GoLive& live);
// A checkpoint: waits for spawns. Returns, in the process forked for one, that spawn.
proto::Spawn serve_checkpoint(WorkerCore& core);
// The process forked for a spawn plays its role.
[[noreturn]] void run_spawned(WorkerCore& core, const proto::Spawn& spawn);

} // namespace serve
