// worker_spawned.cpp: the roles of a checkpoint and of the processes it forks: a
// reader of a past frame, the digests of frames, a worker that takes over at a frame,
// and a worker that loads another build.
#include "serve/worker_roles.h"

#include "cli/fault_text.h"
#include "host/host.h"
#include "serve/viewer_json.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace serve {

namespace {

// A message that is not the one awaited is a protocol error, and is let go.
template <class T>
T await(WorkerCore& core, std::string_view role) {
    for (;;) {
        proto::ToWorker m;
        const proto::Got got = core.receive(m, -1);
        if (got == proto::Got::Closed) std::_Exit(0);
        if (got != proto::Got::Message) continue;
        if (T* wanted = std::get_if<T>(&m)) return std::move(*wanted);
        core.protocol_error(role, m);
    }
}

//-----------------------------------------------------------------------------
// Readers
//-----------------------------------------------------------------------------

[[noreturn]] void read_past(WorkerCore& core, const proto::Spawn& m) {
    core.replay(m.inputs, m.target, m.calls);
    sim::Simulation& sim = core.sim();
    if (sim.frames_run() != m.target) {
        core.send(proto::PastFailed{m.id, "the frame could not be run again"});
        std::_Exit(0);
    }
    const auto list = core.calls().finish_frame(sim.clock().frame(), sim.clock().now());
    core.send(proto::Past{m.id, m.target, frame_json(sim).dump(), calls_json_text(*list)});
    std::_Exit(0);
}

// Each frame's digest from the checkpoint on, for a new build to be compared with.
[[noreturn]] void read_digests(WorkerCore& core, const proto::Spawn& m) {
    sim::Simulation& sim = core.sim();
    proto::DigestList out{m.id, {}};
    std::size_t next = 0;
    sim.set_trace(&core.calls());
    while (sim.frames_run() < m.target && !sim.over()) {
        core.queue_replayed(m.inputs, next);
        core.calls().start_frame();
        sim.step();
        out.list.push_back(calls_digest(core.calls().current()));
    }
    core.send(out);
    std::_Exit(0);
}

// A worker at a past frame: it says it is there, then waits to take over.
[[noreturn]] void run_to(WorkerCore& core, const proto::Spawn& m) {
    core.replay(m.inputs, m.target, true); // its calls are shown once it takes over
    if (core.sim().frames_run() != m.target) {
        core.send(proto::PastFailed{m.id, "the frame could not be run again"});
        std::_Exit(0);
    }
    core.send(proto::Ready{m.id, m.target, 0, std::nullopt, {}, {}});
    run_live(core, await<proto::GoLive>(core, "a worker waiting to take over"));
}

//-----------------------------------------------------------------------------
// Another build
//-----------------------------------------------------------------------------

// The old build unloaded, the new one loaded in a fresh world, the session's input run
// again from the start, each frame's calls compared with the old build's digest,
// checkpoints taken as it goes (their copies leave here as checkpoints).
[[noreturn]] void reload(WorkerCore& core, const proto::Spawn& m) {
    sim::Simulation& sim = core.sim();
    WorkerBeat& beat = core.beat();
    core.gen = m.gen;
    sim.set_trace(nullptr);
    sim.set_plugin(m.build);
    set_beat_slot(BeatSlot::Reload);
    beat.reload_signal.store(0);
    beat.reload_frame.store(0);
    beat.reload_since_ms.store(steady_ms());
    std::vector<std::uint64_t> old;
    if (std::string why; !read_digest_board(core.start().digest_board, m.digests, old, why)) {
        core.send(proto::PastFailed{m.id, "cannot read the old build's digests: " + why});
        std::_Exit(0);
    }
    std::string error;
    const bool loaded = sim.rewind(error) && !sim.faulted();
    beat.reload_since_ms.store(0);
    if (!loaded) {
        core.send(proto::PastFailed{m.id, sim.faulted() ? sim.fault() : error});
        std::_Exit(0);
    }
    std::uint64_t checkpoints = core.checkpoint() ? 1 : 0;
    proto::Ready ready{m.id, m.target, 0, std::nullopt, {}, {}};
    std::size_t next = 0;
    sim.set_trace(&core.calls());
    while (sim.frames_run() < m.target && !sim.over()) {
        const std::uint64_t frame = core.queue_replayed(m.inputs, next);
        core.calls().start_frame();
        beat.reload_frame.store(frame);
        beat.reload_since_ms.store(steady_ms());
        sim.step();
        beat.reload_since_ms.store(0);
        const std::uint64_t digest = calls_digest(core.calls().current());
        if (!ready.first && (frame > old.size() || old[frame - 1] != digest)) {
            ready.first = frame;
            ready.calls = calls_json_text(core.calls().current());
        }
        if (ready.first) ready.digests.push_back(digest);
        if (sim.over()) break;
        sim.set_trace(nullptr);
        if (core.maybe_checkpoint()) ++checkpoints;
        sim.set_trace(&core.calls());
    }
    sim.set_trace(nullptr);
    set_beat_slot(BeatSlot::None);
    if (sim.frames_run() != m.target || sim.faulted()) {
        // The frame that broke is among the frames run.
        const std::string where = "at " + cli::frame_label(sim.frames_run());
        core.send(proto::PastFailed{
            m.id, sim::is_unknown_native(sim.fault())
                      ? "the new build stopped " + where + ": " + sim.fault()
                      : "the new build broke the host's contract " + where + ": " + sim.fault()});
        std::_Exit(0);
    }
    ready.checkpoints = checkpoints;
    core.send(ready);
    run_live(core, await<proto::GoLive>(core, "a new build waiting to take over"));
}

} // namespace

//-----------------------------------------------------------------------------
// Checkpoints
//-----------------------------------------------------------------------------

proto::Spawn serve_checkpoint(WorkerCore& core) {
    sim::Simulation& sim = core.sim();
    core.connect({proto::Role::Checkpoint, 0, core.gen, sim.frames_run(), ::getpid()});
    for (;;) {
        proto::Spawn m = await<proto::Spawn>(core, "a checkpoint");
        const pid_t pid = ::fork();
        if (pid < 0) {
            core.send(proto::SpawnFailed{m.id, std::strerror(errno)});
            continue;
        }
        if (pid > 0) continue;
        core.close_connection();
        return m;
    }
}

void run_spawned(WorkerCore& core, const proto::Spawn& m) {
    core.connect({m.role, m.id, core.gen, core.sim().frames_run(), ::getpid()});
    switch (m.role) {
    case proto::Role::Reader: read_past(core, m);
    case proto::Role::Digests: read_digests(core, m);
    case proto::Role::Runner: run_to(core, m);
    case proto::Role::Reload: reload(core, m);
    case proto::Role::Checkpoint: break;
    }
    core.send(proto::PastFailed{m.id, "a checkpoint cannot be spawned"});
    std::_Exit(0);
}

} // namespace serve
