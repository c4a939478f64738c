// worker_protocol.h: every message between the viewer's session and its worker
// processes, one C++ type each, with its encoding. Both sides decode into a variant
// and dispatch on the type; a message's name on the wire is spelled here only.
//
// The session to a worker:
//   Input        a key or world event for the running worker's next frame
//   Control      pause, resume, step, speed, or record: leave the recording being
//                played back, the frames from here a new branch (answered by
//                ControlDone with its id and the frame)
//   Breakpoints  what pauses the frames by itself
//   Retire       the running worker flushes its trace and ends (answered: Retired)
//   Finish       unload the plug-in, flush and end (answered: Finished)
//   GoLive       a spawned worker, ready at its frame, takes over the frames (playing
//                the branch's recorded input back up to its newest, if any)
// the session to a checkpoint:
//   Spawn        fork: a reader of a past frame, a worker at a frame, the digests of
//                frames, or a worker that loads another build (answered by the forked
//                process, or SpawnFailed)
// a worker to the session:
//   Hello        the first message on every connection: who is speaking
//   Started / StartFailed       the first worker loaded the plug-in, or not
//   FrameReport  what a frame did that the history keeps (input, marks, log, a fault)
//   StateReport  a frame published: its state and calls
//   ControlDone  a control answered (no id: a breakpoint paused the frames)
//   Ready        a spawned worker is at its frame and waits for GoLive
//   Past / PastFailed           a reader's answer
//   DigestList   each frame's digest of calls, for a new build to be compared with
//   Retired / Finished          the trace is whole; the worker ends
//   SpawnFailed  a checkpoint could not fork
//   TraceFailed  the trace could not be written
//   FrameDigests each frame's digest of calls as it ran, sent with the frames published
#pragma once

#include "serve/requests.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace serve::proto {

using nlohmann::json;

// The process at the other end of a connection.
enum class Role { Runner, Checkpoint, Reader, Digests, Reload };

// A control as the running worker takes it.
// Record: leave the recording being played back; the frames from here are a new branch.
enum class Action { Pause, Resume, Step, Speed, Record };

// The running worker's control, as it reports it with each answer and frame.
struct WorkerControl {
    bool paused = false;
    int speed = 1;
    std::uint64_t stepping = 0;
    std::string break_hit; // JSON of the breakpoint that paused the frames, or empty
};

// One recorded input of a past frame, for a replay.
struct FrameInput {
    std::uint64_t frame = 0;
    sim::TimedEvent event;
};

//-----------------------------------------------------------------------------
// The session to a worker
//-----------------------------------------------------------------------------

struct Input {
    static constexpr std::string_view name = "input";
    LiveInput in;
};
struct Control {
    static constexpr std::string_view name = "control";
    std::uint64_t id = 0;
    Action action = Action::Pause;
    std::uint64_t frames = 0; // Step
    int factor = 1;           // Speed
    std::uint64_t branch = 0; // Record: the new branch, named in the trace
    std::string build;        // Record: its build's id
    std::uint64_t gen = 0;    // Record: the generation its checkpoints belong to
};
struct Breakpoints {
    static constexpr std::string_view name = "breakpoints";
    json list = json::array(); // as given
};
struct Retire {
    static constexpr std::string_view name = "retire";
};
struct Finish {
    static constexpr std::string_view name = "finish";
};
struct GoLive {
    static constexpr std::string_view name = "live";
    std::uint64_t id = 0;
    std::uint64_t gen = 0;
    bool paused = true;
    int speed = 1;
    json breakpoints = json::array();
    std::vector<LiveInput> inbox; // input that waited for this worker, in order
    // Playback: the recorded input of the frames up to `until`, played in place of live
    // input; frames after `write_after` have not run on this branch yet and are traced.
    std::vector<FrameInput> playback;
    std::uint64_t until = 0;
    std::uint64_t write_after = 0;
    // The branch it runs and its build: the trace names them in a line before the
    // first frame written, when it holds another branch's frames last.
    std::uint64_t branch = 1;
    std::string build;
};
struct Spawn {
    static constexpr std::string_view name = "spawn";
    std::uint64_t id = 0;
    Role role = Role::Reader; // Reader, Runner, Digests or Reload
    std::uint64_t target = 0;
    bool calls = true; // Reader: the target frame's calls too
    std::vector<FrameInput> inputs;
    std::string build;         // Reload: the new build's private copy
    std::uint64_t gen = 0;     // Reload: the generation its checkpoints belong to
    std::uint64_t digests = 0; // Reload: the old build's, frame 1 first, on the digest board
};

//-----------------------------------------------------------------------------
// A worker to the session
//-----------------------------------------------------------------------------

struct Hello {
    static constexpr std::string_view name = "hello";
    Role role = Role::Runner;
    std::uint64_t id = 0;    // the spawn it answers (0: the first worker, a checkpoint)
    std::uint64_t gen = 0;   // a checkpoint: the generation of the frames it holds
    std::uint64_t frame = 0; // a checkpoint: its frame
    std::int64_t pid = 0;
};
struct Started {
    static constexpr std::string_view name = "started";
};
struct StartFailed {
    static constexpr std::string_view name = "start_failed";
    std::string error;
    bool fault = false; // the plug-in broke the host's contract as it loaded
};
struct FrameReport {
    static constexpr std::string_view name = "frame";
    std::uint64_t frame = 0;
    std::uint32_t offset = 0;
    std::uint32_t tick = 0;
    std::uint64_t consumed = 0;          // live inputs taken from the inbox
    std::vector<sim::TimedEvent> inputs; // live events as applied (relative ones resolved)
    std::string timeline;                // the scenario's events, as statements
    std::string problem;                 // a scenario event that could not be written
    std::optional<std::string> status;   // a status text drawn
    std::string break_given;             // the breakpoint hit, as given
    std::string fault;                   // the plug-in broke the host's contract
    std::vector<std::string> log;        // log lines, as JSON
};
struct StateReport {
    static constexpr std::string_view name = "state";
    std::uint64_t frame = 0;
    std::uint64_t clock_frame = 0;
    std::uint32_t offset = 0;
    std::uint32_t tick = 0;
    std::string state; // the frame's JSON object
    std::string calls; // its calls' JSON
    std::int64_t trace_bytes = -1;
    WorkerControl control;
};
struct ControlDone {
    static constexpr std::string_view name = "control_done";
    std::optional<std::uint64_t> id; // none: a breakpoint paused the frames
    int status = 200;
    std::string error; // why, when the status is not 200
    WorkerControl control;
    std::uint64_t frame = 0; // the frame the worker stands at
};
struct Ready {
    static constexpr std::string_view name = "ready";
    std::uint64_t id = 0;
    std::uint64_t frame = 0;
    std::uint64_t checkpoints = 0;      // forked on the way, each to say hello
    std::optional<std::uint64_t> first; // Reload: the first frame whose calls differ
    std::string calls;                  // and its calls
    // Reload: the new build's from the frame `first` on (before it, they are the old
    // build's, which the session has)
    std::vector<std::uint64_t> digests;
};
struct Past {
    static constexpr std::string_view name = "past";
    std::uint64_t id = 0;
    std::uint64_t frame = 0;
    std::string state;
    std::string calls;
};
struct PastFailed {
    static constexpr std::string_view name = "past_failed";
    std::uint64_t id = 0;
    std::string error;
};
struct DigestList {
    static constexpr std::string_view name = "digests";
    std::uint64_t id = 0;
    std::vector<std::uint64_t> list;
};
struct Retired {
    static constexpr std::string_view name = "retired";
    bool trace_ok = true;
};
struct Finished {
    static constexpr std::string_view name = "finished";
    bool trace_ok = true;
};
struct SpawnFailed {
    static constexpr std::string_view name = "spawn_failed";
    std::uint64_t id = 0;
    std::string error;
};
struct TraceFailed {
    static constexpr std::string_view name = "trace_failed";
};
struct FrameDigests {
    static constexpr std::string_view name = "frame_digests";
    std::uint64_t from = 0;          // the frame of the first
    std::vector<std::uint64_t> list; // each frame's digest of calls, as it ran
};

using ToWorker = std::variant<Input, Control, Breakpoints, Retire, Finish, GoLive, Spawn>;
using FromWorker =
    std::variant<Hello, Started, StartFailed, FrameReport, StateReport, ControlDone, Ready, Past,
                 PastFailed, DigestList, Retired, Finished, SpawnFailed, TraceFailed, FrameDigests>;

//-----------------------------------------------------------------------------
// Encoding: a JSON object with the type's name in "t"
//-----------------------------------------------------------------------------

json encode(const ToWorker& message);
json encode(const FromWorker& message);
// False, with why, when the object is no message of that direction.
bool decode(const json& j, ToWorker& out, std::string& error);
bool decode(const json& j, FromWorker& out, std::string& error);

// The message's name, for a protocol error's text.
std::string_view name_of(const ToWorker& message);
std::string_view name_of(const FromWorker& message);
std::string_view role_name(Role role);

// A connected worker's side: blocking, as the worker has one thread.
bool send(int fd, const FromWorker& message);
enum class Got { Message, Timeout, Closed, Invalid };
Got receive(int fd, ToWorker& message, int timeout_ms);

} // namespace serve::proto
