// breakpoints.h: what pauses a live session by itself. Checked at the end of each
// live frame; the first that the frame hits pauses the session there.
//
//   {"native": "0x…"}                          any call of that native
//   {"native": "0x…", "arg": K, "equals": V}   the same, when argument slot K is V, as
//                                              the calls list shows it (hashes "0x%08X")
//   {"status": true}                           a new status text is shown
//   {"created": true}                          a character, vehicle, fire or blip is made
//   {"fault": true}                            the plug-in breaks the host's contract
//
//   parse_breakpoints(body)          the list, or why it is refused
//   breakpoints_json(list)           the list as given
//   find_hit(list, calls, facts)     the first hit of a frame, if any
#pragma once

#include "serve/frame_calls.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace serve {

inline constexpr std::size_t MaxBreakpoints = 64;

struct Breakpoint {
    enum Kind { Native, Status, Created, Fault };
    Kind kind = Native;
    std::uint64_t hash = 0;           // Native
    std::optional<std::uint32_t> arg; // Native: the slot compared
    nlohmann::json equals;            // Native with arg: the value it must show
    nlohmann::json given;             // as it came, to give back
};

struct ParsedBreakpoints {
    std::optional<std::vector<Breakpoint>> list;
    std::string error;
};

ParsedBreakpoints parse_breakpoints(const std::string& body);
std::string breakpoints_json(const std::vector<Breakpoint>& list);

// What else a frame did, beyond its calls.
struct FrameFacts {
    std::optional<std::string> status;  // the new status text
    std::optional<std::string> created; // the world's note of what was made
    std::optional<std::string> fault;
};

struct BreakHit {
    std::size_t index = 0;           // in the list
    std::optional<std::size_t> call; // Native: the entry in the frame's calls
    std::string text;                // status text, creation note or fault
    nlohmann::json json(const std::vector<Breakpoint>& list, std::uint64_t frame) const;
};

std::optional<BreakHit> find_hit(const std::vector<Breakpoint>& list, const FrameCallList& calls,
                                 const FrameFacts& facts);

} // namespace serve
