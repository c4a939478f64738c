// worker_protocol.cpp: the messages' encoding. Numbers are read back to the same bits,
// so a replayed event is the event that first applied.
#include "serve/worker_protocol.h"

#include "serve/worker_events.h"
#include "serve/worker_wire.h"

#include <array>
#include <type_traits>
#include <utility>

namespace serve::proto {

namespace {

//-----------------------------------------------------------------------------
// Fields
//-----------------------------------------------------------------------------

template <class T>
void get(const json& j, const char* key, T& out) {
    if (const auto it = j.find(key); it != j.end() && !it->is_null()) out = it->get<T>();
}
template <class T>
void get(const json& j, const char* key, std::optional<T>& out) {
    if (const auto it = j.find(key); it != j.end() && !it->is_null()) out = it->get<T>();
}
template <class T>
void put(json& j, const char* key, const std::optional<T>& value) {
    if (value) j[key] = *value;
}

json control_json(const WorkerControl& c) {
    json j = {{"paused", c.paused}, {"speed", c.speed}, {"stepping", c.stepping}};
    if (!c.break_hit.empty()) j["break"] = c.break_hit;
    return j;
}
WorkerControl control_from(const json& j) {
    WorkerControl c;
    get(j, "paused", c.paused);
    get(j, "speed", c.speed);
    get(j, "stepping", c.stepping);
    get(j, "break", c.break_hit);
    return c;
}

// A relative event's number is its measure (a move's distance), beside the event.
json input_json(const LiveInput& in) {
    return {event_json(in.event), static_cast<int>(in.relative), in.event.number};
}
LiveInput input_from(const json& j) {
    LiveInput in;
    in.event = event_from_json(j.at(0));
    in.relative = static_cast<sim::Relative>(j.at(1).get<int>());
    in.event.number = j.at(2).get<double>();
    return in;
}

//-----------------------------------------------------------------------------
// Each message's fields
//-----------------------------------------------------------------------------

void fields(json& j, const Input& m) {
    j["in"] = input_json(m.in);
}
void read(const json& j, Input& m) {
    m.in = input_from(j.at("in"));
}

void fields(json& j, const Control& m) {
    j["id"] = m.id;
    j["action"] = static_cast<int>(m.action);
    j["frames"] = m.frames;
    j["factor"] = m.factor;
}
void read(const json& j, Control& m) {
    get(j, "id", m.id);
    m.action = static_cast<Action>(j.at("action").get<int>());
    get(j, "frames", m.frames);
    get(j, "factor", m.factor);
}

void fields(json& j, const Breakpoints& m) {
    j["list"] = m.list;
}
void read(const json& j, Breakpoints& m) {
    get(j, "list", m.list);
}

void fields(json&, const Retire&) {}
void read(const json&, Retire&) {}
void fields(json&, const Finish&) {}
void read(const json&, Finish&) {}
void fields(json&, const Started&) {}
void read(const json&, Started&) {}
void fields(json&, const TraceFailed&) {}
void read(const json&, TraceFailed&) {}

void fields(json& j, const GoLive& m) {
    j["id"] = m.id;
    j["gen"] = m.gen;
    j["paused"] = m.paused;
    j["speed"] = m.speed;
    j["breakpoints"] = m.breakpoints;
    json inbox = json::array();
    for (const LiveInput& in : m.inbox) inbox.push_back(input_json(in));
    j["inbox"] = std::move(inbox);
}
void read(const json& j, GoLive& m) {
    get(j, "id", m.id);
    get(j, "gen", m.gen);
    get(j, "paused", m.paused);
    get(j, "speed", m.speed);
    get(j, "breakpoints", m.breakpoints);
    for (const json& in : j.at("inbox")) m.inbox.push_back(input_from(in));
}

void fields(json& j, const Spawn& m) {
    j["id"] = m.id;
    j["role"] = static_cast<int>(m.role);
    j["target"] = m.target;
    j["calls"] = m.calls;
    json inputs = json::array();
    for (const FrameInput& in : m.inputs) inputs.push_back({in.frame, event_json(in.event)});
    j["inputs"] = std::move(inputs);
    if (!m.build.empty()) j["build"] = m.build;
    j["gen"] = m.gen;
    if (!m.digests.empty()) j["digests"] = m.digests;
}
void read(const json& j, Spawn& m) {
    get(j, "id", m.id);
    m.role = static_cast<Role>(j.at("role").get<int>());
    get(j, "target", m.target);
    get(j, "calls", m.calls);
    for (const json& in : j.at("inputs"))
        m.inputs.push_back({in.at(0).get<std::uint64_t>(), event_from_json(in.at(1))});
    get(j, "build", m.build);
    get(j, "gen", m.gen);
    get(j, "digests", m.digests);
}

void fields(json& j, const Hello& m) {
    j["role"] = static_cast<int>(m.role);
    j["id"] = m.id;
    j["gen"] = m.gen;
    j["frame"] = m.frame;
    j["pid"] = m.pid;
}
void read(const json& j, Hello& m) {
    m.role = static_cast<Role>(j.at("role").get<int>());
    get(j, "id", m.id);
    get(j, "gen", m.gen);
    get(j, "frame", m.frame);
    get(j, "pid", m.pid);
}

void fields(json& j, const StartFailed& m) {
    j["error"] = m.error;
    j["fault"] = m.fault;
}
void read(const json& j, StartFailed& m) {
    get(j, "error", m.error);
    get(j, "fault", m.fault);
}

void fields(json& j, const FrameReport& m) {
    j["frame"] = m.frame;
    j["offset"] = m.offset;
    j["tick"] = m.tick;
    j["consumed"] = m.consumed;
    json inputs = json::array();
    for (const sim::TimedEvent& e : m.inputs) inputs.push_back(event_json(e));
    j["inputs"] = std::move(inputs);
    if (!m.timeline.empty()) j["timeline"] = m.timeline;
    if (!m.problem.empty()) j["problem"] = m.problem;
    put(j, "status", m.status);
    if (!m.break_given.empty()) j["break"] = m.break_given;
    if (!m.fault.empty()) j["fault"] = m.fault;
    if (!m.log.empty()) j["log"] = m.log;
}
void read(const json& j, FrameReport& m) {
    get(j, "frame", m.frame);
    get(j, "offset", m.offset);
    get(j, "tick", m.tick);
    get(j, "consumed", m.consumed);
    for (const json& e : j.at("inputs")) m.inputs.push_back(event_from_json(e));
    get(j, "timeline", m.timeline);
    get(j, "problem", m.problem);
    get(j, "status", m.status);
    get(j, "break", m.break_given);
    get(j, "fault", m.fault);
    get(j, "log", m.log);
}

void fields(json& j, const StateReport& m) {
    j["frame"] = m.frame;
    j["clock_frame"] = m.clock_frame;
    j["offset"] = m.offset;
    j["tick"] = m.tick;
    j["state"] = m.state;
    j["calls"] = m.calls;
    j["trace_bytes"] = m.trace_bytes;
    j["control"] = control_json(m.control);
}
void read(const json& j, StateReport& m) {
    get(j, "frame", m.frame);
    get(j, "clock_frame", m.clock_frame);
    get(j, "offset", m.offset);
    get(j, "tick", m.tick);
    get(j, "state", m.state);
    get(j, "calls", m.calls);
    get(j, "trace_bytes", m.trace_bytes);
    m.control = control_from(j.at("control"));
}

void fields(json& j, const ControlDone& m) {
    put(j, "id", m.id);
    j["status"] = m.status;
    if (!m.error.empty()) j["error"] = m.error;
    j["control"] = control_json(m.control);
    j["frame"] = m.frame;
}
void read(const json& j, ControlDone& m) {
    get(j, "id", m.id);
    get(j, "status", m.status);
    get(j, "error", m.error);
    m.control = control_from(j.at("control"));
    get(j, "frame", m.frame);
}

void fields(json& j, const Ready& m) {
    j["id"] = m.id;
    j["frame"] = m.frame;
    j["checkpoints"] = m.checkpoints;
    put(j, "first", m.first);
    if (!m.calls.empty()) j["calls"] = m.calls;
}
void read(const json& j, Ready& m) {
    get(j, "id", m.id);
    get(j, "frame", m.frame);
    get(j, "checkpoints", m.checkpoints);
    get(j, "first", m.first);
    get(j, "calls", m.calls);
}

void fields(json& j, const Past& m) {
    j["id"] = m.id;
    j["frame"] = m.frame;
    j["state"] = m.state;
    j["calls"] = m.calls;
}
void read(const json& j, Past& m) {
    get(j, "id", m.id);
    get(j, "frame", m.frame);
    get(j, "state", m.state);
    get(j, "calls", m.calls);
}

// A failure: the request's id and why.
template <class M>
requires std::is_same_v<M, PastFailed> || std::is_same_v<M, SpawnFailed>
void fields(json& j, const M& m) {
    j["id"] = m.id;
    j["error"] = m.error;
}
template <class M>
requires std::is_same_v<M, PastFailed> || std::is_same_v<M, SpawnFailed>
void read(const json& j, M& m) {
    get(j, "id", m.id);
    get(j, "error", m.error);
}

void fields(json& j, const DigestList& m) {
    j["id"] = m.id;
    j["list"] = m.list;
}
void read(const json& j, DigestList& m) {
    get(j, "id", m.id);
    get(j, "list", m.list);
}

void fields(json& j, const Retired& m) {
    j["trace_ok"] = m.trace_ok;
}
void read(const json& j, Retired& m) {
    get(j, "trace_ok", m.trace_ok);
}
void fields(json& j, const Finished& m) {
    j["trace_ok"] = m.trace_ok;
}
void read(const json& j, Finished& m) {
    get(j, "trace_ok", m.trace_ok);
}

//-----------------------------------------------------------------------------
// The variants
//-----------------------------------------------------------------------------

template <class Variant>
json encode_any(const Variant& message) {
    return std::visit(
        [](const auto& m) {
            json j = json::object();
            j["t"] = std::string(m.name);
            fields(j, m);
            return j;
        },
        message);
}

// The alternative whose name the object carries, read field by field.
template <class Variant, std::size_t... I>
bool decode_any(const json& j, Variant& out, std::string& error, std::index_sequence<I...>) {
    if (!j.is_object() || !j.contains("t") || !j["t"].is_string()) {
        error = "a message without a type";
        return false;
    }
    const std::string type = j["t"].get<std::string>();
    bool found = false;
    try {
        (
            [&] {
                using T = std::variant_alternative_t<I, Variant>;
                if (found || type != T::name) return;
                found = true;
                T m;
                read(j, m);
                out = std::move(m);
            }(),
            ...);
    } catch (const json::exception& e) {
        error = "a \"" + type + "\" message that does not hold together: " + e.what();
        return false;
    }
    if (!found) error = "an unknown message \"" + type + "\"";
    return found;
}

} // namespace

json encode(const ToWorker& message) {
    return encode_any(message);
}
json encode(const FromWorker& message) {
    return encode_any(message);
}

bool decode(const json& j, ToWorker& out, std::string& error) {
    return decode_any(j, out, error, std::make_index_sequence<std::variant_size_v<ToWorker>>());
}
bool decode(const json& j, FromWorker& out, std::string& error) {
    return decode_any(j, out, error, std::make_index_sequence<std::variant_size_v<FromWorker>>());
}

std::string_view name_of(const ToWorker& message) {
    return std::visit([](const auto& m) { return m.name; }, message);
}
std::string_view name_of(const FromWorker& message) {
    return std::visit([](const auto& m) { return m.name; }, message);
}

std::string_view role_name(Role role) {
    static constexpr std::array<std::string_view, 5> names = {"runner", "checkpoint", "reader",
                                                              "digests", "reload"};
    const auto i = static_cast<std::size_t>(role);
    return i < names.size() ? names[i] : "unknown";
}

bool send(int fd, const FromWorker& message) {
    return wire::send(fd, encode(message));
}

Got receive(int fd, ToWorker& message, int timeout_ms) {
    json j;
    switch (wire::receive(fd, j, timeout_ms)) {
    case wire::Got::Timeout: return Got::Timeout;
    case wire::Got::Closed: return Got::Closed;
    case wire::Got::Message: break;
    }
    std::string error;
    return decode(j, message, error) ? Got::Message : Got::Invalid;
}

} // namespace serve::proto
