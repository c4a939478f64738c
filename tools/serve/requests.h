// requests.h: the viewer's input requests, checked and turned into live input.
//
//   parse_key_request(body)            {"code": 0..254, "down": bool, "repeat"?: bool}
//   parse_event_request(body, models)  {"event": NAME, ...parameters}
//   parse_control_request(body)        {"action": "pause" | "resume" | "step" (frames) |
//                                      "speed" (factor) | "back" (frames) | "seek" (frame) |
//                                      "reload" (previous?)}
//   key_input(code, down, repeat)      a key as live input: its keyboard message
//
// A request is whole or rejected: on any fault the result holds the reason and
// no input, so the caller answers 4xx and changes nothing.
#pragma once

#include "scenario/scenario.h"
#include "simulation.h"

#include <optional>
#include <set>
#include <string>

namespace serve {

// One thing a person did in the page, as the scenario's own event: a key is its
// keyboard message; a raise of the wanted level or a move ahead depends on the world
// as it applies, which `relative` says. `event.at` is set when a frame applies it.
struct LiveInput {
    sim::TimedEvent event;
    sim::Relative relative = sim::Relative::None;
};

struct ParsedRequest {
    std::optional<LiveInput> input; // set when the request is good
    std::string error;              // why not, otherwise
};

// Limits on event parameters: wide enough for play, narrow enough to keep the
// world's numbers sane.
inline constexpr int MaxWantedLevel = 5;
inline constexpr double MaxArrestMs = 600'000;
inline constexpr double MaxTurnDegrees = 360;
inline constexpr double MaxMoveMetres = 1000;

ParsedRequest parse_key_request(const std::string& body);
// vehicle_models: the names enter-vehicle accepts (compared case-insensitively).
ParsedRequest parse_event_request(const std::string& body,
                                  const std::set<std::string>& vehicle_models);

// Pause, resume, step or pace the frames: the same for every tab.
struct ControlRequest {
    enum Action { Pause, Resume, Step, Speed, Back, Seek, Reload, Branch };
    Action action = Pause;
    int frames = 0;           // Step: 1..MaxStepFrames; Back: 1..MaxBackFrames
    std::uint64_t frame = 0;  // Seek: 0..MaxFrameNumber (the session says how far)
    int factor = 1;           // Speed: 1, 4, or 0 for as fast as the machine allows
    bool previous = false;    // Reload: the build that ran before this one
    std::uint64_t branch = 0; // Branch: the branch's id
};

struct ParsedControl {
    std::optional<ControlRequest> request;
    std::string error;
};

inline constexpr int MaxStepFrames = 600;
inline constexpr int MaxBackFrames = 600;
inline constexpr long long MaxFrameNumber = 1LL << 40;

ParsedControl parse_control_request(const std::string& body);

// A frame number in a query ("?frame=N"): digits only, at most MaxFrameNumber.
std::optional<std::uint64_t> parse_frame_number(const std::string& text);

// A key as live input: a press (first or repeated) or a release, as the scenario's key
// statements make them.
LiveInput key_input(std::uint32_t code, bool down, bool repeat = false);

} // namespace serve
