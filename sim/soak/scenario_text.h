// scenario_text.h: a scenario as the text of a scenario file, which the parser
// reads back into the same settings and timeline.
//
//   scenario_text(scenario, "# comment lines\n")
#pragma once

#include "scenario/scenario.h"

#include <string>

namespace sim::soak {

std::string scenario_text(const Scenario& scenario, const std::string& header = "");

} // namespace sim::soak
