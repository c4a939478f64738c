// descriptors.h: how many connections the server may hold, from the process's
// descriptor limit, so that accept never runs out of descriptors.
//
//   raise_descriptor_limit()   soft RLIMIT_NOFILE raised to the hard one; the limit now
//   connection_caps(limit)     plain connections and streams the limit leaves room for
//   plain_cap(limit, caps, held, streams)   plain connections that fit at this moment
//
// Of the limit, DescriptorReserve stay for what is not a connection and not the
// session's workers (standard streams, the listening socket, the I/O loop's own,
// the trace, the plug-in's copy, a socket or two being made). Streams take a third
// of the rest, at most MaxStreams; plain connections the remainder, at most
// MaxConnections:
//   streams = min(MaxStreams, (limit - DescriptorReserve) / 3)
//   plain   = min(MaxConnections, limit - DescriptorReserve - streams)
// e.g. 1024 and up: 256 streams, 512 plain; 256: 74 streams, 150 plain.
//
// The session's workers hold a socket each (the runner, up to MaxCheckpoints
// checkpoints, twice as many during a reload, up to MaxReaders readers), so at each
// accept the plain connections are capped by what is left now:
//   plain now = min(plain, limit - DescriptorReserve - held by the session - streams open)
// and at least one, so that a fresh client can always take an idle one's place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace serve {

// Plain (not stream) connections open at once at most.
inline constexpr int MaxConnections = 512;
// Streams open at once at most (every tab holds one).
inline constexpr int MaxStreams = 256;
// Descriptors kept for what is not a connection.
inline constexpr int DescriptorReserve = 32;

struct ConnectionCaps {
    int plain = 0;
    int streams = 0;
};

// Raises the soft descriptor limit to the hard one (as far as the system allows);
// answers the soft limit now.
std::uint64_t raise_descriptor_limit();
// The caps a descriptor limit leaves room for (at least one of each).
ConnectionCaps connection_caps(std::uint64_t limit);
// Plain connections that fit now, with `held` descriptors taken by the session's
// workers and `streams` streams open (at least one, at most caps.plain).
int plain_cap(std::uint64_t limit, const ConnectionCaps& caps, std::size_t held, int streams);

} // namespace serve
