// watched_child.h: runs of the plug-in in child processes, so that a crash or a hang
// ends that run and not the command. Each child keeps a frame beat (sim/frame_beat.h)
// in memory shared with this process, which reads from it where the plug-in broke and
// kills a child whose plug-in does not give the script back for HangMs.
//
//   auto child = start_child([&](int out) { ...; return code; }, error);
//   ChildEnd end;
//   std::size_t i = wait_any(children, end);   the child that ended, taken out of the list
//   auto end = run_watched(body, error);        the two for one child
//
// A body runs in the forked child with `out`, the write end of a pipe whose bytes come
// back as ChildEnd::output, and the process ends with the code it returns. Crash
// signals end the child as themselves (no sanitizer report), so that they are told;
// a child ends with the command, even one whose plug-in hangs.
// POSIX only.
#pragma once

#include "frame_beat.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct ChildEnd {
    enum Kind {
        Exited,  // returned from its body with `code`
        Crashed, // a signal in the plug-in's code
        Hung,    // stopped: the plug-in did not give the script back
        Ended,   // a signal outside the plug-in's code, or the plug-in called exit
    };
    Kind kind = Exited;
    int code = 0;
    std::string fault; // for all but Exited: what happened and where, as a message says it
    sim::BeatPhase phase = sim::BeatPhase::Idle;
    std::uint64_t frame = 0; // the beat's frame at the end
    std::string output;
};

struct Child {
    pid_t pid = -1;
    int fd = -1; // the read end of its pipe
    sim::FrameBeat* beat = nullptr;
    std::string output;
    std::optional<std::pair<sim::BeatPhase, std::uint64_t>> hung; // where, once killed for it
};

std::optional<Child> start_child(const std::function<int(int out)>& body, std::string& error);
// The index is the ended child's place in the list as it was.
std::size_t wait_any(std::vector<Child>& children, ChildEnd& end);
std::optional<ChildEnd> run_watched(const std::function<int(int out)>& body, std::string& error);

// Writes all of text to a child's pipe; false if it cannot.
bool write_all(int fd, const std::string& text);

} // namespace cli
