// worker_events.h: events as the workers and the session pass them, and the words the
// log and the timeline use for them.
//
//   event_json(e) / event_from_json(j)    an event as applied (relative ones resolved)
//   describe(e)                           "wanted level 2", "turn 90 degrees", ...
#pragma once

#include "scenario/scenario.h"

#include <nlohmann/json.hpp>

#include <string>

namespace serve {

nlohmann::json event_json(const sim::TimedEvent& e);
sim::TimedEvent event_from_json(const nlohmann::json& j);

std::string describe(const sim::TimedEvent& e);

} // namespace serve
