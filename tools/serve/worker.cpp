// worker.cpp: a worker process from its fork to its end: its signals, the watch on
// its connection, and the table of the roles it plays in turn.
#include "serve/worker.h"

#include "serve/worker_roles.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>

#ifndef SYS_close_range
#include <sys/syscall.h>
#endif

namespace serve {

WorkerBeat* make_worker_beat() {
    void* page = ::mmap(nullptr, sizeof(WorkerBeat), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return nullptr;
    return new (page) WorkerBeat;
}

int make_digest_board() {
    return ::memfd_create("cinderlock-digests", MFD_CLOEXEC);
}

namespace {
// Why a whole read or write of the board did not happen, in the system's words.
bool whole(ssize_t done, std::size_t bytes, std::string& why) {
    if (done == static_cast<ssize_t>(bytes)) return true;
    why = done < 0 ? std::strerror(errno) : "only part of it";
    return false;
}
} // namespace

bool write_digest_board(int board, const std::vector<std::uint64_t>& list, std::string& why) {
    const std::size_t bytes = list.size() * sizeof(std::uint64_t);
    return whole(::pwrite(board, list.data(), bytes, 0), bytes, why);
}

bool read_digest_board(int board, std::size_t count, std::vector<std::uint64_t>& list,
                       std::string& why) {
    list.resize(count);
    const std::size_t bytes = count * sizeof(std::uint64_t);
    return whole(::pread(board, list.data(), bytes, 0), bytes, why);
}

std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// How often a worker looks whether the session is still there, even inside a frame
// that never ends.
constexpr int WatchMs = 200;

WorkerBeat* beat = nullptr;
volatile std::sig_atomic_t beat_slot = 0;
volatile std::sig_atomic_t watched_fd = -1;

//-----------------------------------------------------------------------------
// Signals
//-----------------------------------------------------------------------------

// A crash is told to the session through the beat; the default action then ends the
// process as it would have.
extern "C" void on_crash(int signal) {
    if (beat && beat_slot == static_cast<int>(BeatSlot::Runner)) beat->signal.store(signal);
    if (beat && beat_slot == static_cast<int>(BeatSlot::Reload)) beat->reload_signal.store(signal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The session's end of the connection is gone (the server was killed): this process
// ends too, even in a plug-in frame that never gives the script back.
extern "C" void on_watch(int) {
    const int fd = watched_fd;
    if (fd < 0) return;
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)))
        ::_exit(0);
}

void set_up_signals() {
    // Ctrl-C reaches the whole process group: the session decides when workers end.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // Checkpoints and readers end by themselves; nobody waits for them.
    std::signal(SIGCHLD, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_crash;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &sa, nullptr);
    struct sigaction watch {};
    watch.sa_handler = on_watch;
    watch.sa_flags = SA_RESTART;
    sigemptyset(&watch.sa_mask);
    sigaction(SIGALRM, &watch, nullptr);
}

// Everything the server process had open stays with it, but the trace and the digest
// board (-1 for none).
void close_inherited(int a, int b) {
    if (a > b) std::swap(a, b);
    unsigned next = 3; // the first not yet closed
    for (const int keep : {a, b}) {
        if (keep < static_cast<int>(next)) continue;
        if (next < static_cast<unsigned>(keep))
            ::syscall(SYS_close_range, next, static_cast<unsigned>(keep) - 1, 0u);
        next = static_cast<unsigned>(keep) + 1;
    }
    ::syscall(SYS_close_range, next, ~0u, 0u);
}

} // namespace

void set_beat_slot(BeatSlot slot) {
    beat_slot = static_cast<int>(slot);
}

// A fork does not keep the timer: each connection made starts it again.
void watch_connection(int fd) {
    watched_fd = fd;
    itimerval every{};
    if (fd >= 0) {
        every.it_interval.tv_usec = WatchMs * 1000;
        every.it_value.tv_usec = WatchMs * 1000;
    }
    ::setitimer(ITIMER_REAL, &every, nullptr);
}

//-----------------------------------------------------------------------------
// The roles in turn
//-----------------------------------------------------------------------------

void worker_main(const WorkerStart& start) {
    set_up_signals();
    close_inherited(start.trace ? start.trace->fd() : -1, start.digest_board);
    beat = start.beat;
    // Made here and never destroyed: every process forked from it ends with _Exit.
    auto* core = new WorkerCore(start);
    std::optional<proto::Spawn> spawn; // none: the first worker
    for (;;) {
        bool forked = false;
        try {
            if (spawn)
                run_spawned(*core, *spawn);
            else
                run_first(*core);
        } catch (const Forked&) {
            forked = true;
        }
        // A checkpoint's copy: it waits, and returns in a process forked for a spawn.
        if (forked) spawn = serve_checkpoint(*core);
    }
}

} // namespace serve
