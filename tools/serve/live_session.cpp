// live_session.cpp: the session's interface. Each call hands its work to the session's
// thread (session_hub.h) or reads what that thread published.
#include "serve/session_hub.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <future>

namespace serve {

//-----------------------------------------------------------------------------
// The session's interface
//-----------------------------------------------------------------------------

LiveSession::LiveSession(SessionOptions options)
    : options_(std::move(options)), hub_(std::make_unique<Hub>(*this)) {
    // This world only serves to build the set of vehicle names. Models the scenario lists as
    // missing are marked first, so the pass over the catalogue leaves them out; a name the world
    // doesn't know is skipped.
    sim::World world;
    for (const std::string& name : options_.scenario.missing_models)
        if (sim::ModelInfo* m = world.model_info_by_name(name)) m->in_data = false;
    for (const auto& [hash, info] : world.catalogue)
        if (info.kind == sim::ModelKind::Vehicle && info.in_data) vehicle_models_.insert(info.name);
    hub_->control.paused = options_.paused;
}

LiveSession::~LiveSession() {
    // The thread must have ended before the folder goes and the descriptors close. The checks
    // below also let a session be destroyed whose start() failed early or was never called.
    stop();
    std::error_code ignored;
    if (!hub_->dir.empty()) fs::remove_all(hub_->dir, ignored);
    if (hub_->dir_lock >= 0) ::close(hub_->dir_lock);
    if (hub_->digest_board >= 0) ::close(hub_->digest_board);
}

namespace {

// Shared by the folder's creation and the sweep for old ones: if the two differed, folders left
// behind would never be found.
constexpr const char* PrivatePrefix = "cinderlock-serve.";

// The private folders of sessions that were killed: nobody holds their lock any more.
void remove_left_behind(const fs::path& temp) {
    std::error_code ec;
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(PrivatePrefix)) continue;
        // O_NOFOLLOW refuses a symbolic link in place of the lock file, so the sweep never judges
        // a folder by a file elsewhere.
        const int fd = ::open((it->path() / "lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue; // not ours, or not made yet
        struct stat st {};
        // The temporary folder is shared between users, so only a folder whose lock file belongs
        // to this user is considered for removal.
        const bool mine = ::fstat(fd, &st) == 0 && st.st_uid == ::getuid();
        // LOCK_NB makes this a test, not a wait: a living session holds the exclusive lock, the
        // call fails at once and its folder stays. The kernel drops the lock when the last
        // descriptor of that open file closes, even after a kill.
        if (mine && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
        ::close(fd);
    }
}

// The workers were killed: their lock on the trace goes as each ends, at most moments
// later. A second at most (a process that never said hello ends as it finds the
// session gone).
void wait_trace_free(const std::string& path) {
    if (path.empty()) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // A shared lock is refused while another process holds the exclusive one. It is tried every 5
    // ms until the second is up, then the function returns whether or not the file came free;
    // closing the descriptor gives up a lock it got.
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(fd);
}

} // namespace

bool LiveSession::start(std::string& error, bool* fault) {
    // Everything the first worker needs (plug-in copy, listening socket, shared memory, trace) is
    // made before the fork, because the child receives it by inheritance. A failing step returns
    // false with its message and leaves what was already made to stop() and the destructor.
    Hub& h = *hub_;
    if (fault) *fault = false;
    // A private folder: the plug-in as it was at the start, and the workers' socket. Its
    // lock is held for as long as this session lives, so a later start can tell a
    // folder left by a killed server and remove it.
    std::error_code temp_error;
    const fs::path temp = fs::temp_directory_path(temp_error);
    remove_left_behind(temp);
    std::string pattern = (temp / (std::string(PrivatePrefix) + "XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's in place, so pattern must be a writable string;
    // the folder is open to its owner only.
    if (!::mkdtemp(pattern.data())) {
        error = std::string("cannot make a private folder: ") + std::strerror(errno);
        return false;
    }
    // Recorded at once, so the destructor removes the folder even if a later step fails.
    h.dir = pattern;
    h.dir_lock = ::open((h.dir / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (h.dir_lock < 0 || ::flock(h.dir_lock, LOCK_EX | LOCK_NB) != 0) {
        error = "cannot lock " + (h.dir / "lock").string() + ": " + std::strerror(errno);
        return false;
    }
    // The worker is given this copy, so rebuilding the original file during the session doesn't
    // disturb what is loaded.
    const fs::path copy = h.dir / fs::path(options_.plugin).filename();
    std::error_code ec;
    if (!fs::copy_file(options_.plugin, copy, ec)) {
        error = "cannot load " + options_.plugin + ": " + ec.message();
        return false;
    }
    // The id is taken from the copy, not from the given path, so it describes the very file the
    // worker loads.
    h.build = {build_id(copy), copy.string()};
    h.start_branches();
    const std::string socket_path = (h.dir / "workers").string();
    error_code listen_error;
    // Each step runs only if the one before succeeded, so listen_error keeps the first failure.
    // Listening before the fork lets a worker's connection queue until accept() takes it.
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
    h.digest_board = make_digest_board();
    if (h.digest_board < 0) {
        error = std::string("cannot share memory with the worker: ") + std::strerror(errno);
        return false;
    }
    auto trace = std::make_unique<TraceFile>();
    // With no trace asked for, the file stays closed and the worker gets a null pointer. On
    // failure, open() puts the cause in error, which is then wrapped with the path.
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
                      h.beat,
                      h.digest_board};
    // The two limits differ: 0 frames keeps the default of WorkerStart, while 0 ms is a real
    // setting and only a negative value keeps the default.
    if (options_.checkpoint_frames > 0) start.checkpoint_frames = options_.checkpoint_frames;
    if (options_.checkpoint_ms >= 0) start.checkpoint_ms = options_.checkpoint_ms;
    // Asio must be told before and after a fork so that its internal descriptors stay usable. The
    // session's thread doesn't exist yet: a fork carries only the calling thread into the child.
    h.ioc.notify_fork(asio::io_context::fork_prepare);
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot start the worker: ") + std::strerror(errno);
        return false;
    }
    // The child must not return from worker_main, or it would go on with the parent's steps below.
    if (pid == 0) worker_main(start);
    h.ioc.notify_fork(asio::io_context::fork_parent);
    h.first_pid = pid;
    trace.reset(); // the worker writes it
    h.accept();
    // The first worker says whether the plug-in loaded, before anything is served.
    while (!h.started && !h.start_failed) {
        // There is no session thread yet, so the handlers run here on the caller's. The 30 seconds
        // limit each wait for a handler, not the whole start: one that runs after 20 seconds gives
        // the next wait a full 30 again.
        if (h.ioc.run_one_for(std::chrono::seconds(30)) == 0) {
            error = "the worker did not start";
            return false;
        }
    }
    if (h.start_failed) {
        error = as_given(h.start_error, copy.string(), options_.plugin);
        if (fault) *fault = h.start_fault;
        return false;
    }
    // The first frame published and its checkpoint there: every frame can be reached.
    while (h.latest->state.empty() || !h.checkpoints.has(0)) {
        // A worker can load the plug-in and still end before its first frame; a missing runner
        // stops the wait without using up the time limit.
        if (h.ioc.run_one_for(std::chrono::seconds(30)) == 0 || !h.runner) {
            error = "the worker ended as it started";
            return false;
        }
    }
    h.watch_runner();
    h.publish_build("");
    if (options_.watch) {
        std::error_code fe;
        const auto size = fs::file_size(options_.plugin, fe);
        const auto time = fs::last_write_time(options_.plugin, fe);
        h.file_watch.loaded(fe ? std::nullopt : std::optional<FileLook>(FileLook{size, time}));
        h.watch_build();
    }
    h.settle();
    // A context that stopped during the waits above would make run() return at once, so it is
    // reset before the thread takes over. From then on, other threads reach the hub by posting to
    // it or under its mutex.
    h.ioc.restart();
    h.thread = std::thread([&h] { h.ioc.run(); });
    return true;
}

void LiveSession::submit(const LiveInput& input, Done done) {
    Hub& h = *hub_;
    {
        // A refusal calls done on the caller's own thread with the mutex still held, so done must
        // not call back into a method that locks it. An accepted input is answered by way of the
        // session's thread.
        std::lock_guard lock(h.mutex);
        const Rule verdict = rule(h.shown_phase, Request::Input);
        if (verdict.verdict == Verdict::Busy) return done({409, {}, std::string(verdict.why)});
        if (verdict.verdict == Verdict::Closed) return done({503, {}, std::string(verdict.why)});
    }
    // The place is taken before posting, so callers on several threads can't overrun the limit
    // together. fetch_add returns the count before the add: with a limit of 2, callers seeing 0
    // and 1 pass, and the one seeing 2 gives its place back and gets 429.
    if (h.waiting.fetch_add(1) >= MaxInputs) {
        --h.waiting;
        return done(
            {429,
             {},
             "too many inputs wait for a frame (at most " + std::to_string(MaxInputs) + ")"});
    }
    asio::post(h.ioc,
               [&h, input, done = std::move(done)]() mutable { h.submit(input, std::move(done)); });
}

void LiveSession::control(const ControlRequest& request, Done done) {
    asio::post(hub_->ioc, [h = hub_.get(), request, done = std::move(done)]() mutable {
        h->control_request(request, std::move(done));
    });
}

namespace {
// Waits for an answer made on the session's thread.
ControlAnswer wait_for(const std::function<void(LiveSession::Done)>& ask) {
    // The promise is shared because std::function needs a copyable callable and a promise can only
    // be moved. The caller blocks until the answer comes, so this must not run on the session's
    // thread, which would wait for itself, nor when no thread runs the context.
    auto promise = std::make_shared<std::promise<ControlAnswer>>();
    auto answer = promise->get_future();
    ask([promise](ControlAnswer a) { promise->set_value(std::move(a)); });
    return answer.get();
}
} // namespace

ControlAnswer LiveSession::control(const ControlRequest& request) {
    return wait_for([&](Done d) { control(request, std::move(d)); });
}

ControlAnswer LiveSession::submit(const LiveInput& input) {
    return wait_for([&](Done d) { submit(input, std::move(d)); });
}

ControlState LiveSession::control_state() const {
    std::lock_guard lock(hub_->mutex);
    return hub_->control;
}

std::string LiveSession::state_text(bool with_calls, std::uint64_t* version) const {
    std::lock_guard lock(hub_->mutex);
    // Read under the same lock as the text, so the version belongs to exactly this state and can
    // be passed to wait_frame.
    if (version) *version = hub_->version;
    return hub_->state_json(*hub_->latest, with_calls);
}

void LiveSession::state_at(std::uint64_t frame, bool with_calls, Done done) {
    // Unlike the latest state, which is read under the mutex, a frame by number is looked up on
    // the session's thread.
    asio::post(hub_->ioc, [h = hub_.get(), frame, with_calls, done = std::move(done)]() mutable {
        h->read_frame(frame, with_calls, std::move(done));
    });
}

ControlAnswer LiveSession::state_at(std::uint64_t frame, bool with_calls) {
    return wait_for([&](Done d) { state_at(frame, with_calls, std::move(d)); });
}

void LiveSession::timeline(TimelineQuery query, Done done) {
    asio::post(hub_->ioc, [h = hub_.get(), query, done = std::move(done)] {
        done({200, h->timeline_json(query), {}});
    });
}

std::string LiveSession::timeline_text(TimelineQuery query) {
    return wait_for([&](Done d) { timeline(query, std::move(d)); }).body;
}

void LiveSession::scenario(std::optional<std::uint64_t> branch, Done done) {
    asio::post(hub_->ioc, [h = hub_.get(), branch, done = std::move(done)] {
        done(h->scenario_text(branch));
    });
}

ControlAnswer LiveSession::scenario(std::optional<std::uint64_t> branch) {
    return wait_for([&](Done d) { scenario(branch, std::move(d)); });
}

void LiveSession::branches(Done done) {
    asio::post(hub_->ioc, [h = hub_.get(), done = std::move(done)] {
        done({200, h->branches_json(), {}});
    });
}

std::string LiveSession::branches_text() {
    return wait_for([&](Done d) { branches(std::move(d)); }).body;
}

void LiveSession::set_breakpoints(std::vector<Breakpoint> list) {
    json given = json::array();
    for (const Breakpoint& b : list) given.push_back(b.given);
    {
        std::lock_guard lock(hub_->mutex);
        // Published before the post, so breakpoints_text() shows the new list at once, even while
        // the worker still has the old one.
        hub_->breakpoints_text = breakpoints_json(list);
    }
    asio::post(hub_->ioc, [h = hub_.get(), given] {
        // Kept whether or not a worker is there; it is sent only when there is one.
        h->breakpoints = given;
        if (h->runner) h->send(h->runner, proto::Breakpoints{given});
    });
}

std::string LiveSession::breakpoints_text() const {
    std::lock_guard lock(hub_->mutex);
    return hub_->breakpoints_text;
}

std::size_t LiveSession::history_bytes() {
    auto promise = std::make_shared<std::promise<std::size_t>>();
    auto f = promise->get_future();
    asio::post(hub_->ioc, [h = hub_.get(), promise] {
        // The history and the branches are read on the session's thread, so the two sizes are
        // added with no handler running in between.
        promise->set_value(h->history.bytes() + h->branches.bytes());
    });
    return f.get();
}

std::size_t LiveSession::checkpoints() {
    auto promise = std::make_shared<std::promise<std::size_t>>();
    auto f = promise->get_future();
    asio::post(hub_->ioc, [h = hub_.get(), promise] { promise->set_value(h->checkpoints.size()); });
    return f.get();
}

Phase LiveSession::phase() const {
    std::lock_guard lock(hub_->mutex);
    return hub_->shown_phase;
}

std::uint64_t LiveSession::frame_number() const {
    std::lock_guard lock(hub_->mutex);
    return hub_->version;
}

std::uint64_t LiveSession::wait_frame(std::uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(hub_->mutex);
    // Testing the condition under the lock covers spurious wake-ups and a version published before
    // the wait. On timeout or stop the version may be unchanged: with seen 7, a result of 7 means
    // nothing new and 8 a new state.
    hub_->published.wait_for(lock, timeout, [&] { return hub_->version > seen || hub_->stopped; });
    return hub_->version;
}

void LiveSession::log_since(std::uint64_t& next, std::vector<std::string>& lines,
                            bool* fresh) const {
    std::lock_guard lock(hub_->mutex);
    // Must be worked out before next is moved up below, since it compares the reader's old
    // position with the place of the switch.
    if (fresh) *fresh = hub_->log_switched && next <= hub_->log_fresh;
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
    // The handler refers to this call's local variables, which is sound only because the call
    // waits for it to finish. For the same reason it must not be made from the session's thread.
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
    // Without a beat, or once the session is over, the published count is the answer.
    if (!beat || hub_->over) return hub_->shown;
    const std::uint64_t at = beat->frame.load();
    // While since_ms is not 0, frame number at is not counted yet: with at 10 and shown 6 the
    // result is 9, otherwise 10. The test for at > 0 keeps the unsigned subtraction from wrapping,
    // and max keeps the result from falling below the published count.
    return std::max(hub_->shown, beat->since_ms.load() != 0 && at > 0 ? at - 1 : at);
}

std::string LiveSession::trace_error() const {
    // The worker leaves its errno in shared memory; 0 means no code is known, and the general text
    // is used.
    const int error = hub_->beat ? hub_->beat->trace_error.load() : 0;
    return error ? std::strerror(error) : "a write to it failed";
}

std::int64_t LiveSession::worker_pid() const {
    return hub_->beat ? hub_->beat->runner_pid.load() : 0;
}

void LiveSession::stop() {
    Hub& h = *hub_;
    // No thread means start() failed or never ran, or stop() has already finished. Only in the
    // first case can a child be left to kill.
    if (!h.thread.joinable()) {
        if (h.first_pid > 0) {
            ::kill(h.first_pid, SIGKILL);
            ::waitpid(h.first_pid, nullptr, 0);
            // Marks the child as reaped, so a second stop() can't signal a process that has since
            // been given the same number.
            h.first_pid = -1;
        }
        return;
    }
    auto promise = std::make_shared<std::promise<void>>();
    auto stopped = promise->get_future();
    // The hub's stop runs on the session's thread and answers through the callback, so the context
    // must keep running until then. Stopping it earlier could drop the callback and leave the wait
    // below without an end.
    asio::post(h.ioc, [&h, promise] {
        h.stop([&h, promise](ControlAnswer) {
            h.end_all();
            promise->set_value();
        });
    });
    stopped.wait();
    h.ioc.stop();
    h.thread.join();
    // Comes after the workers are ended, so that the trace file is normally free when stop()
    // returns.
    wait_trace_free(options_.trace);
    if (h.first_pid > 0) {
        // waitpid with WNOHANG returns 0 only while the child still runs; then it is killed and
        // waited for. If it has already ended, this call itself reaps it, so no zombie remains.
        if (::waitpid(h.first_pid, nullptr, WNOHANG) == 0) {
            ::kill(h.first_pid, SIGKILL);
            ::waitpid(h.first_pid, nullptr, 0);
        }
        h.first_pid = -1;
    }
}

} // namespace serve
