// writer.h: scenarios written back as text that the parser reads to the very same
// settings and events, bit for bit (floats included).
//
//   scenario_text(scenario, header)   the whole file: the header's comment lines,
//                             the settings, the events and stalls in time order, the end
//   settings_text(scenario)   every setting, one statement a line, defaults too
//   event_statement(event)    one event without its "at MS": "down num1",
//                             "message 0x61 0 1 0", "turn 45", "move 1.5 -2 0", ...
//   stall_statement(stall)    "stall MS"
//
// event_statement throws std::invalid_argument for a key message no statement can
// carry (a repeat count other than 1, or a scan code not the key's own).
#pragma once

#include "scenario/scenario.h"

#include <string>

namespace sim {

std::string scenario_text(const Scenario& scenario, const std::string& header = "");
std::string settings_text(const Scenario& scenario);
std::string event_statement(const TimedEvent& event);
std::string stall_statement(const FrameStall& stall);

} // namespace sim
