// worker_events.h: live input and applied events as the workers and the session pass
// them, and the words the log and the timeline use for them.
//
//   input_json(in) / input_from_json(j)   a request's input, on its way to the frames
//   event_json(e) / event_from_json(j)    an event as applied (relative ones resolved)
//   describe(e)                           "wanted level 2", "turn 90 degrees", ...
#pragma once

#include "scenario/scenario.h"
#include "serve/requests.h"

#include <nlohmann/json.hpp>

#include <string>

namespace serve {

nlohmann::json input_json(const LiveInput& in);
LiveInput input_from_json(const nlohmann::json& j);

nlohmann::json event_json(const sim::TimedEvent& e);
sim::TimedEvent event_from_json(const nlohmann::json& j);

std::string describe(const sim::TimedEvent& e);

} // namespace serve
