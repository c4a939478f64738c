// fault_text.h: what a crash or a hang of the plug-in is called in every command's
// messages, with where it happened (sim/frame_beat.h), as the viewer shows it. A frame
// is named by its number in the trace (the 101st frame run is the trace's frame 100):
//
//   the plug-in crashed at frame 100 (SIGSEGV, segmentation fault)
//   the plug-in did not yield for 5 s at frame 100
//
// POSIX only: signals name the crash.
#pragma once

#include "frame_beat.h"

#include <cstdint>
#include <string>

namespace cli {

// A plug-in that does not give the script back (or return from its load or unload)
// for this long of wall time has hung.
inline constexpr std::int64_t HangMs = 5000;

// "SIGSEGV, segmentation fault"
std::string signal_text(int signal);

// A count of frames run as the trace names the last of them: "frame 99" for 100;
// "the start" for none.
std::string frame_label(std::uint64_t frames_run);

// Where a beat was (its frame numbered from 1, as the beat keeps it): "at frame 100",
// "as it was loaded", "as it was unloaded, after frame 99", "after frame 99".
std::string beat_place(sim::BeatPhase phase, std::uint64_t frame);

// A signal ended the process. Outside the plug-in's code (phase Idle) it says so.
std::string crash_text(sim::BeatPhase phase, std::uint64_t frame, int signal);
// The process was stopped for a hang (phase not Idle).
std::string hang_text(sim::BeatPhase phase, std::uint64_t frame);
// The plug-in's code ended the process with an exit code of its own.
std::string exit_text(sim::BeatPhase phase, std::uint64_t frame, int code);

} // namespace cli
