// live_session.cpp: the session's thread: workers in, published state out.
#include "serve/live_session.h"

#include "scenario/writer.h"
#include "serve/viewer_json.h"
#include "serve/worker_events.h"
#include "serve/worker_wire.h"

#include <boost/asio.hpp>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>

namespace serve {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;
using nlohmann::json;
using error_code = boost::system::error_code;
namespace fs = std::filesystem;

namespace {

// The watch on the running worker: how often it looks for a frame that hangs.
constexpr auto WatchEvery = std::chrono::milliseconds(250);
// A worker that does not answer a stop within this is ended.
constexpr auto StopGrace = std::chrono::milliseconds(500);
// A trip to a past frame that takes longer than this has failed.
constexpr auto TripLimit = std::chrono::seconds(60);

std::string signal_text(int signal) {
    const char* name = sigabbrev_np(signal);
    const char* what = sigdescr_np(signal);
    std::string text = std::string("SIG") + (name ? name : std::to_string(signal).c_str());
    if (what) {
        std::string lower = what;
        if (!lower.empty()) lower[0] = static_cast<char>(std::tolower(lower[0]));
        text += ", " + lower;
    }
    return text;
}

} // namespace

//-----------------------------------------------------------------------------
// The session's thread
//-----------------------------------------------------------------------------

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
    std::string timeline_json(std::optional<std::uint64_t> since);
    ControlAnswer scenario_text();
    void stop(Done done);
    void end_all();
};

//-----------------------------------------------------------------------------
// Links
//-----------------------------------------------------------------------------

void LiveSession::Hub::accept() {
    acceptor.async_accept([this](error_code ec, local::socket socket) {
        if (ec) {
            if (acceptor.is_open() && !stopped) accept();
            return;
        }
        auto link = std::make_shared<Link>(std::move(socket));
        links.insert(link);
        read(link);
        accept();
    });
}

void LiveSession::Hub::read(const LinkPtr& link) {
    asio::async_read(link->socket, asio::buffer(&link->size, sizeof link->size),
                     [this, link](error_code ec, std::size_t) {
                         if (ec || link->size > wire::MaxMessage) return closed(link);
                         link->body.resize(link->size);
                         asio::async_read(link->socket, asio::buffer(link->body),
                                          [this, link](error_code ec2, std::size_t) {
                                              if (ec2) return closed(link);
                                              json m = json::parse(link->body, nullptr, false);
                                              if (m.is_discarded()) return closed(link);
                                              on_message(link, m);
                                              if (!link->closed) read(link);
                                          });
                     });
}

void LiveSession::Hub::send(const LinkPtr& link, const json& message) {
    if (!link || link->closed) return;
    link->out.push_back(wire::frame(message));
    if (link->out.size() > 1) return;
    const auto write = [this, link](auto& self) -> void {
        asio::async_write(link->socket, asio::buffer(link->out.front()),
                          [this, link, self](error_code ec, std::size_t) {
                              if (ec) return closed(link);
                              link->out.pop_front();
                              if (!link->out.empty()) self(self);
                          });
    };
    write(write);
}

void LiveSession::Hub::close(const LinkPtr& link) {
    if (link->closed) return;
    link->closed = true;
    error_code ignored;
    link->socket.close(ignored);
    links.erase(link);
}

// A worker went: a checkpoint let go, a reader that answered, or the running one.
void LiveSession::Hub::closed(const LinkPtr& link) {
    const bool was_closed = link->closed;
    close(link);
    if (was_closed) return;
    if (link->role == "checkpoint") {
        history.remove_checkpoint(link->id);
        checkpoint_links.erase(link->id);
        return;
    }
    for (auto& [id, p] : pending) {
        if (p.link != link) continue;
        finish(id, {503, "the worker running frame " + std::to_string(p.target) +
                             " again ended before it was there"});
        break;
    }
    if (link == retiring) {
        retiring.reset();
        if (travel) go_live(*travel);
        return;
    }
    if (link == runner) runner_lost();
}

void LiveSession::Hub::on_message(const LinkPtr& link, const json& m) {
    const std::string type = m.value("t", "");
    if (type == "hello") {
        link->role = m.value("role", "");
        link->pid = m.value("pid", std::int64_t{0});
        if (link->role == "checkpoint") {
            // A new build's, kept aside until it takes over.
            if (loading && m.value("gen", std::uint64_t{0}) == gen + 1 && !stopping) {
                stashed.emplace_back(m.value("frame", std::uint64_t{0}), link);
                return;
            }
            // One of a worker gone: its frames may not be the session's any more.
            if (m.value("gen", std::uint64_t{0}) != gen || stopping) return close(link);
            link->id = next_id++;
            checkpoint_links[link->id] = link;
            if (const auto gone =
                    history.add_checkpoint(m.value("frame", std::uint64_t{0}), link->id)) {
                const LinkPtr old = checkpoint_links[*gone];
                checkpoint_links.erase(*gone);
                if (old) close(old);
            }
        } else if (link->role == "runner" && m.value("id", std::uint64_t{0}) == 0) {
            runner = link;
        } else {
            link->id = m.value("id", std::uint64_t{0});
            const auto it = pending.find(link->id);
            if (it == pending.end()) return close(link);
            it->second.link = link;
        }
    } else if (type == "started") {
        started = true;
    } else if (type == "start_failed") {
        start_failed = true;
        start_error = m.value("error", "");
        start_fault = m.value("fault", false);
    } else if (type == "frame") {
        if (link == runner) on_frame(m);
    } else if (type == "state") {
        if (link == runner) on_state(m);
    } else if (type == "control") {
        if (link == runner) on_control(m);
    } else if (type == "past") {
        const auto id = m.value("id", std::uint64_t{0});
        const auto it = pending.find(id);
        if (it == pending.end()) return close(link);
        ControlAnswer answer{503, m.value("error", "")};
        if (!m.contains("error") && it->second.raw) {
            answer = {
                200, json{{"state", m.value("state", "")}, {"calls", m.value("calls", "")}}.dump()};
        } else if (!m.contains("error")) {
            const Published p{m.value("state", ""), m.value("calls", "")};
            std::lock_guard lock(mutex);
            answer = {200, state_json(p, it->second.calls)};
        }
        finish(id, std::move(answer));
        close(link);
    } else if (type == "ready") {
        const auto id = m.value("id", std::uint64_t{0});
        if (!travel || *travel != id) return close(link);
        Pending& p = pending.at(id);
        if (!p.reload || m["first"].is_null()) return hand_over(id);
        // The old build's calls of the first frame that differs, before it goes.
        p.first = m["first"];
        p.first_calls = m.value("calls", "");
        read_frame(m["first"].get<std::uint64_t>(), true, [this, id](ControlAnswer old) {
            const auto it = pending.find(id);
            if (it == pending.end()) return;
            const json before = json::parse(old.error, nullptr, false);
            const json after = json::parse(it->second.first_calls, nullptr, false);
            const json none = json::array();
            const json& a =
                before.is_object() && before.contains("calls") && before["calls"].is_object()
                    ? before["calls"]["calls"]
                    : none;
            const json& b = after.is_object() && after.contains("calls") ? after["calls"] : none;
            std::size_t call = 0;
            while (call < a.size() && call < b.size() && a[call] == b[call]) ++call;
            it->second.first = {{"frame", it->second.first},
                                {"call", call},
                                {"before", call < a.size() ? a[call] : json()},
                                {"after", call < b.size() ? b[call] : json()}};
            hand_over(id);
        });
    } else if (type == "digests") {
        finish(m.value("id", std::uint64_t{0}), {200, m.value("list", json::array()).dump()});
        close(link);
    } else if (type == "retired" || type == "finished") {
        // What waited in the old worker came before what waited here.
        const json inbox = m.value("inbox", json::array());
        held_inputs.insert(held_inputs.begin(), inbox.begin(), inbox.end());
        if (!m.value("trace_ok", true)) session.trace_failed_ = true;
        close(link);
        if (link == retiring) {
            retiring.reset();
            if (travel) go_live(*travel);
        }
        if (type == "finished" && stop_done) {
            auto d = std::move(stop_done);
            stop_done = nullptr;
            d({});
        }
    } else if (type == "spawn_failed") {
        finish(m.value("id", std::uint64_t{0}),
               {503, "cannot run a past frame: " + m.value("error", std::string())});
    } else if (type == "trace_failed") {
        session.trace_failed_ = true;
        notify();
    }
}

//-----------------------------------------------------------------------------
// Reports of the running worker
//-----------------------------------------------------------------------------

void LiveSession::Hub::on_frame(const json& m) {
    const auto frame = m.value("frame", std::uint64_t{0});
    const auto offset = m.value("offset", std::uint32_t{0});
    going_on(frame);
    if (m.contains("timeline")) history.add_timeline(frame, m["timeline"].get<std::string>());
    for (const json& e : m.value("inputs", json::array()))
        history.add(frame, offset, event_from_json(e));
    if (m.contains("status")) history.mark(frame, "status", m["status"].get<std::string>());
    if (m.contains("break")) history.mark(frame, "break", m["break"].get<std::string>());
    history.ran(frame);
    const auto consumed = m.value("consumed", std::size_t{0});
    waiting -= std::min<std::size_t>(consumed, waiting.load());
    for (const json& line : m.value("log", json::array())) add_log(line.get<std::string>());
    if (m.contains("fault")) {
        std::lock_guard lock(mutex);
        over = true;
        fault = m["fault"].get<std::string>();
    }
    if (m.contains("fault") && !fault_told) {
        fault_told = true;
        std::fprintf(stderr,
                     "cinderlock-sim serve: the plug-in broke the host's contract: %s\n(the "
                     "viewer shows the last frame; Ctrl-C stops it)\n",
                     m["fault"].get<std::string>().c_str());
    }
}

// Going on from an earlier frame: the frames after it are gone, with their checkpoints.
void LiveSession::Hub::going_on(std::uint64_t frame) {
    if (!branch || frame <= *branch) return;
    if (history.newest() > *branch) {
        std::vector<std::uint64_t> dropped;
        history.drop_after(*branch, dropped);
        for (std::uint64_t id : dropped) {
            const auto it = checkpoint_links.find(id);
            if (it == checkpoint_links.end()) continue;
            close(it->second);
            checkpoint_links.erase(it);
        }
    }
    branch.reset();
}

void LiveSession::Hub::on_state(const json& m) {
    auto p = std::make_shared<Published>();
    p->state = m.value("state", "{}");
    p->calls = m.value("calls", "");
    const auto frame = m.value("frame", std::uint64_t{0});
    going_on(frame);
    history.ran(frame);
    {
        std::lock_guard lock(mutex);
        latest = std::move(p);
        shown = frame;
        shown_clock_frame = m.value("clock_frame", std::uint64_t{0});
        shown_offset = m.value("offset", std::uint32_t{0});
        shown_tick = m.value("tick", std::uint32_t{0});
        trace_bytes = m.value("trace_bytes", std::int64_t{-1});
        // Steps count down as the frames run: the frame says how many are left.
        if (const auto c = m.find("control"); c != m.end())
            control.steps_left = c->value("stepping", std::uint64_t{0});
        ++version;
    }
    notify();
}

void LiveSession::Hub::on_control(const json& m) {
    const json& c = m["control"];
    {
        std::lock_guard lock(mutex);
        control.paused = c.value("paused", control.paused);
        control.speed = c.value("speed", control.speed);
        control.steps_left = c.value("stepping", std::uint64_t{0});
        control.break_hit = c.contains("break") ? c["break"].dump() : std::string();
        ++version;
    }
    notify();
    if (m["id"].is_number()) {
        const auto id = m["id"].get<std::uint64_t>();
        finish(id, {m.value("status", 200), m.value("error", std::string())});
    }
}

void LiveSession::Hub::notify() {
    published.notify_all();
    if (on_publish) on_publish();
}

void LiveSession::Hub::add_log(std::string line) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(line));
    while (log.size() > LogKeep) {
        log.pop_front();
        ++log_base;
    }
}

// The running worker ended without being asked: the plug-in crashed or hung there.
void LiveSession::Hub::runner_lost() {
    runner.reset();
    if (stopping) return;
    const std::uint64_t at = beat->frame.load();
    const int signal = beat->signal.exchange(0);
    beat->since_ms.store(0); // the frame it was in will not end: no hang of the next worker
    waiting = 0;             // and the input it held is gone with it
    std::string why;
    if (hung)
        why = "the plug-in did not yield for " + std::to_string(HangMs / 1000) + " s at frame " +
              std::to_string(at);
    else if (signal)
        why =
            "the plug-in crashed at frame " + std::to_string(at) + " (" + signal_text(signal) + ")";
    else
        why = "the worker running the plug-in ended at frame " + std::to_string(at);
    hung = false;
    std::fprintf(stderr,
                 "cinderlock-sim serve: %s\n(the viewer keeps the session: go back to an earlier "
                 "frame; Ctrl-C stops it)\n",
                 why.c_str());
    std::uint32_t tick = 0;
    {
        std::lock_guard lock(mutex);
        over = true;
        fault = why;
        control.paused = true;
        control.steps_left = 0;
        json state = json::parse(latest->state, nullptr, false);
        if (state.is_object()) {
            state["over"] = true;
            state["fault"] = why;
            tick = state.value("tick", std::uint32_t{0});
            auto p = std::make_shared<Published>(*latest);
            p->state = state.dump();
            latest = std::move(p);
        }
        ++version;
    }
    add_log(log_line(tick, "fault", why).json);
    show_last_good(at, why);
    // Whatever waited on the worker is refused.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, p] : pending)
        if (p.kind == Pending::Control) ids.push_back(id);
    for (std::uint64_t id : ids) finish(id, {409, "the run is over: " + why});
    notify();
}

// The frames before the one that broke ran; frames run as fast as possible were not
// all published: the last good one is run again and shown, with the fault.
void LiveSession::Hub::show_last_good(std::uint64_t at, const std::string& why) {
    if (at < 2) return;
    const std::uint64_t good = at - 1;
    history.ran(good);
    {
        std::lock_guard lock(mutex);
        if (shown == good) return;
    }
    const std::optional<Checkpoint> from = history.checkpoint_for(good);
    if (!from || !checkpoint_links.count(from->id)) return;
    ++readers;
    const std::uint64_t id =
        spawn(*from, Pending::Read, good, true, [this, good, why](ControlAnswer a) {
            if (a.status != 200 || runner) return;
            const json got = json::parse(a.error, nullptr, false);
            if (!got.is_object()) return;
            json state = json::parse(got.value("state", ""), nullptr, false);
            if (!state.is_object()) return;
            state["over"] = true;
            state["fault"] = why;
            auto p = std::make_shared<Published>();
            p->state = state.dump();
            p->calls = got.value("calls", "");
            {
                std::lock_guard lock(mutex);
                latest = std::move(p);
                shown = good;
                shown_clock_frame = good - 1;
                shown_offset = state.value("elapsed", std::uint32_t{0});
                shown_tick = state.value("tick", std::uint32_t{0});
                ++version;
            }
            notify();
        });
    pending.at(id).raw = true;
}

void LiveSession::Hub::watch_runner() {
    watch.expires_after(WatchEvery);
    watch.async_wait([this](error_code ec) {
        if (ec || stopped) return;
        if (first_pid > 0 && ::waitpid(first_pid, nullptr, WNOHANG) == first_pid) first_pid = -1;
        const std::int64_t since = beat->since_ms.load();
        if (runner && since != 0 && steady_ms() - since > HangMs && !hung) {
            hung = true;
            ::kill(static_cast<pid_t>(beat->runner_pid.load()), SIGKILL);
        }
        const std::int64_t reload_since = beat->reload_since_ms.load();
        if (loading && travel && reload_since != 0 && steady_ms() - reload_since > HangMs &&
            !hung_reload) {
            const auto it = pending.find(*travel);
            if (it != pending.end() && it->second.link && it->second.link->pid > 0) {
                hung_reload = true;
                ::kill(static_cast<pid_t>(it->second.link->pid), SIGKILL);
            }
        }
        watch_runner();
    });
}

//-----------------------------------------------------------------------------
// Requests
//-----------------------------------------------------------------------------

void LiveSession::Hub::finish(std::uint64_t id, ControlAnswer answer) {
    const auto it = pending.find(id);
    if (it == pending.end()) return;
    Pending p = std::move(it->second);
    pending.erase(it);
    if (p.timer) p.timer->cancel();
    if (p.kind == Pending::Read) --readers;
    if (p.kind == Pending::Travel) {
        travel.reset();
        if (answer.status != 200 && p.link && p.link != runner) close(p.link);
    }
    if (p.done) p.done(std::move(answer));
}

void LiveSession::Hub::control_request(const ControlRequest& r, Done done) {
    if (travel) return done({409, "a trip to another frame is under way"});
    if (r.action == ControlRequest::Reload) return reload(r.previous, std::move(done));
    if (r.action == ControlRequest::Back || r.action == ControlRequest::Seek) {
        std::uint64_t here, newest, target;
        {
            std::lock_guard lock(mutex);
            if (!control.paused || control.steps_left > 0)
                return done({409, "going back works while paused: pause first"});
            here = shown;
            newest = std::max(history.newest(), here);
        }
        if (r.action == ControlRequest::Back) {
            const auto back = static_cast<std::uint64_t>(r.frames);
            if (back > here)
                return done({400, "there is no frame before 0: frame " + std::to_string(here) +
                                      " is the " + std::to_string(here + 1) + "th of the session"});
            target = here - back;
        } else {
            if (r.frame > newest)
                return done({400, "frame " + std::to_string(r.frame) +
                                      " is not in the session: 0 to " + std::to_string(newest)});
            target = r.frame;
        }
        return travel_to(target, std::move(done));
    }
    if (!runner) return done({409, "the run is over"});
    const std::uint64_t id = next_id++;
    Pending p;
    p.kind = Pending::Control;
    p.done = std::move(done);
    pending[id] = std::move(p);
    json m = {{"t", "control"}, {"id", id}};
    switch (r.action) {
    case ControlRequest::Pause: m["action"] = "pause"; break;
    case ControlRequest::Resume: m["action"] = "resume"; break;
    case ControlRequest::Step:
        m["action"] = "step";
        m["frames"] = r.frames;
        break;
    case ControlRequest::Speed:
        m["action"] = "speed";
        m["factor"] = r.factor;
        break;
    default: break;
    }
    send(runner, m);
}

std::uint64_t LiveSession::Hub::spawn(const Checkpoint& from, Pending::Kind kind,
                                      std::uint64_t target, bool calls, Done done) {
    const std::uint64_t id = next_id++;
    Pending p;
    p.kind = kind;
    p.done = std::move(done);
    p.calls = calls;
    p.target = target;
    p.timer = std::make_shared<asio::steady_timer>(ioc, TripLimit);
    p.timer->async_wait([this, id](error_code ec) {
        if (!ec) finish(id, {503, "running the frame again took too long"});
    });
    pending[id] = std::move(p);
    send(checkpoint_links.at(from.id), {{"t", "spawn"},
                                        {"id", id},
                                        {"role", kind == Pending::Read      ? "reader"
                                                 : kind == Pending::Digests ? "digests"
                                                                            : "runner"},
                                        {"target", target},
                                        {"calls", calls},
                                        {"inputs", history.replay_input(from.frame, target)}});
    return id;
}

void LiveSession::Hub::travel_to(std::uint64_t target, Done done) {
    std::uint64_t here;
    {
        std::lock_guard lock(mutex);
        here = shown;
    }
    if (target == here && runner) {
        {
            std::lock_guard lock(mutex);
            control.break_hit.clear();
            ++version;
        }
        notify();
        return done({});
    }
    const std::optional<Checkpoint> from = history.checkpoint_for(target);
    if (!from || !checkpoint_links.count(from->id))
        return done({503, "no checkpoint to run frame " + std::to_string(target) + " from"});
    travel = spawn(*from, Pending::Travel, target, true, std::move(done));
}

// The worker running the frames flushes its trace and goes; the trip's takes over.
void LiveSession::Hub::hand_over(std::uint64_t id) {
    if (!runner) return go_live(id);
    retiring = runner;
    runner.reset();
    send(retiring, {{"t", "retire"}});
}

// The trip's worker takes over the frames, once the one before has handed over.
void LiveSession::Hub::go_live(std::uint64_t id) {
    const auto it = pending.find(id);
    if (it == pending.end() || !it->second.link) return;
    if (it->second.reload) commit_build(it->second);
    const LinkPtr link = it->second.link;
    runner = link;
    ++gen;
    json inbox = json::array();
    for (json& in : held_inputs) inbox.push_back(std::move(in));
    held_inputs.clear();
    int speed;
    {
        std::lock_guard lock(mutex);
        over = false;
        fault.clear();
        control.paused = true;
        control.steps_left = 0;
        control.break_hit.clear();
        speed = control.speed;
    }
    branch = it->second.target;
    fault_told = false;
    send(runner, {{"t", "live"},
                  {"id", id},
                  {"gen", gen},
                  {"control", {{"paused", true}, {"speed", speed}}},
                  {"breakpoints", breakpoints},
                  {"inbox", std::move(inbox)}});
}

//-----------------------------------------------------------------------------
// Another build
//-----------------------------------------------------------------------------

namespace {

// The first 12 hex digits of the file's SHA-256, or empty when it cannot be read.
std::string build_id(const fs::path& file) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return "";
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buffer(std::size_t{1} << 16);
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
        EVP_DigestUpdate(ctx, buffer.data(), n);
    std::fclose(in);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx, digest, &size);
    EVP_MD_CTX_free(ctx);
    std::string id;
    char hex[3];
    for (unsigned int i = 0; i < 6 && i < size; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        id += hex;
    }
    return id;
}

} // namespace

// The plug-in file is looked at every 250 ms (a poll, not a notification: a build
// moved into place, written in place or through a new file are all seen alike), and
// loaded once its size and time have stood still for two looks.
void LiveSession::Hub::watch_build() {
    build_watch.expires_after(std::chrono::milliseconds(250));
    build_watch.async_wait([this](error_code ec) {
        if (ec || stopped || stopping) return;
        std::error_code fe;
        const auto size = fs::file_size(session.options_.plugin, fe);
        const auto time = fs::last_write_time(session.options_.plugin, fe);
        if (!fe) {
            const auto now = std::make_pair(size, time);
            if (seen_file && *seen_file != now)
                still = 0;
            else if (still >= 0)
                ++still;
            seen_file = now;
            if (still == 2 && !travel && !loading) {
                still = -1; // once per change
                reload(false, [](ControlAnswer a) {
                    if (a.status != 200)
                        std::fprintf(stderr, "cinderlock-sim serve: %s\n", a.error.c_str());
                    else
                        std::fprintf(stderr, "cinderlock-sim serve: a new build took over\n");
                });
            } else if (still == 2) {
                still = 1; // busy: try again at the next look
            }
        }
        watch_build();
    });
}

void LiveSession::Hub::publish_build(const std::string& error) {
    const json b = {{"id", build.id},
                    {"path", session.options_.plugin},
                    {"since_frame", build_since},
                    {"reloads", reloads},
                    {"error", error}};
    {
        std::lock_guard lock(mutex);
        build_text = b.dump();
        ++version;
    }
    notify();
}

void LiveSession::Hub::reload_failed(const std::string& why, const Done& done) {
    loading.reset();
    for (auto& [frame, link] : stashed) close(link);
    stashed.clear();
    publish_build(why);
    done({409, "the new build was not loaded: " + why});
}

// The new build loads from a private copy, in a fresh world, and runs the session's
// input again up to the frame on show; only then does it take over.
void LiveSession::Hub::reload(bool use_previous, Done done) {
    if (travel || loading) return done({409, "a trip to another frame is under way"});
    if (use_previous && previous.copy.empty()) return done({409, "there is no previous build"});
    Build next = previous;
    if (!use_previous) {
        const fs::path copy = dir / ("build-" + std::to_string(++build_count)) /
                              fs::path(session.options_.plugin).filename();
        std::error_code ec;
        fs::create_directories(copy.parent_path(), ec);
        if (!ec)
            fs::copy_file(session.options_.plugin, copy, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return reload_failed("cannot read " + session.options_.plugin + ": " + ec.message(),
                                 done);
        next = {build_id(copy), copy.string()};
    }
    std::uint64_t target;
    {
        std::lock_guard lock(mutex);
        target = shown;
    }
    const std::optional<Checkpoint> start = history.checkpoint_for(0);
    if (!start || !checkpoint_links.count(start->id))
        return reload_failed("no checkpoint at the start to run the session from", done);
    loading = next;
    // The old build's digests first, then the new build compared with them.
    spawn(*start, Pending::Digests, target, false, [this, target, done](ControlAnswer old) {
        if (old.status != 200)
            return reload_failed("the old build could not run the session again: " + old.error,
                                 done);
        const std::optional<Checkpoint> from = history.checkpoint_for(0);
        if (!from || !checkpoint_links.count(from->id))
            return reload_failed("no checkpoint at the start to run the session from", done);
        const std::uint64_t id = next_id++;
        Pending p;
        p.kind = Pending::Travel;
        p.reload = true;
        p.target = target;
        p.done = [this, done](ControlAnswer a) {
            if (a.status == 200) return done(std::move(a));
            const std::uint64_t at = beat->reload_frame.load();
            const int signal = beat->reload_signal.exchange(0);
            std::string why = a.error;
            if (signal)
                why = "the new build crashed " +
                      (at ? "at frame " + std::to_string(at) : std::string("as it was loaded")) +
                      " (" + signal_text(signal) + ")";
            if (hung_reload)
                why = "the new build did not yield for " + std::to_string(HangMs / 1000) +
                      " s at frame " + std::to_string(at);
            hung_reload = false;
            reload_failed(why, done);
        };
        p.timer = std::make_shared<asio::steady_timer>(ioc, TripLimit);
        p.timer->async_wait([this, id](error_code ec) {
            if (!ec) finish(id, {503, "running the session again took too long"});
        });
        pending[id] = std::move(p);
        travel = id;
        send(checkpoint_links.at(from->id), {{"t", "spawn"},
                                             {"id", id},
                                             {"role", "reload"},
                                             {"build", loading->copy},
                                             {"gen", gen + 1},
                                             {"target", target},
                                             {"inputs", history.replay_input(0, target)},
                                             {"digests", json::parse(old.error)}});
    });
}

// The new build's worker takes over: the old build's checkpoints go, its own stay.
void LiveSession::Hub::commit_build(Pending& p) {
    for (auto& [id, link] : checkpoint_links) close(link);
    checkpoint_links.clear();
    history.clear_checkpoints();
    for (auto& [frame, link] : stashed) {
        link->id = next_id++;
        checkpoint_links[link->id] = link;
        if (const auto gone = history.add_checkpoint(frame, link->id)) {
            close(checkpoint_links[*gone]);
            checkpoint_links.erase(*gone);
        }
    }
    stashed.clear();
    previous = build;
    build = *loading;
    loading.reset();
    build_since = p.target;
    ++reloads;
    const json compare = {{"frames", p.target}, {"first_difference", p.first}};
    {
        std::lock_guard lock(mutex);
        compare_text = compare.dump();
    }
    publish_build("");
}

void LiveSession::Hub::read_frame(std::uint64_t frame, bool calls, Done done) {
    {
        std::lock_guard lock(mutex);
        const std::uint64_t newest = std::max(history.newest(), shown);
        if (frame > newest)
            return done({400, "frame " + std::to_string(frame) + " is not in the session: 0 to " +
                                  std::to_string(newest)});
        if (frame == shown) return done({200, state_json(*latest, calls)});
    }
    if (readers >= MaxReaders) return done({503, "other past frames are being run: ask again"});
    const std::optional<Checkpoint> from = history.checkpoint_for(frame);
    if (!from || !checkpoint_links.count(from->id))
        return done({503, "no checkpoint to run frame " + std::to_string(frame) + " from"});
    ++readers;
    spawn(*from, Pending::Read, frame, calls, std::move(done));
}

// The frame's object, opened again for the fields that change without a frame.
std::string LiveSession::Hub::state_json(const Published& p, bool with_calls) const {
    if (p.state.size() < 2) return "{}";
    std::string out(p.state, 0, p.state.size() - 1);
    out += ",\"control\":{\"paused\":";
    out += control.paused ? "true" : "false";
    out += ",\"speed\":" + std::to_string(control.speed);
    out += ",\"stepping\":" + std::to_string(control.steps_left);
    if (!control.break_hit.empty()) out += ",\"break\":" + control.break_hit;
    out += '}';
    if (trace_bytes >= 0) out += ",\"trace_bytes\":" + std::to_string(trace_bytes);
    out += ",\"build\":" + build_text + ",\"compare\":" + compare_text;
    if (with_calls) out += ",\"calls\":" + (p.calls.empty() ? std::string("null") : p.calls);
    out += '}';
    return out;
}

std::string LiveSession::Hub::timeline_json(std::optional<std::uint64_t> since) {
    std::uint64_t here;
    {
        std::lock_guard lock(mutex);
        here = shown;
    }
    json out = {{"frame", here},
                {"newest", std::max(history.newest(), here)},
                {"epoch", history.epoch()},
                {"marks", since ? history.marks_json(*since) : history.marks_json(0)}};
    return out.dump();
}

ControlAnswer LiveSession::Hub::scenario_text() {
    std::uint64_t upto, clock_frame;
    std::uint32_t offset, tick;
    {
        std::lock_guard lock(mutex);
        upto = shown;
        clock_frame = shown_clock_frame;
        offset = shown_offset;
        tick = shown_tick;
    }
    if (upto == 0) return {409, "no frame has run yet: step one first"};
    std::string body;
    if (!history.statements(upto, body)) return {409, body};
    const sim::Scenario& sc = session.options_.scenario;
    // The file's name in a comment: a line break in it must not start a statement.
    std::string name = sc.file.empty() ? "the default world" : sc.file;
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    std::string text =
        "# Cinderlock viewer session, saved at frame " + std::to_string(clock_frame) + " (tick " +
        std::to_string(tick) +
        ").\n# Replay: cinderlock-sim run FILE --trace calls.jsonl\n# Started from: " + name +
        "\n" + sim::settings_text(sc) + body;
    for (const sim::FrameStall& s : sc.stalls)
        if (s.at <= offset)
            text += "at " + std::to_string(s.at) + ' ' + sim::stall_statement(s) + '\n';
    text += "end " + std::to_string(offset) + '\n';
    return {200, std::move(text)};
}

void LiveSession::Hub::stop(Done done) {
    stopping = true;
    on_publish = nullptr;
    if (runner) {
        stop_done = std::move(done);
        send(runner, {{"t", "finish"}});
        auto timer = std::make_shared<asio::steady_timer>(ioc, StopGrace);
        timer->async_wait([this, timer](error_code) {
            if (!stop_done) return;
            auto d = std::move(stop_done);
            stop_done = nullptr;
            d({503, "the worker did not stop"});
        });
        return;
    }
    done({});
}

// Every worker ends: the running one is killed if it has not, the others see their
// socket close.
void LiveSession::Hub::end_all() {
    // Only those still connected: a worker that has gone may have left its pid to another.
    if (runner && !runner->closed && runner->pid > 0)
        ::kill(static_cast<pid_t>(runner->pid), SIGKILL);
    for (const auto& [id, p] : pending)
        if (p.link && !p.link->closed && p.link->pid > 0)
            ::kill(static_cast<pid_t>(p.link->pid), SIGKILL);
    std::vector<LinkPtr> all(links.begin(), links.end());
    for (const LinkPtr& l : all) close(l);
    checkpoint_links.clear();
    error_code ignored;
    acceptor.close(ignored);
    watch.cancel();
    build_watch.cancel();
    {
        std::lock_guard lock(mutex);
        stopped = true;
    }
    published.notify_all();
}

//-----------------------------------------------------------------------------
// The session's interface
//-----------------------------------------------------------------------------

LiveSession::LiveSession(SessionOptions options)
    : options_(std::move(options)), hub_(std::make_unique<Hub>(*this)) {
    sim::World world;
    for (const std::string& name : options_.scenario.missing_models)
        if (sim::ModelInfo* m = world.model_info_by_name(name)) m->in_data = false;
    for (const auto& [hash, info] : world.catalogue)
        if (info.kind == sim::ModelKind::Vehicle && info.in_data) vehicle_models_.insert(info.name);
    hub_->control.paused = options_.paused;
}

LiveSession::~LiveSession() {
    stop();
    std::error_code ignored;
    if (!hub_->dir.empty()) fs::remove_all(hub_->dir, ignored);
}

bool LiveSession::start(std::string& error, bool* fault) {
    Hub& h = *hub_;
    if (fault) *fault = false;
    // A private folder: the plug-in as it was at the start, and the workers' socket.
    std::string pattern = (fs::temp_directory_path() / "cinderlock-serve.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error = std::string("cannot make a private folder: ") + std::strerror(errno);
        return false;
    }
    h.dir = pattern;
    const fs::path copy = h.dir / fs::path(options_.plugin).filename();
    std::error_code ec;
    if (!fs::copy_file(options_.plugin, copy, ec)) {
        error = "cannot load " + options_.plugin + ": " + ec.message();
        return false;
    }
    const std::string socket_path = (h.dir / "workers").string();
    error_code listen_error;
    h.acceptor.open(local(), listen_error);
    if (!listen_error) h.acceptor.bind(local::endpoint(socket_path), listen_error);
    if (!listen_error) h.acceptor.listen(asio::socket_base::max_listen_connections, listen_error);
    if (listen_error) {
        error = "cannot open the workers' socket: " + listen_error.message();
        return false;
    }
    h.beat = make_worker_beat();
    if (!h.beat) {
        error = std::string("cannot share memory with the worker: ") + std::strerror(errno);
        return false;
    }
    auto trace = std::make_unique<TraceFile>();
    if (!options_.trace.empty() && !trace->open(options_.trace, error)) {
        error = "cannot write " + options_.trace + " (" + error + ")";
        return false;
    }
    WorkerStart start{options_.scenario,
                      copy.string(),
                      socket_path,
                      trace->is_open() ? trace.get() : nullptr,
                      options_.paused,
                      options_.stub_unknown,
                      h.beat};
    if (options_.checkpoint_frames > 0) start.checkpoint_frames = options_.checkpoint_frames;
    if (options_.checkpoint_ms >= 0) start.checkpoint_ms = options_.checkpoint_ms;
    h.ioc.notify_fork(asio::io_context::fork_prepare);
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot start the worker: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) worker_main(start);
    h.ioc.notify_fork(asio::io_context::fork_parent);
    h.first_pid = pid;
    trace.reset(); // the worker writes it
    h.accept();
    // The first worker says whether the plug-in loaded, before anything is served.
    while (!h.started && !h.start_failed) {
        if (h.ioc.run_one_for(std::chrono::seconds(30)) == 0) {
            error = "the worker did not start";
            return false;
        }
    }
    if (h.start_failed) {
        error = h.start_error;
        if (fault) *fault = h.start_fault;
        return false;
    }
    while (h.version == 0) {
        if (h.ioc.run_one_for(std::chrono::seconds(30)) == 0 || !h.runner) {
            error = "the worker ended as it started";
            return false;
        }
    }
    h.watch_runner();
    h.build = {build_id(copy), copy.string()};
    h.publish_build("");
    if (options_.watch) {
        std::error_code fe;
        const auto size = fs::file_size(options_.plugin, fe);
        const auto time = fs::last_write_time(options_.plugin, fe);
        if (!fe) h.seen_file = std::make_pair(size, time);
        h.still = -1; // the build already loaded
        h.watch_build();
    }
    h.ioc.restart();
    h.thread = std::thread([&h] { h.ioc.run(); });
    return true;
}

bool LiveSession::submit(const LiveInput& input) {
    Hub& h = *hub_;
    if (h.waiting.fetch_add(1) >= MaxInputs) {
        --h.waiting;
        return false;
    }
    asio::post(h.ioc, [&h, in = input_json(input)] {
        if (h.travel || h.retiring) return h.held_inputs.push_back(in);
        if (!h.runner) {
            --h.waiting;
            return;
        }
        h.send(h.runner, {{"t", "input"}, {"in", in}});
    });
    return true;
}

void LiveSession::control(const ControlRequest& request, Done done) {
    asio::post(hub_->ioc, [h = hub_.get(), request, done = std::move(done)]() mutable {
        h->control_request(request, std::move(done));
    });
}

namespace {
// Waits for an answer made on the session's thread.
ControlAnswer wait_for(const std::function<void(LiveSession::Done)>& ask) {
    auto promise = std::make_shared<std::promise<ControlAnswer>>();
    auto answer = promise->get_future();
    ask([promise](ControlAnswer a) { promise->set_value(std::move(a)); });
    return answer.get();
}
} // namespace

ControlAnswer LiveSession::control(const ControlRequest& request) {
    return wait_for([&](Done d) { control(request, std::move(d)); });
}

ControlState LiveSession::control_state() const {
    std::lock_guard lock(hub_->mutex);
    return hub_->control;
}

std::string LiveSession::state_text(bool with_calls, std::uint64_t* version) const {
    std::lock_guard lock(hub_->mutex);
    if (version) *version = hub_->version;
    return hub_->state_json(*hub_->latest, with_calls);
}

void LiveSession::state_at(std::uint64_t frame, bool with_calls, Done done) {
    asio::post(hub_->ioc, [h = hub_.get(), frame, with_calls, done = std::move(done)]() mutable {
        h->read_frame(frame, with_calls, std::move(done));
    });
}

ControlAnswer LiveSession::state_at(std::uint64_t frame, bool with_calls) {
    return wait_for([&](Done d) { state_at(frame, with_calls, std::move(d)); });
}

void LiveSession::timeline(std::optional<std::uint64_t> since, Done done) {
    asio::post(hub_->ioc, [h = hub_.get(), since, done = std::move(done)] {
        done({200, h->timeline_json(since)});
    });
}

std::string LiveSession::timeline_text(std::optional<std::uint64_t> since) {
    return wait_for([&](Done d) { timeline(since, std::move(d)); }).error;
}

void LiveSession::scenario(Done done) {
    asio::post(hub_->ioc, [h = hub_.get(), done = std::move(done)] { done(h->scenario_text()); });
}

ControlAnswer LiveSession::scenario() {
    return wait_for([&](Done d) { scenario(std::move(d)); });
}

void LiveSession::set_breakpoints(std::vector<Breakpoint> list) {
    json given = json::array();
    for (const Breakpoint& b : list) given.push_back(b.given);
    {
        std::lock_guard lock(hub_->mutex);
        hub_->breakpoints_text = breakpoints_json(list);
    }
    asio::post(hub_->ioc, [h = hub_.get(), given] {
        h->breakpoints = given;
        if (h->runner) h->send(h->runner, {{"t", "breakpoints"}, {"list", given}});
    });
}

std::string LiveSession::breakpoints_text() const {
    std::lock_guard lock(hub_->mutex);
    return hub_->breakpoints_text;
}

std::size_t LiveSession::history_bytes() {
    auto promise = std::make_shared<std::promise<std::size_t>>();
    auto f = promise->get_future();
    asio::post(hub_->ioc, [h = hub_.get(), promise] { promise->set_value(h->history.bytes()); });
    return f.get();
}

std::size_t LiveSession::checkpoints() {
    auto promise = std::make_shared<std::promise<std::size_t>>();
    auto f = promise->get_future();
    asio::post(hub_->ioc,
               [h = hub_.get(), promise] { promise->set_value(h->history.checkpoints().size()); });
    return f.get();
}

std::uint64_t LiveSession::frame_number() const {
    std::lock_guard lock(hub_->mutex);
    return hub_->version;
}

std::uint64_t LiveSession::wait_frame(std::uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(hub_->mutex);
    hub_->published.wait_for(lock, timeout, [&] { return hub_->version > seen || hub_->stopped; });
    return hub_->version;
}

void LiveSession::log_since(std::uint64_t& next, std::vector<std::string>& lines) const {
    std::lock_guard lock(hub_->mutex);
    next = std::max(next, hub_->log_base);
    for (; next < hub_->log_base + hub_->log.size(); ++next)
        lines.push_back(hub_->log[next - hub_->log_base]);
}

// The listener belongs to the session's thread: set there, and waited for.
void LiveSession::set_publish_listener(std::function<void()> listener) {
    Hub& h = *hub_;
    if (!h.thread.joinable()) {
        h.on_publish = std::move(listener);
        return;
    }
    std::promise<void> set;
    asio::post(h.ioc, [&h, &set, &listener] {
        h.on_publish = std::move(listener);
        set.set_value();
    });
    set.get_future().wait();
}

bool LiveSession::over() const {
    std::lock_guard lock(hub_->mutex);
    return hub_->over;
}

std::string LiveSession::fault() const {
    std::lock_guard lock(hub_->mutex);
    return hub_->fault;
}

std::uint64_t LiveSession::frames_run() const {
    std::lock_guard lock(hub_->mutex);
    // Frames run as fast as possible are published now and then: the beat knows more.
    const WorkerBeat* beat = hub_->beat;
    if (!beat || hub_->over) return hub_->shown;
    const std::uint64_t at = beat->frame.load();
    return std::max(hub_->shown, beat->since_ms.load() != 0 && at > 0 ? at - 1 : at);
}

void LiveSession::stop() {
    Hub& h = *hub_;
    if (!h.thread.joinable()) {
        if (h.first_pid > 0) {
            ::kill(h.first_pid, SIGKILL);
            ::waitpid(h.first_pid, nullptr, 0);
            h.first_pid = -1;
        }
        return;
    }
    auto promise = std::make_shared<std::promise<void>>();
    auto stopped = promise->get_future();
    asio::post(h.ioc, [&h, promise] {
        h.stop([&h, promise](ControlAnswer) {
            h.end_all();
            promise->set_value();
        });
    });
    stopped.wait();
    h.ioc.stop();
    h.thread.join();
    if (h.first_pid > 0) {
        if (::waitpid(h.first_pid, nullptr, WNOHANG) == 0) {
            ::kill(h.first_pid, SIGKILL);
            ::waitpid(h.first_pid, nullptr, 0);
        }
        h.first_pid = -1;
    }
}

} // namespace serve
