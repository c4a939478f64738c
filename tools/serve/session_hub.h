// session_hub.h: the live session's own thread and what it owns, shared by the files
// that make it up (not part of the session's interface; see live_session.h):
//
//   session_links.cpp   the workers' sockets and what their reports change
//   session_faults.cpp  a worker that crashed or hung
//   session_trips.cpp   requests: control, past frames, trips, saving, stopping
//   session_build.cpp   another build of the plug-in, watched and reloaded
//   live_session.cpp    the session's interface, from any thread
#pragma once

#include "serve/live_session.h"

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

// "SIGSEGV, segmentation fault": a signal as a fault or a build's error names it.
std::string signal_text(int signal);

// The first 12 hex digits of the file's SHA-256, or empty when it cannot be read.
std::string build_id(const fs::path& file);

// One worker process at the other end of a local socket.
struct Link : std::enable_shared_from_this<Link> {
    explicit Link(local::socket s) : socket(std::move(s)) {}
    local::socket socket;
    std::deque<std::string> out;
    std::uint32_t size = 0;
    std::string body;
    std::string role; // "" until it says hello
    std::uint64_t id = 0;
    std::int64_t pid = 0;
    bool closed = false;
};
using LinkPtr = std::shared_ptr<Link>;

struct LiveSession::Hub {
    explicit Hub(LiveSession& s) : session(s) {}

    LiveSession& session;
    asio::io_context ioc{1};
    local::acceptor acceptor{ioc};
    asio::steady_timer watch{ioc};
    std::thread thread;
    fs::path dir; // private: the plug-in's copy and the socket
    WorkerBeat* beat = nullptr;
    pid_t first_pid = -1;

    // The session's thread only
    LinkPtr runner;
    std::uint64_t gen = 0;
    std::set<LinkPtr> links;
    std::map<std::uint64_t, LinkPtr> checkpoint_links;
    std::uint64_t next_id = 1;
    InputHistory history;
    json breakpoints = json::array();
    bool started = false, start_failed = false, start_fault = false;
    std::string start_error;
    bool hung = false;
    bool hung_reload = false;
    bool stopping = false;
    struct Pending {
        enum Kind { Control, Read, Travel, Digests } kind = Control;
        Done done;
        bool calls = true;
        std::uint64_t target = 0;
        bool reload = false;  // Travel: the worker of another build
        bool raw = false;     // Read: answer {"state", "calls"} as the worker sent them
        json first = nullptr; // reload: the first frame that differs, and its calls
        std::string first_calls;
        LinkPtr link; // the spawned worker
        std::shared_ptr<asio::steady_timer> timer;
    };
    std::map<std::uint64_t, Pending> pending;
    int readers = 0;
    std::optional<std::uint64_t> travel; // the trip under way
    LinkPtr retiring;                    // the worker handing over to the trip's
    std::vector<json> held_inputs;       // input sent during a trip, for the next worker
    // Builds: the one running, the one before it, and a reload under way.
    struct Build {
        std::string id, copy;
    };
    Build build, previous;
    std::uint64_t build_since = 0;
    int reloads = 0;
    int build_count = 0;
    std::optional<Build> loading;
    std::vector<std::pair<std::uint64_t, LinkPtr>> stashed; // the new build's checkpoints
    std::optional<std::uint64_t> branch; // the frame a trip went to, until frames run on
    bool fault_told = false;
    Done stop_done;

    // Published: read by any thread under the mutex
    struct Published {
        std::string state; // the frame's object
        std::string calls;
    };
    mutable std::mutex mutex;
    mutable std::condition_variable published;
    std::shared_ptr<const Published> latest = std::make_shared<Published>();
    std::uint64_t version = 0;
    ControlState control;
    std::uint64_t shown = 0; // frames run at the frame on show
    std::uint64_t shown_clock_frame = 0;
    std::uint32_t shown_offset = 0, shown_tick = 0;
    std::int64_t trace_bytes = -1;
    std::deque<std::string> log;
    std::uint64_t log_base = 0;
    bool over = false;
    std::string fault;
    bool stopped = false;
    std::function<void()> on_publish;
    std::string breakpoints_text = "[]";
    std::string build_text = "null", compare_text = "null";
    std::atomic<std::size_t> waiting{0};

    // Links
    void accept();
    void read(const LinkPtr& link);
    void send(const LinkPtr& link, const json& message);
    void close(const LinkPtr& link);
    void closed(const LinkPtr& link);
    void on_message(const LinkPtr& link, const json& m);
    // Reports
    void on_frame(const json& m);
    void on_state(const json& m);
    void going_on(std::uint64_t frame);
    void on_control(const json& m);
    void notify();
    void add_log(std::string line);
    void runner_lost();
    void show_last_good(std::uint64_t at, const std::string& why);
    void watch_runner();
    // Requests
    void control_request(const ControlRequest& r, Done done);
    void travel_to(std::uint64_t target, Done done);
    void go_live(std::uint64_t id);
    void hand_over(std::uint64_t id);
    void reload(bool use_previous, Done done);
    void reload_failed(const std::string& why, const Done& done);
    void commit_build(Pending& p);
    void publish_build(const std::string& error);
    void watch_build();
    asio::steady_timer build_watch{ioc};
    std::optional<std::pair<std::uintmax_t, fs::file_time_type>> seen_file;
    int still = 0; // polls the file has not changed since it last did
    void read_frame(std::uint64_t frame, bool calls, Done done);
    std::uint64_t spawn(const Checkpoint& from, Pending::Kind kind, std::uint64_t target,
                        bool calls, Done done);
    void finish(std::uint64_t id, ControlAnswer answer);
    std::string state_json(const Published& p, bool with_calls) const; // mutex held
    std::string timeline_json(const TimelineQuery& query);
    ControlAnswer scenario_text();
    void stop(Done done);
    void end_all();
};

} // namespace serve
