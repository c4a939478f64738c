// compare_jobs.cpp: a child process per file, its comparison sent back through a pipe
// as JSON text, read as it comes so that no child waits on a full pipe.
#include "compare/compare_jobs.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace compare {

namespace {

using nlohmann::ordered_json;

//-----------------------------------------------------------------------------
// A comparison as JSON text, from the child to its parent
//-----------------------------------------------------------------------------

std::string encode(const FileComparison& c) {
    ordered_json first = nullptr;
    if (c.first)
        first = {{"frame", c.first->frame},
                 {"call", c.first->call},
                 {"before", c.first->before},
                 {"after", c.first->after}};
    const ordered_json doc = {
        {"error", c.error}, {"frames", c.frames}, {"first", first}, {"faults", c.faults}};
    return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<FileComparison> decode(const std::string& text) {
    const ordered_json doc = ordered_json::parse(text, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    try {
        FileComparison c;
        c.error = doc.at("error").get<std::string>();
        c.frames = doc.at("frames").get<std::uint64_t>();
        c.faults = doc.at("faults").get<std::vector<std::string>>();
        const ordered_json& first = doc.at("first");
        if (!first.is_null())
            c.first = Difference{first.at("frame").get<std::uint64_t>(),
                                 first.at("call").get<std::uint64_t>(), first.at("before"),
                                 first.at("after")};
        return c;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

//-----------------------------------------------------------------------------
// Child processes
//-----------------------------------------------------------------------------

FileOutcome failure(std::string why, bool crashed) {
    FileOutcome out;
    out.comparison.error = std::move(why);
    out.crashed = crashed;
    return out;
}

struct Child {
    pid_t pid = -1;
    int fd = -1;
    std::size_t file = 0;
    std::string text;
};

[[noreturn]] void run_child(int fd, const sim::Scenario& scenario, const std::string& before,
                            const std::string& after) {
    const std::string text = encode(compare_file(scenario, before, after));
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(1);
        done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
}

// A child started on one file, or the outcome that says why none could be.
std::optional<FileOutcome> start(std::vector<Child>& running, std::size_t file,
                                 const sim::Scenario& scenario, const std::string& before,
                                 const std::string& after) {
    int fds[2];
    if (::pipe(fds) != 0)
        return failure(std::string("cannot start a process: ") + std::strerror(errno), false);
    std::fflush(nullptr); // nothing buffered here is written twice
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        run_child(fds[1], scenario, before, after);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return failure(std::string("cannot start a process: ") + std::strerror(errno), false);
    }
    running.push_back({pid, fds[0], file, {}});
    return std::nullopt;
}

// The child's outcome once its pipe is closed: what it sent, or how it ended.
FileOutcome finish(Child& child) {
    ::close(child.fd);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {}
    const std::optional<FileComparison> c = decode(child.text);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && c) return {*c, false};
    const std::string how =
        WIFSIGNALED(status)
            ? "signal " + std::to_string(WTERMSIG(status)) + ": " + strsignal(WTERMSIG(status))
            : "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
    return failure("the run crashed (" + how + ")", true);
}

// Reads what the children have sent; the outcomes of those that are done.
void collect(std::vector<Child>& running, std::vector<std::optional<FileOutcome>>& outcomes) {
    std::vector<pollfd> fds;
    for (const Child& c : running) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) return; // EINTR: asked again by the caller
    for (std::size_t i = fds.size(); i-- > 0;) {
        if (!fds[i].revents) continue;
        Child& child = running[i];
        char buffer[1 << 14];
        const ssize_t n = ::read(child.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            child.text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        outcomes[child.file] = finish(child);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

} // namespace

void compare_files(const std::vector<sim::Scenario>& scenarios, const std::string& before,
                   const std::string& after, unsigned jobs, const OutcomeHandler& done) {
    std::vector<std::optional<FileOutcome>> outcomes(scenarios.size());
    std::vector<Child> running;
    std::size_t next = 0, handed = 0;
    bool starting = true;
    while (!running.empty() || (starting && next < scenarios.size())) {
        while (starting && next < scenarios.size() && running.size() < jobs) {
            outcomes[next] = start(running, next, scenarios[next], before, after);
            ++next;
        }
        if (!running.empty()) collect(running, outcomes);
        for (; handed < next && outcomes[handed]; ++handed)
            if (!done(handed, *outcomes[handed])) starting = false;
    }
}

} // namespace compare
