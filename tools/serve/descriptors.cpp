// descriptors.cpp: the descriptor limit and the connection caps it allows.
#include "serve/descriptors.h"

#include <algorithm>

#include <sys/resource.h>

namespace serve {

// Raises the process's descriptor limit and divides it between plain connections and streams. The
// limit returned here feeds connection_caps, whose result plain_cap then narrows by what is in
// use. If the limit cannot be read, 1024 is assumed; an unlimited one becomes the largest 64-bit
// value.
std::uint64_t raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // Some systems refuse an unlimited soft limit: leave it as it was then.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX
                                           : static_cast<std::uint64_t>(limit.rlim_cur);
}

ConnectionCaps connection_caps(std::uint64_t limit) {
    const std::uint64_t room = limit > DescriptorReserve ? limit - DescriptorReserve : 0;
    ConnectionCaps caps;
    caps.streams = static_cast<int>(std::min<std::uint64_t>(MaxStreams, room / 3));
    caps.plain = static_cast<int>(
        std::min<std::uint64_t>(MaxConnections, room - static_cast<std::uint64_t>(caps.streams)));
    // With a limit of 32 or less the room is 0, and both caps rise to 1.
    caps.streams = std::max(caps.streams, 1);
    caps.plain = std::max(caps.plain, 1);
    return caps;
}

// With limit 256, a plain cap of 150, 20 held and 74 streams, 126 are taken and 130 fit.
int plain_cap(std::uint64_t limit, const ConnectionCaps& caps, std::size_t held, int streams) {
    const std::uint64_t taken = DescriptorReserve + static_cast<std::uint64_t>(held) +
                                static_cast<std::uint64_t>(std::max(streams, 0));
    const std::uint64_t room = limit > taken ? limit - taken : 0;
    return static_cast<int>(
        std::clamp<std::uint64_t>(room, 1, static_cast<std::uint64_t>(std::max(caps.plain, 1))));
}

} // namespace serve
