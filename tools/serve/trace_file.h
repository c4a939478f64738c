// trace_file.h: the session's trace file, written through its descriptor.
//
// The worker that runs the frames writes the trace; a worker forked from a checkpoint
// takes over the same descriptor, so every writer appends at the one shared offset,
// in the order the frames ran. Buffered; flush() before a fork, so that no copy of a
// buffer is written twice.
//
//   file.open(path, error)   created or emptied, locked for the session (a path
//                            another session writes is refused: cli::TraceInUse)
//   std::ostream out(&file)  the lines go through it
//   file.size()              bytes written so far, buffered ones too
#pragma once

#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

namespace serve {

class TraceFile : public std::streambuf {
  public:
    TraceFile() = default;
    ~TraceFile() override;
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    bool open(const std::string& path, std::string& error);
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    std::uint64_t size() const;
    // False once a write has failed (a full disk): what follows would be lost.
    bool good() const { return good_; }
    // The system's error number of the write that failed, 0 while good.
    int error() const { return error_; }
    bool flush() { return sync() == 0; }

  protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    int fd_ = -1;
    bool good_ = true;
    int error_ = 0;
    std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 16);
};

} // namespace serve
