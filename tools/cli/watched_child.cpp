// watched_child.cpp: forking a run, watching its beat, and telling how it ended.
#include "cli/watched_child.h"

#include "cli/fault_text.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <tuple>

namespace cli {

namespace {

// How often the children's beats are looked at for a hang.
constexpr int WatchMs = 100;

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The mapping is shared and made before the fork, so what the child stores is seen here, and stays
// readable after the child has died. Null on failure, with errno left for the caller's message.
sim::FrameBeat* make_beat() {
    void* page = ::mmap(nullptr, sizeof(sim::FrameBeat), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return nullptr;
    return new (page) sim::FrameBeat;
}

void drop_beat(sim::FrameBeat* beat) {
    if (beat) ::munmap(beat, sizeof(sim::FrameBeat));
}

// Output buffered before a fork would be written twice.
void flush_all() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

[[noreturn]] void child_main(const std::function<int(int out)>& body, int out, sim::FrameBeat* beat,
                             pid_t parent) {
    // A command that is killed takes its runs with it, even one whose plug-in hangs.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, its death signal will never come. The child
    // then has another parent, which this test notices. The parent's pid is therefore taken before
    // the fork and handed in.
    if (::getppid() != parent) ::_exit(1);
    sim::set_frame_beat(beat);
    // Handlers are inherited over a fork. With the default action the signal itself ends the
    // child, which is what lets ended() see WIFSIGNALED and name it.
    for (int s : CrashSignals) std::signal(s, SIG_DFL);
    // Stays 1 when the body throws a standard exception.
    int code = 1;
    try {
        code = body(out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cinderlock-sim: %s\n", e.what());
    }
    // _exit runs no exit handlers and flushes no streams, so buffered output has to be written out
    // here or it is lost.
    flush_all();
    ::_exit(code);
}

// A child whose plug-in has been in one phase too long is killed, and where it was kept.
void kill_hung(std::vector<Child>& children) {
    const std::int64_t now = sim::steady_ms();
    for (Child& c : children) {
        // A killed child stays in the list until its pipe closes; its first recorded place must
        // not be overwritten meanwhile.
        if (c.hung) continue;
        const auto phase = static_cast<sim::BeatPhase>(c.beat->phase.load());
        const std::int64_t since = c.beat->since_ms.load();
        // Idle has no time limit, and a zero since_ms gives no start to measure from. Exactly 5000
        // ms still passes; 5001 is a hang.
        if (phase == sim::BeatPhase::Idle || since == 0 || now - since <= HangMs) continue;
        c.hung = {phase, c.beat->frame.load()};
        ::kill(c.pid, SIGKILL);
    }
}

// Expects a child that waitpid has already reaped. It takes the output, then closes the pipe and
// unmaps the beat, so everything wanted from the beat must be read before that.
ChildEnd ended(Child& c, int status) {
    ChildEnd end;
    end.output = std::move(c.output);
    end.phase = static_cast<sim::BeatPhase>(c.beat->phase.load());
    end.frame = c.beat->frame.load();
    // Tested before the signal, because a hung child dies of our own SIGKILL and would otherwise
    // be told as a crash. The place noted by kill_hung replaces the beat's, which may have moved
    // on before the kill landed.
    if (c.hung) {
        end.kind = ChildEnd::Hung;
        std::tie(end.phase, end.frame) = *c.hung;
        end.fault = hang_text(end.phase, end.frame);
    } else if (WIFSIGNALED(status)) {
        const bool in_plugin = end.phase != sim::BeatPhase::Idle;
        end.kind = in_plugin ? ChildEnd::Crashed : ChildEnd::Ended;
        end.fault = crash_text(end.phase, end.frame, WTERMSIG(status));
    } else {
        end.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        // An exit in any phase but Idle did not come from the body returning normally: exit was
        // called while the plug-in's code ran. The kind is then Ended, though the code is kept.
        if (end.phase != sim::BeatPhase::Idle) {
            end.kind = ChildEnd::Ended;
            end.fault = exit_text(end.phase, end.frame, end.code);
        }
    }
    ::close(c.fd);
    drop_beat(c.beat);
    return end;
}

} // namespace

// On success the caller owns the pipe's read end, the beat and the process, until wait_any ends
// the child and frees them. Each failure path undoes what was made so far.
std::optional<Child> start_child(const std::function<int(int out)>& body, std::string& error) {
    Child c;
    c.beat = make_beat();
    if (!c.beat) {
        error = std::string("cannot share memory with a child process: ") + std::strerror(errno);
        return std::nullopt;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        drop_beat(c.beat);
        return std::nullopt;
    }
    flush_all();
    const pid_t parent = ::getpid();
    c.pid = ::fork();
    if (c.pid == 0) {
        ::close(fds[0]);
        child_main(body, fds[1], c.beat, parent);
    }
    // Closed at once, so that no later child holds it: its end is the pipe's end.
    ::close(fds[1]);
    if (c.pid < 0) {
        error = std::string("cannot start a child process: ") + std::strerror(errno);
        ::close(fds[0]);
        drop_beat(c.beat);
        return std::nullopt;
    }
    c.fd = fds[0];
    return c;
}

// A child's pipe ends when it does: its output is read until then, and its status taken.
std::size_t wait_any(std::vector<Child>& children, ChildEnd& end) {
    // The list must not be empty, or the loop would never return. One ended child is handed back
    // per call; output read from the others stays in their entries for the next call.
    std::vector<pollfd> fds(children.size());
    for (;;) {
        for (std::size_t i = 0; i < children.size(); ++i) fds[i] = {children[i].fd, POLLIN, 0};
        const int n = ::poll(fds.data(), fds.size(), WatchMs);
        // On a timeout or an interrupted poll n is not positive, and no pipe is read.
        for (std::size_t i = 0; n > 0 && i < children.size(); ++i) {
            if (fds[i].revents == 0) continue;
            char buf[4096];
            // One read per child and round, so a child that writes a lot cannot keep the others
            // waiting. A closed pipe also wakes poll, and read then gives 0.
            const ssize_t got = ::read(children[i].fd, buf, sizeof buf);
            if (got > 0) {
                children[i].output.append(buf, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            int status = 0;
            while (::waitpid(children[i].pid, &status, 0) < 0 && errno == EINTR) {}
            end = ended(children[i], status);
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
            return i;
        }
        // Looked at after each round, also when output came in, so a busy child cannot hide a hung
        // one. The killed child is collected in a later round, once its pipe closes.
        kill_hung(children);
    }
}

std::optional<ChildEnd> run_watched(const std::function<int(int out)>& body, std::string& error) {
    std::optional<Child> child = start_child(body, error);
    if (!child) return std::nullopt;
    ChildEnd end;
    std::vector<Child> one{std::move(*child)};
    wait_any(one, end);
    return end;
}

bool write_all(int fd, const std::string& text) {
    // A pipe may take only part: if 4096 of 10000 bytes went, the next write starts at 4096. Empty
    // text succeeds without a write.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace cli
