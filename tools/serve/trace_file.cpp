// trace_file.cpp: a buffered file on a descriptor that forks share.
#include "serve/trace_file.h"

#include "cli/trace_lock.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace serve {

// Gathers trace bytes in a 64 KiB buffer and writes them to a descriptor whose file offset forked
// processes share. Bytes enter through xsputn or overflow, and sync empties the buffer when it is
// full, on a flush and in the destructor. The first failed write sets good_ and error_ for good;
// from then on sync fails and drops what is buffered.
TraceFile::~TraceFile() {
    if (fd_ < 0) return;
    sync();
    ::close(fd_);
}

bool TraceFile::open(const std::string& path, std::string& error) {
    cli::TraceLock lock;
    if (!lock.open(path, error)) return false;
    fd_ = lock.release(); // locked while the session's processes hold it
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
}

std::uint64_t TraceFile::size() const {
    if (fd_ < 0) return 0;
    // The shared offset includes other processes' writes: at offset 65536 with 100 bytes buffered
    // here, the size is 65636.
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    return static_cast<std::uint64_t>(at < 0 ? 0 : at) +
           static_cast<std::uint64_t>(pptr() - pbase());
}

int TraceFile::sync() {
    const char* data = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    while (left > 0 && good_) {
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            good_ = false;
            error_ = n < 0 ? errno : ENOSPC; // a write of nothing: the disk is full
        } else {
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // The buffer is emptied after a failure too, so unwritten bytes are dropped and not retried.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return good_ ? 0 : -1;
}

int TraceFile::overflow(int c) {
    if (fd_ < 0 || sync() != 0) return traits_type::eof();
    if (c != traits_type::eof()) {
        *pptr() = static_cast<char>(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize TraceFile::xsputn(const char* s, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n) {
        if (pptr() == epptr() && overflow(traits_type::eof()) == traits_type::eof()) break;
        const std::streamsize room = epptr() - pptr();
        // 100000 bytes into an empty buffer go as 65536, a drain, then 34464.
        const std::streamsize part = std::min(room, n - done);
        std::memcpy(pptr(), s + done, static_cast<std::size_t>(part));
        pbump(static_cast<int>(part));
        done += part;
    }
    return done;
}

} // namespace serve
