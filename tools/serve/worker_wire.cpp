// worker_wire.cpp: the blocking side of the workers' messages.
#include "serve/worker_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace serve::wire {

namespace {

// One send may take only part of the bytes, so the loop moves on by what was taken until nothing
// is left.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by
        // default ends the process; with it the call fails and the caller gets false.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the stream, so a peer that leaves in the middle of a message counts
        // as an error does.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string frame(const nlohmann::json& message) {
    const std::string text = message.dump();
    const auto size = static_cast<std::uint32_t>(text.size());
    std::string out(sizeof size, '\0');
    std::memcpy(out.data(), &size, sizeof size);
    return out + text;
}

bool send(int fd, const nlohmann::json& message) {
    const std::string bytes = frame(message);
    return write_all(fd, bytes.data(), bytes.size());
}

Got receive(int fd, nlohmann::json& message, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Got::Closed;
        if (ready == 0) return Got::Timeout;
        break;
    }
    std::uint32_t size = 0;
    // The length is checked before the buffer is made, so a wrong prefix cannot ask for up to 4
    // GiB.
    if (!read_all(fd, reinterpret_cast<char*>(&size), sizeof size) || size > MaxMessage)
        return Got::Closed;
    std::string text(size, '\0');
    if (!read_all(fd, text.data(), size)) return Got::Closed;
    // The false turns parse exceptions into a discarded value, reported as Closed. A length of 0
    // ends there too, since empty text is not JSON.
    message = nlohmann::json::parse(text, nullptr, false);
    return message.is_discarded() ? Got::Closed : Got::Message;
}

int connect_to(const std::string& path) {
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    // An equal length is refused as well, because the copy below includes the terminating zero.
    if (path.size() >= sizeof at.sun_path) return -1;
    std::memcpy(at.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0) return fd;
        if (errno != EINTR) break;
    }
    ::close(fd);
    return -1;
}

} // namespace serve::wire
