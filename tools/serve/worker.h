// worker.h: the processes that hold the simulated world.
//
// The session (live_session.h) forks the first worker before any thread starts. That
// worker loads the plug-in, runs the frames against the wall clock and reports them;
// it has one thread, and nothing else touches its world. As the session grows it
// forks paused copies of itself, checkpoints: a past frame is a checkpoint forked
// once more and run on to that frame, by a reader that answers and ends, or by a new
// worker that takes over the frames. Every worker connects to the session's local
// socket and says who it is first.
//
//   WorkerBeat* beat = make_worker_beat()   shared with every worker: the frame under
//                                           way and a crash's signal (the runner's and a
//                                           reload's), for the session to see crashes and
//                                           hangs; the trace's last branch and its error
//   int board = make_digest_board()         a file in memory, shared the same way: the
//                                           session writes a reload's digests there and
//                                           the new build's worker reads them, rather
//                                           than both spelling 8 bytes a frame in JSON
//   write_digest_board(board, list, why)    the session, before it spawns the reload
//   read_digest_board(board, n, list, why)  the reload's worker
//   worker_main(start)                      in the forked child: never returns
//
// The messages between them are typed in worker_protocol.h; the roles a process plays
// are in worker_roles.h. A worker ends with the session: its connection closing ends
// it at once, or within 200 ms inside a frame that never gives the script back.
#pragma once

#include "scenario/scenario.h"
#include "serve/trace_file.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace serve {

// A frame that does not give the script back for this long has hung.
inline constexpr std::int64_t HangMs = 5000;

struct WorkerBeat {
    std::atomic<std::uint64_t> frame{0};   // the frame under way from 1; between frames, those run
    std::atomic<std::int64_t> since_ms{0}; // when it started (steady clock), 0 between frames
    std::atomic<int> signal{0};            // the signal that ended the running worker
    std::atomic<std::int64_t> runner_pid{0}; // the worker running the frames now
    // The same for a new build running the session's frames again before it takes over.
    std::atomic<std::uint64_t> reload_frame{0};
    std::atomic<std::int64_t> reload_since_ms{0};
    std::atomic<int> reload_signal{0};
    // The branch whose frames the trace holds last: a runner of another one names its
    // own in a line before it writes a frame.
    std::atomic<std::uint64_t> trace_branch{1};
    // The system's error number of a failed write to the trace, 0 while none failed.
    std::atomic<int> trace_error{0};
};

// Shared memory that every forked worker writes to and the session reads.
WorkerBeat* make_worker_beat();
// -1 when the system has none (errno says why).
int make_digest_board();
bool write_digest_board(int board, const std::vector<std::uint64_t>& list, std::string& why);
bool read_digest_board(int board, std::size_t count, std::vector<std::uint64_t>& list,
                       std::string& why);
std::int64_t steady_ms();

struct WorkerStart {
    sim::Scenario scenario;
    std::string plugin;         // the session's private copy
    std::string socket_path;    // the session's local socket
    TraceFile* trace = nullptr; // opened before the fork; null for none
    bool paused = false;
    bool stub_unknown = false;
    WorkerBeat* beat = nullptr;
    int digest_board = -1; // make_digest_board()
    std::uint64_t checkpoint_frames = 10'000;
    std::int64_t checkpoint_ms = 50;
};

[[noreturn]] void worker_main(const WorkerStart& start);

} // namespace serve
