// fault_text.cpp: the words for a plug-in that crashed, hung or ended the process.
#include "cli/fault_text.h"

#include <cctype>
#include <cstring>

namespace cli {

// Both lookups give null for a number they do not know, and the number then stands in: 40 gives
// "SIG40" with nothing after it. Only the first letter is lowered, so the rest of the description
// keeps its capitals.
std::string signal_text(int signal) {
    const char* name = sigabbrev_np(signal);
    const char* what = sigdescr_np(signal);
    std::string text = std::string("SIG") + (name ? name : std::to_string(signal).c_str());
    if (what) {
        std::string lower = what;
        if (!lower.empty()) lower[0] = static_cast<char>(std::tolower(lower[0]));
        text += ", " + lower;
    }
    return text;
}

// Zero is split off first, as 0 - 1 would wrap to the largest 64-bit number.
std::string frame_label(std::uint64_t frames_run) {
    return frames_run ? "frame " + std::to_string(frames_run - 1) : "the start";
}

// The beat counts frames from 1; the trace numbers them from 0.
std::string beat_place(sim::BeatPhase phase, std::uint64_t frame) {
    // A beat at 100 gives "after frame 99". Zero has words of its own here, since frame_label
    // would make it "after the start".
    const std::string after = frame ? "after " + frame_label(frame) : "before its first frame";
    switch (phase) {
    case sim::BeatPhase::Loading: return "as it was loaded";
    case sim::BeatPhase::Unloading: return "as it was unloaded, " + after;
    case sim::BeatPhase::Frame: return "at " + frame_label(frame);
    case sim::BeatPhase::Idle: break;
    }
    return after;
}

// In Idle the plug-in is not blamed: frame 100 and signal 9 give "the process running the plug-in
// ended after frame 99 (SIGKILL, killed)".
std::string crash_text(sim::BeatPhase phase, std::uint64_t frame, int signal) {
    const std::string who = phase == sim::BeatPhase::Idle ? "the process running the plug-in ended"
                                                          : "the plug-in crashed";
    return who + " " + beat_place(phase, frame) + " (" + signal_text(signal) + ")";
}

// A frame gives the script back; a load or an unload returns.
std::string hang_text(sim::BeatPhase phase, std::uint64_t frame) {
    const char* verb = phase == sim::BeatPhase::Frame ? "yield" : "return";
    // The division drops part seconds: a HangMs of 5500 would still read as 5 s.
    return std::string("the plug-in did not ") + verb + " for " + std::to_string(HangMs / 1000) +
           " s " + beat_place(phase, frame);
}

std::string exit_text(sim::BeatPhase phase, std::uint64_t frame, int code) {
    return "the plug-in ended the process " + beat_place(phase, frame) + " (exit code " +
           std::to_string(code) + ")";
}

} // namespace cli
