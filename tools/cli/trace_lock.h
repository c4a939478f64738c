// trace_lock.h: the lock a session holds on its --trace file (Linux), so that two
// sessions given one path never truncate and interleave each other's lines.
//
// The file is opened without emptying it, locked (flock: exclusive, no waiting), and
// only then emptied; a second session is refused before it touches the first one's
// lines. The lock follows the open file: it lasts while any process holds the
// descriptor, a forked worker too.
//
//   cli::TraceLock lock;
//   if (!lock.open(path, error)) ... "cannot write " + path + " (" + error + ")"
//   lock.fd()        write through it, or open the path again while it is held
//   lock.release()   the descriptor, and the lock with it, are the caller's
#pragma once

#include <string>

namespace cli {

// The reason a trace another session is writing is refused.
inline constexpr const char* TraceInUse =
    "another cinderlock-sim session is writing it; give this one another --trace file";

class TraceLock {
  public:
    TraceLock() = default;
    ~TraceLock();
    TraceLock(const TraceLock&) = delete;
    TraceLock& operator=(const TraceLock&) = delete;

    // Opened for writing, locked and emptied; false with the reason in error.
    bool open(const std::string& path, std::string& error);
    int fd() const { return fd_; }
    int release();

  private:
    int fd_ = -1;
};

} // namespace cli
