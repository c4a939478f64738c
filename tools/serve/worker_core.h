// worker_core.h: what every worker process holds, whatever its role: the simulated
// world with the plug-in, the trace, the recorder of the frame's calls and the
// connection to the session. The roles (worker_roles.h) run over it.
//
//   core.connect(hello)                 a connection of this process's own, and who it is
//   core.send(message)                  blocking; the process ends once the session is gone
//   core.receive(message, timeout)      the next message for it
//   core.replay(inputs, target, calls)  frames run again from here to the target
//   core.checkpoint()                   a paused copy of the process at this frame: the
//                                       copy throws Forked out of the role it was in
//   core.flush_trace()                  the trace's whole frames written out
#pragma once

#include "report/trace.h"
#include "serve/frame_calls.h"
#include "serve/worker.h"
#include "serve/worker_protocol.h"
#include "simulation.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace serve {

// Thrown in the copy that a checkpoint fork makes: it leaves the role it was forked in
// and becomes a checkpoint (worker.cpp).
struct Forked {};

// Which slot of the beat a crash of this process is told in.
enum class BeatSlot : int { None, Runner, Reload };

class WorkerCore {
  public:
    explicit WorkerCore(const WorkerStart& start);
    WorkerCore(const WorkerCore&) = delete;
    WorkerCore& operator=(const WorkerCore&) = delete;

    // Connection
    void connect(const proto::Hello& hello);
    void send(const proto::FromWorker& message);
    proto::Got receive(proto::ToWorker& message, int timeout_ms);
    void close_connection();
    // A message that has no meaning where it came: said on the shared error stream.
    void protocol_error(std::string_view role, const proto::ToWorker& message);
    // Frames
    void replay(const std::vector<proto::FrameInput>& inputs, std::uint64_t target,
                bool keep_calls);
    std::uint64_t queue_replayed(const std::vector<proto::FrameInput>& inputs, std::size_t& next);
    // Checkpoints: some thousands of frames apart and some tens of ms, so a replay from
    // the nearest is short and forks do not slow the frames. True when one was taken.
    bool maybe_checkpoint();
    bool checkpoint();
    void reset_checkpoint_clock();
    // The trace
    void flush_trace();
    // A line of its own in the trace, between frames.
    void trace_note(const std::string& line);
    bool trace_ok() const { return !start_.trace || start_.trace->good(); }
    std::int64_t trace_bytes() const {
        return start_.trace ? static_cast<std::int64_t>(start_.trace->size()) : -1;
    }

    const WorkerStart& start() const { return start_; }
    sim::Simulation& sim() { return sim_; }
    FrameCallRecorder& calls() { return calls_; }
    sim::TraceTee& tee() { return tee_; }
    WorkerBeat& beat() { return *start_.beat; }
    std::uint64_t gen = 0;

  private:
    WorkerStart start_;
    std::ostream out_;
    sim::JsonTraceWriter writer_;
    sim::Simulation sim_;
    FrameCallRecorder calls_;
    sim::TraceTee tee_;
    int fd_ = -1;
    std::uint64_t checkpoint_frame_ = 0;
    std::int64_t checkpoint_ms_ = 0;
};

// The signal handlers' view of this process (worker.cpp): where a crash is told, and
// the connection whose hang-up ends the process.
void set_beat_slot(BeatSlot slot);
void watch_connection(int fd);

} // namespace serve
