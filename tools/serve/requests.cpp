// requests.cpp: checking the viewer's JSON requests.
#include "serve/requests.h"

#include "scenario/keys.h"
#include "world/ascii.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>

namespace serve {

using nlohmann::json;

//-----------------------------------------------------------------------------
// Field checks
//-----------------------------------------------------------------------------

namespace {

// Turns the text of a viewer request into a typed input or control request, or into the reason it
// is refused. Each JSON parser goes the same way: object_body gives the object, the event or
// action name picks a case where there is one, only_fields checks the field names for that case,
// and the typed field checks give the values. The first failure ends the parse, and its text in
// error becomes the answer. A result holds either a value with an empty reason, or no value and a
// reason. No state is kept between calls.
ParsedRequest reject(std::string why) {
    return {std::nullopt, std::move(why)};
}

// The body as a JSON object, or the reason it is not one.
std::optional<json> object_body(const std::string& body, std::string& error) {
    // With exceptions off, a syntax error comes back as a discarded value, so bad input, an empty
    // body included, ends as a refusal and does not throw.
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded()) {
        error = "body is not JSON";
        return std::nullopt;
    }
    if (!value.is_object()) {
        error = "body is not a JSON object";
        return std::nullopt;
    }
    return value;
}

// A misspelt field would otherwise be ignored in silence.
bool only_fields(const json& obj, std::initializer_list<const char*> allowed, std::string& error) {
    // Names only: whether a field is present and has the right type is left to the field checks
    // that follow.
    for (const auto& [key, value] : obj.items()) {
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; })) {
            error = "unknown field \"" + key + "\"";
            return false;
        }
    }
    return true;
}

// An integer field within [lo, hi]; false with the reason otherwise.
bool integer_field(const json& obj, const char* name, long long lo, long long hi, long long& out,
                   std::string& error) {
    // A missing field fails like one of the wrong type, so callers test for an optional field with
    // contains() first. 3.0 is refused as well, since it parses as a floating-point number.
    const auto it = obj.find(name);
    if (it == obj.end() || !it->is_number_integer()) {
        error = std::string("\"") + name + "\" must be an integer";
        return false;
    }
    if (it->is_number_unsigned()) {
        const auto u = it->get<unsigned long long>();
        // Compared as unsigned, because a value above the signed range would turn negative in the
        // cast. Anything over hi becomes hi + 1 and fails the range check below: with hi = 4,
        // 18446744073709551615 gives 5. So hi must be non-negative and below the largest long
        // long.
        out = u > static_cast<unsigned long long>(hi) ? hi + 1 : static_cast<long long>(u);
    } else {
        // Negative numbers arrive here, as the parser stores the others as unsigned.
        out = it->get<long long>();
    }
    if (out < lo || out > hi) {
        error = std::string("\"") + name + "\" is out of range";
        return false;
    }
    return true;
}

// A finite number field within [-limit, limit].
bool number_field(const json& obj, const char* name, double limit, double& out,
                  std::string& error) {
    const auto it = obj.find(name);
    if (it == obj.end() || !it->is_number()) {
        error = std::string("\"") + name + "\" must be a number";
        return false;
    }
    out = it->get<double>();
    // The finite test is needed beside the limit: a NaN compares false with everything and would
    // pass the second test alone. Both ends of the range are accepted.
    if (!std::isfinite(out) || std::fabs(out) > limit) {
        error = std::string("\"") + name + "\" is out of range";
        return false;
    }
    return true;
}

// Nothing is converted: 0, 1 and "true" are refused. On failure out keeps the caller's value,
// whereas integer_field may already have written one that is out of range.
bool bool_field(const json& obj, const char* name, bool& out, std::string& error) {
    const auto it = obj.find(name);
    if (it == obj.end() || !it->is_boolean()) {
        error = std::string("\"") + name + "\" must be true or false";
        return false;
    }
    out = it->get<bool>();
    return true;
}

using sim::lower;

} // namespace

//-----------------------------------------------------------------------------
// Keys
//-----------------------------------------------------------------------------

ParsedRequest parse_key_request(const std::string& body) {
    std::string error;
    const auto obj = object_body(body, error);
    if (!obj) return reject(error);
    if (!only_fields(*obj, {"code", "down", "repeat"}, error)) return reject(error);
    long long code = 0;
    bool down = false, repeat = false;
    if (!integer_field(*obj, "code", 0, sim::MaxKeyCode, code, error)) return reject(error);
    if (!bool_field(*obj, "down", down, error)) return reject(error);
    // Optional: without it the press counts as a first one. When present it must still be a
    // boolean.
    if (obj->contains("repeat") && !bool_field(*obj, "repeat", repeat, error)) return reject(error);
    if (repeat && !down) return reject("a release cannot be a repeat");
    // The narrowing cast loses nothing, as code was checked to lie within 0 and MaxKeyCode.
    return {key_input(static_cast<std::uint32_t>(code), down, repeat), {}};
}

// Builds the input without checking it, so the range of code is up to the caller. repeat counts
// for a press and is ignored for a release.
LiveInput key_input(std::uint32_t code, bool down, bool repeat) {
    LiveInput in;
    in.event.kind = sim::TimedEvent::Key;
    in.event.key = down ? sim::key_down(code, repeat) : sim::key_up(code);
    return in;
}

//-----------------------------------------------------------------------------
// World events
//-----------------------------------------------------------------------------

ParsedRequest parse_event_request(const std::string& body,
                                  const std::set<std::string>& vehicle_models) {
    std::string error;
    const auto obj = object_body(body, error);
    if (!obj) return reject(error);
    // Read before the field names are checked, because the allowed fields depend on the event. A
    // body with both an unknown event and an odd field is thus refused for the event.
    const auto name_it = obj->find("event");
    if (name_it == obj->end() || !name_it->is_string()) return reject("\"event\" must be a name");
    const std::string name = name_it->get<std::string>();
    LiveInput in;

    if (name == "kill" || name == "revive" || name == "leave-vehicle") {
        if (!only_fields(*obj, {"event"}, error)) return reject(error);
        in.event.kind = name == "kill"     ? sim::TimedEvent::Kill
                        : name == "revive" ? sim::TimedEvent::Revive
                                           : sim::TimedEvent::LeaveVehicle;
    } else if (name == "arrest") {
        if (!only_fields(*obj, {"event", "ms"}, error)) return reject(error);
        long long ms = 0;
        // Starts at 1, so an arrest of zero length is refused.
        if (!integer_field(*obj, "ms", 1, static_cast<long long>(MaxArrestMs), ms, error))
            return reject(error);
        in.event.kind = sim::TimedEvent::Arrest;
        in.event.number = static_cast<double>(ms);
    } else if (name == "wanted") {
        if (!only_fields(*obj, {"event", "level"}, error)) return reject(error);
        in.event.kind = sim::TimedEvent::Wanted;
        in.relative = sim::Relative::RaiseWanted; // no level: one above the player's
        // A given level is absolute and must clear the relative mark set above: {"level": 3}
        // stores 3 with Relative::None. Level 0 is valid and differs from leaving the field out.
        if (obj->contains("level")) {
            long long level = 0;
            if (!integer_field(*obj, "level", 0, MaxWantedLevel, level, error))
                return reject(error);
            in.event.number = static_cast<double>(level);
            in.relative = sim::Relative::None;
        }
    } else if (name == "turn") {
        if (!only_fields(*obj, {"event", "degrees"}, error)) return reject(error);
        double degrees = 0;
        // Negative values pass, down to -MaxTurnDegrees, and fractions are kept.
        if (!number_field(*obj, "degrees", MaxTurnDegrees, degrees, error)) return reject(error);
        in.event.kind = sim::TimedEvent::Turn;
        in.event.number = degrees;
    } else if (name == "move") {
        if (!only_fields(*obj, {"event", "ahead"}, error)) return reject(error);
        double metres = 0;
        if (!number_field(*obj, "ahead", MaxMoveMetres, metres, error)) return reject(error);
        in.event.kind = sim::TimedEvent::Move;
        in.event.number = metres; // along the player's heading as it applies
        in.relative = sim::Relative::MoveAhead;
    } else if (name == "enter-vehicle") {
        if (!only_fields(*obj, {"event", "model"}, error)) return reject(error);
        const auto model = obj->find("model");
        if (model == obj->end() || !model->is_string())
            return reject("\"model\" must be a vehicle model name");
        // The set is ordered by exact spelling, so a match that ignores case has to scan it. With
        // "Sedan" in the set, "SEDAN" matches; an empty set refuses every model.
        const std::string wanted = lower(model->get<std::string>());
        const auto known = std::find_if(vehicle_models.begin(), vehicle_models.end(),
                                        [&](const std::string& m) { return lower(m) == wanted; });
        if (known == vehicle_models.end())
            return reject("\"" + model->get<std::string>() + "\" is not a vehicle model");
        in.event.kind = sim::TimedEvent::EnterVehicle;
        // The set's own spelling goes into the event, not the one typed in the request.
        in.event.name = *known;
    } else {
        return reject("unknown event \"" + name + "\"");
    }
    return {in, {}};
}

//-----------------------------------------------------------------------------
// Control
//-----------------------------------------------------------------------------

ParsedControl parse_control_request(const std::string& body) {
    std::string error;
    // The counterpart of reject for this function's own result type.
    const auto refuse = [](std::string why) { return ParsedControl{std::nullopt, std::move(why)}; };
    const auto obj = object_body(body, error);
    if (!obj) return refuse(error);
    const auto action = obj->find("action");
    if (action == obj->end() || !action->is_string()) return refuse("\"action\" must be a name");
    const std::string name = action->get<std::string>();
    ControlRequest request;
    if (name == "pause" || name == "resume") {
        if (!only_fields(*obj, {"action"}, error)) return refuse(error);
        request.action = name == "pause" ? ControlRequest::Pause : ControlRequest::Resume;
    } else if (name == "step") {
        if (!only_fields(*obj, {"action", "frames"}, error)) return refuse(error);
        long long frames = 0;
        if (!integer_field(*obj, "frames", 1, MaxStepFrames, frames, error)) return refuse(error);
        request.action = ControlRequest::Step;
        request.frames = static_cast<int>(frames);
    } else if (name == "back") {
        if (!only_fields(*obj, {"action", "frames"}, error)) return refuse(error);
        long long frames = 0;
        // The limit is a fixed one; whether that many frames lie behind the current one is not
        // checked here.
        if (!integer_field(*obj, "frames", 1, MaxBackFrames, frames, error)) return refuse(error);
        request.action = ControlRequest::Back;
        request.frames = static_cast<int>(frames);
    } else if (name == "seek") {
        if (!only_fields(*obj, {"action", "frame"}, error)) return refuse(error);
        long long frame = 0;
        // Frame 0 is a valid target, unlike the counts of step and back, which start at 1.
        if (!integer_field(*obj, "frame", 0, MaxFrameNumber, frame, error)) return refuse(error);
        request.action = ControlRequest::Seek;
        request.frame = static_cast<std::uint64_t>(frame);
    } else if (name == "speed") {
        if (!only_fields(*obj, {"action", "factor"}, error)) return refuse(error);
        long long factor = 0;
        if (!integer_field(*obj, "factor", 0, 4, factor, error)) return refuse(error);
        // The range check lets 2 and 3 through, so they are refused here with the allowed values
        // named; 5 has already failed as out of range.
        if (factor != 0 && factor != 1 && factor != 4)
            return refuse("\"factor\" must be 1, 4 or 0 (as fast as possible)");
        request.action = ControlRequest::Speed;
        request.factor = static_cast<int>(factor);
    } else if (name == "reload") {
        if (!only_fields(*obj, {"action", "previous"}, error)) return refuse(error);
        request.action = ControlRequest::Reload;
        // Left out, previous keeps the default of ControlRequest.
        if (const auto previous = obj->find("previous"); previous != obj->end()) {
            if (!previous->is_boolean()) return refuse("\"previous\" must be true or false");
            request.previous = previous->get<bool>();
        }
    } else if (name == "branch") {
        if (!only_fields(*obj, {"action", "id"}, error)) return refuse(error);
        long long id = 0;
        // Ids start at 1, so 0 is refused; whether the branch exists is not checked here.
        if (!integer_field(*obj, "id", 1, MaxFrameNumber, id, error)) return refuse(error);
        request.action = ControlRequest::Branch;
        request.branch = static_cast<std::uint64_t>(id);
    } else {
        return refuse("unknown action \"" + name + "\"");
    }
    return {request, {}};
}

// Reads a frame number from plain text, not JSON: digits alone, so a sign, a space or a decimal
// point gives no value. Leading zeros are accepted, "007" being 7.
std::optional<std::uint64_t> parse_frame_number(const std::string& text) {
    // At most 13 digits keeps the sum below 10^13, far inside 64 bits, so the loop cannot overflow
    // and the real limit can wait until after it.
    if (text.empty() || text.size() > 13) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > static_cast<std::uint64_t>(MaxFrameNumber)) return std::nullopt;
    return v;
}

} // namespace serve
