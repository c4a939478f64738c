// trace_lock.cpp: open, lock, then truncate: never the other way round.
#include "cli/trace_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

TraceLock::~TraceLock() {
    if (fd_ >= 0) ::close(fd_);
}

int TraceLock::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool TraceLock::open(const std::string& path, std::string& error) {
    // No O_TRUNC: the lines of a session that holds the lock stay as they are.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    int locked;
    do locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        error = errno == EWOULDBLOCK ? std::string(TraceInUse)
                                     : std::string("cannot lock it: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // A pipe or a terminal has nothing to empty.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return true;
}

} // namespace cli
