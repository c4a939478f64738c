// session_hub.h: the live session's own thread and what it owns, shared by the files
// that make it up (not part of the session's interface; see live_session.h):
//
//   session_links.cpp    the workers' sockets, and each message sent to its handler
//   session_reports.cpp  what the running worker's reports change
//   session_faults.cpp   a worker that crashed, hung or stopped answering
//   session_trips.cpp    requests: control, input, trips to another frame and hand-over
//   session_reads.cpp    past frames, the timeline, saving and stopping
//   session_build.cpp    another build of the plug-in, watched and reloaded
//   session_branches.cpp playback, and the branches a new input or a reload makes
//   live_session.cpp     the session's interface, from any thread
//
// The session's state is named by one type (session_state.h); every request asks the
// table there first. Every request waiting on a worker has a deadline.
#pragma once

#include "cli/fault_text.h"
#include "serve/branches.h"
#include "serve/build_watch.h"
#include "serve/live_session.h"
#include "serve/session_link.h"
#include "serve/session_state.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace serve {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;
using nlohmann::json;
using error_code = boost::system::error_code;
namespace fs = std::filesystem;

// A trip to a past frame, or a reload's replay, that takes longer than this has failed.
inline constexpr auto TripLimit = std::chrono::seconds(60);
// How often the page hears how far a reload's new build has come.
inline constexpr auto ProgressEvery = std::chrono::milliseconds(200);
// A worker that has not answered a control or a retire within this has stopped
// answering (the same as a frame that does not give the script back).
inline constexpr auto AnswerLimit = std::chrono::milliseconds(HangMs);

// "SIGSEGV, segmentation fault": a signal as a fault or a build's error names it, as
// every command names it.
using cli::signal_text;

// The first 12 hex digits of the file's SHA-256, or empty when it cannot be read.
std::string build_id(const fs::path& file);

// A message about a private copy of the plug-in, naming the path the user gave instead.
std::string as_given(std::string text, const std::string& copy, const std::string& given);

using Timer = std::shared_ptr<asio::steady_timer>;

struct LiveSession::Hub {
    explicit Hub(LiveSession& s) : session(s) {}

    LiveSession& session;
    asio::io_context ioc{1};
    local::acceptor acceptor{ioc};
    asio::steady_timer watch{ioc};
    std::thread thread;
    fs::path dir; // private: the plug-in's copy and the socket
    int dir_lock = -1;
    WorkerBeat* beat = nullptr;
    int digest_board = -1; // a reload's old digests for its worker (worker.h)
    pid_t first_pid = -1;

    //-------------------------------------------------------------------------
    // The session's thread only
    //-------------------------------------------------------------------------

    // What decides the state (session_state.h); the rest say where things stand.
    bool started = false, start_failed = false, start_fault = false;
    std::string start_error;
    bool stopping = false;
    Phase phase() const;
    // The state changed: published, so that the page and waiting threads see it.
    void settle();

    // Workers
    std::set<LinkPtr> links;
    LinkPtr runner;   // the worker running the frames; none after a crash or a hang
    LinkPtr retiring; // the runner handing over to a trip's worker
    std::uint64_t gen = 0;
    std::uint64_t next_id = 1;
    CheckpointTable checkpoints;          // of every branch kept
    std::vector<CheckpointEntry> stashed; // a reload's new build's, until it takes over
    bool hung = false;                    // the runner was ended for a frame that hung
    bool silent = false;                  // the runner stopped answering (SIGSTOP, say)
    bool hung_reload = false;

    // Input: sent to the runner and not yet in a frame; sent at the current branch's
    // newest frame and left by a runner that went (its next one takes it at that frame);
    // or sent during a trip or a reload, held for the runner to come.
    std::deque<LiveInput> unapplied;
    std::deque<LiveInput> at_end;
    std::deque<LiveInput> held;
    InputHistory history;                     // the current branch's
    std::vector<std::uint64_t> frame_digests; // the current branch's, frame 1 first
    json breakpoints = json::array();

    // Branches (session_branches.cpp): the current one's history is `history`, its log
    // `log`; the others keep theirs in the table.
    BranchTable branches;
    std::map<std::uint64_t, std::uint64_t> gen_branch; // a runner's generation: its branch
    // Playing the current branch's recording back, up to this frame; live without.
    std::optional<std::uint64_t> playback;
    std::uint64_t switches = 0; // branch changes, so that the timeline's epoch changes
    // A new input in playback: the runner says where its recording ended; the input's
    // asker is answered with the branch made there.
    struct Recording {
        std::uint64_t ask = 0, branch = 0;
        std::size_t at_end = 0; // the runner's inputs before it: the old branch's end's
        Done done;
    };
    std::optional<Recording> recording;

    // Requests that wait on a worker, each with a deadline.
    struct Pending {
        enum Kind { Control, Read, Digests } kind = Control;
        Done done;
        bool calls = true;
        bool raw = false; // Read: answer {"state", "calls"} as the worker sent them
        std::uint64_t target = 0;
        LinkPtr link; // the worker asked
        Timer timer;
    };
    std::map<std::uint64_t, Pending> pending;
    int readers = 0;

    // A trip to another frame, or a reload: a spawned worker runs there, then takes over.
    struct Build {
        std::string id, copy;
    };
    struct Trip {
        std::uint64_t id = 0;
        std::uint64_t target = 0;
        Done done;
        LinkPtr link; // the spawned worker, once it said hello
        Timer timer;
        bool ready = false;
        bool live = false; // told to go live; done once it answers
        // A reload: the new build, its checkpoints to wait for, the comparison.
        std::optional<Build> build;
        std::uint64_t branch = 0; // the branch it goes to
        std::uint64_t checkpoints = 0;
        bool comparing = false;
        json first = nullptr;
        std::string first_calls;
        std::vector<std::uint64_t> digests; // the old build's, then the new build's as it ran
        std::uint64_t stay = 0;             // the frame on show, gone back to once it took over
        Timer progress;                     // tells the page how far the new build has come
        Timer retire_timer;
    };
    std::optional<Trip> trip;

    // Builds: the one running and the one before it.
    Build build, previous;
    std::uint64_t build_since = 0;
    int reloads = 0;
    int build_count = 0;
    bool fault_told = false;
    Done stop_done;

    //-------------------------------------------------------------------------
    // Published: read by any thread under the mutex
    //-------------------------------------------------------------------------

    struct Published {
        std::string state; // the frame's object
        std::string calls;
    };
    mutable std::mutex mutex;
    mutable std::condition_variable published;
    std::shared_ptr<const Published> latest = std::make_shared<Published>();
    std::shared_ptr<const Published> clean; // latest before a silence was written on it
    std::uint64_t version = 0;
    ControlState control;
    Phase shown_phase = Phase::Starting;
    std::uint64_t shown = 0; // frames run at the frame on show
    std::uint64_t shown_clock_frame = 0;
    std::uint32_t shown_offset = 0, shown_tick = 0;
    std::int64_t trace_bytes = -1;
    std::deque<std::string> log;          // the current branch's
    std::deque<std::uint64_t> log_frames; // each line's frame
    std::uint64_t log_base = 0;
    // The log was replaced by another branch's: a stream that has not sent past this
    // index starts over.
    bool log_switched = false;
    std::uint64_t log_fresh = 0;
    bool shown_playback = false;
    std::uint64_t shown_branch = 1, shown_newest = 0;
    bool over = false;
    std::string fault;
    bool stopped = false;
    std::function<void()> on_publish;
    std::string breakpoints_text = "[]";
    std::string build_text = "null", compare_text = "null";
    std::atomic<std::size_t> waiting{0};

    //-------------------------------------------------------------------------
    // The work
    //-------------------------------------------------------------------------

    // Links (session_links.cpp)
    void accept();
    void read(const LinkPtr& link);
    void send(const LinkPtr& link, const proto::ToWorker& message);
    void close(const LinkPtr& link);
    void closed(const LinkPtr& link);
    void on_message(const LinkPtr& link, proto::FromWorker& m);
    void protocol_error(const LinkPtr& link, std::string_view what);
    void on_hello(const LinkPtr& link, const proto::Hello& m);
    void on_checkpoint(const LinkPtr& link);
    // Reports (session_reports.cpp)
    void on_frame(const proto::FrameReport& m);
    void on_state(const proto::StateReport& m);
    void on_control_done(const LinkPtr& link, const proto::ControlDone& m);
    void set_control(const proto::WorkerControl& c);
    void notify();
    void add_log(std::string line, std::optional<std::uint64_t> frame = std::nullopt);
    void patch_latest(const std::string& why, bool is_over);
    // Faults (session_faults.cpp)
    void runner_lost();
    void show_last_good(std::uint64_t good, const std::string& why);
    void watch_runner();
    void heard(const LinkPtr& link);
    // Requests (session_trips.cpp)
    void submit(LiveInput in, Done done);
    void send_input(LiveInput in, Done done = nullptr);
    void send_held();
    void control_request(const ControlRequest& r, Done done);
    void travel_to(std::uint64_t target, Done done, std::uint64_t branch = 0);
    void start_trip(const CheckpointEntry& from, std::uint64_t target, Done done,
                    std::optional<Build> build, std::vector<std::uint64_t> digests,
                    std::uint64_t branch, std::uint64_t stay = 0);
    void on_ready(const LinkPtr& link, const proto::Ready& m);
    void advance_trip();
    void retired(const LinkPtr& link, bool trace_ok);
    void go_live();
    void trip_done(ControlAnswer answer);
    void fail_trip(int status, const std::string& why);
    void finish(std::uint64_t id, ControlAnswer answer);
    std::uint64_t ask(Pending p, std::chrono::steady_clock::duration limit,
                      std::string timeout_why);
    // Past frames, timeline, saving, stopping (session_reads.cpp)
    void read_frame(std::uint64_t frame, bool calls, Done done);
    std::uint64_t spawn_reader(const CheckpointEntry& from, Pending::Kind kind,
                               std::uint64_t target, bool calls, Done done);
    std::string state_json(const Published& p, bool with_calls) const; // mutex held
    std::string timeline_json(const TimelineQuery& query);
    ControlAnswer scenario_text(std::optional<std::uint64_t> branch);
    void stop(Done done);
    void end_all();
    // Branches (session_branches.cpp)
    void start_branches();
    std::function<bool(const CheckpointEntry&)> usable_for(std::uint64_t branch) const;
    const InputHistory& history_of(std::uint64_t branch);
    void begin_record(Done done);
    void recorded(std::uint64_t frame);
    void go_branch(std::uint64_t id, Done done);
    void switch_to(std::uint64_t id);
    void rebuilt_branch(const Build& next);
    void let_go(const std::vector<std::uint64_t>& dropped);
    void live_from(proto::GoLive& live, std::uint64_t target);
    void ran_on(std::uint64_t frame);
    void record_digests(const proto::FrameDigests& m);
    void publish_position();
    std::string branches_json();
    // Another build (session_build.cpp)
    void reload(bool use_previous, Done done);
    void reload_failed(const std::string& why, const Done& done);
    void compare_first(const proto::Ready& m);
    void commit_build();
    std::string took_over() const;
    void publish_build(const std::string& error, json comparing = nullptr);
    void watch_reload();
    void watch_build();
    asio::steady_timer build_watch{ioc};
    BuildWatch file_watch;
};

} // namespace serve
