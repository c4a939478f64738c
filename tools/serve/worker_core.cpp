// worker_core.cpp: a worker's world, trace and connection, shared by every role.
#include "serve/worker_core.h"

#include "serve/worker_wire.h"

#include <unistd.h>

#include <cstdio>

namespace serve {

// Holds a worker process's one simulation and carries its frames, trace and session messages for
// the role being played. Trace output runs from the simulation through writer_ and out_ into the
// TraceFile, so out_ must be built first and sim_ after writer_. connect comes before send and
// receive; when either connect or send finds the session gone, _Exit ends the process without
// destructors, leaving buffered trace unwritten. checkpoint forks all this state, and only the
// parent returns from it.
WorkerCore::WorkerCore(const WorkerStart& start)
    : start_(start), out_(start.trace), writer_(out_),
      sim_(start.scenario, start.plugin, start.trace ? &writer_ : nullptr) {
    sim_.set_endless(true);
    sim_.set_stub_unknown(start.stub_unknown);
}

//-----------------------------------------------------------------------------
// Connection
//-----------------------------------------------------------------------------

void WorkerCore::connect(const proto::Hello& hello) {
    fd_ = wire::connect_to(start_.socket_path);
    if (fd_ < 0) std::_Exit(0); // the session is gone
    watch_connection(fd_);
    send(hello);
}

void WorkerCore::send(const proto::FromWorker& message) {
    if (!proto::send(fd_, message)) std::_Exit(0); // the session is gone
}

proto::Got WorkerCore::receive(proto::ToWorker& message, int timeout_ms) {
    const proto::Got got = proto::receive(fd_, message, timeout_ms);
    if (got == proto::Got::Invalid)
        std::fprintf(stderr,
                     "cinderlock-sim serve: protocol error: worker %d cannot read a "
                     "message from the session\n",
                     static_cast<int>(::getpid()));
    return got;
}

void WorkerCore::close_connection() {
    // The watch stops before the close: its timer handler polls this descriptor and would take a
    // closed one for a lost session, ending the process.
    watch_connection(-1);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void WorkerCore::protocol_error(std::string_view role, const proto::ToWorker& message) {
    const std::string_view name = proto::name_of(message);
    std::fprintf(stderr,
                 "cinderlock-sim serve: protocol error: %.*s (process %d) was sent \"%.*s\", "
                 "which it does not take\n",
                 static_cast<int>(role.size()), role.data(), static_cast<int>(::getpid()),
                 static_cast<int>(name.size()), name.data());
}

//-----------------------------------------------------------------------------
// Frames
//-----------------------------------------------------------------------------

// The next frame's recorded input (from index next on), queued; the frame's number.
std::uint64_t WorkerCore::queue_replayed(const std::vector<proto::FrameInput>& inputs,
                                         std::size_t& next) {
    // With 41 frames run, this queues the entries for frame 42 and leaves next at the first later
    // one. Entries must be in frame order: an older one at next would hold back all after it.
    const std::uint64_t frame = sim_.frames_run() + 1;
    for (; next < inputs.size() && inputs[next].frame == frame; ++next)
        sim_.queue_event(inputs[next].event);
    return frame;
}

// From here on, each frame's input as first applied; no trace but the calls of the
// last frame when they are wanted.
void WorkerCore::replay(const std::vector<proto::FrameInput>& inputs, std::uint64_t target,
                        bool keep_calls) {
    calls_.start_frame();
    std::size_t next = 0;
    while (sim_.frames_run() < target && !sim_.over()) {
        const std::uint64_t frame = queue_replayed(inputs, next);
        const bool last = frame == target && keep_calls;
        sim_.set_trace(last ? &calls_ : nullptr);
        calls_.start_frame();
        sim_.step();
    }
    // A caller that goes on to trace frames must set its own trace again.
    sim_.set_trace(nullptr);
}

//-----------------------------------------------------------------------------
// Checkpoints
//-----------------------------------------------------------------------------

bool WorkerCore::maybe_checkpoint() {
    // Both limits must pass: with 10000 frames and 50 ms, a checkpoint at frame 20000 allows the
    // next from 30000, or later if 50 ms are not yet up.
    if (sim_.frames_run() < checkpoint_frame_ + start_.checkpoint_frames) return false;
    if (steady_ms() - checkpoint_ms_ < start_.checkpoint_ms) return false;
    return checkpoint();
}

void WorkerCore::reset_checkpoint_clock() {
    checkpoint_frame_ = sim_.frames_run();
    checkpoint_ms_ = steady_ms();
}

bool WorkerCore::checkpoint() {
    // Reset before the fork, so a failed fork also waits a full interval before maybe_checkpoint
    // tries again.
    reset_checkpoint_clock();
    flush_trace(); // no buffered trace is copied
    const pid_t pid = ::fork();
    if (pid != 0) return pid > 0; // this process goes on (or takes none this time)
    // Only the copy gets here. Its crash must not be told as the runner's, and closing its
    // descriptor leaves the parent's connection open.
    set_beat_slot(BeatSlot::None);
    close_connection();
    throw Forked{};
}

void WorkerCore::trace_note(const std::string& line) {
    if (start_.trace) out_ << line << '\n';
}

void WorkerCore::flush_trace() {
    if (!start_.trace) return;
    out_.flush();
    // good() stays false once a write fails, so an error from an earlier full buffer is still
    // reported here.
    if (!start_.trace->good()) start_.beat->trace_error.store(start_.trace->error());
}

} // namespace serve
