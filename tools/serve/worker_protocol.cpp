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
// Values: one overload a type, each way
//-----------------------------------------------------------------------------

json put(Role r) {
    // The enumerator's position is what travels (Reader is 2), so reordering Role changes the
    // encoding, and both ends must agree on it.
    return static_cast<int>(r);
}
void take(const json& j, Role& r) {
    // The cast accepts a number outside the enumerators; role_name answers "unknown" for one.
    r = static_cast<Role>(j.get<int>());
}
json put(Action a) {
    return static_cast<int>(a);
}
void take(const json& j, Action& a) {
    a = static_cast<Action>(j.get<int>());
}
json put(const sim::TimedEvent& e) {
    return event_json(e);
}
void take(const json& j, sim::TimedEvent& e) {
    e = event_from_json(j);
}

json put(const WorkerControl& c) {
    return {
        {"paused", c.paused}, {"speed", c.speed}, {"stepping", c.stepping}, {"break", c.break_hit}};
}
void take(const json& j, WorkerControl& c) {
    // at() throws on a missing key, so a control object must hold all four members. This is
    // stricter than a message's own members, which keep their defaults when absent.
    c = {j.at("paused").get<bool>(), j.at("speed").get<int>(),
         j.at("stepping").get<std::uint64_t>(), j.at("break").get<std::string>()};
}

// A relative event's number is its measure (a move's distance), beside the event.
json put(const LiveInput& in) {
    // event_json leaves the number out for a move, a key or a vehicle entry, so it is repeated as
    // the third item. A relative move of 5 becomes [{"k":…,"v":[…]}, relative, 5.0].
    return {event_json(in.event), static_cast<int>(in.relative), in.event.number};
}
void take(const json& j, LiveInput& in) {
    in.event = event_from_json(j.at(0));
    in.relative = static_cast<sim::Relative>(j.at(1).get<int>());
    // Must follow event_from_json, which replaces the whole event and sets the number to 0 when
    // the object has no "n".
    in.event.number = j.at(2).get<double>();
}

json put(const FrameInput& in) {
    // The braces make an array here because the first item is a number; the json library builds an
    // object only when every item is a pair led by a string.
    return {in.frame, event_json(in.event)};
}
void take(const json& j, FrameInput& in) {
    in.frame = j.at(0).get<std::uint64_t>();
    in.event = event_from_json(j.at(1));
}

// Any other value as it is; lists and optional values by their items (the types
// above are declared first, so that these find them).
template <class T>
json put(const T& v) {
    // A 64-bit integer stays an integer in json and is not turned into a double, so a digest above
    // 2^53 keeps all its bits.
    return v;
}
template <class T>
void take(const json& j, T& out) {
    out = j.get<T>();
}
template <class T>
json put(const std::optional<T>& v) {
    // No value becomes null, which decode_any skips, so it reads back as no value. An id of 0
    // therefore stays distinct from no id.
    return v ? put(*v) : json();
}
template <class T>
void take(const json& j, std::optional<T>& out) {
    // The value is created first and then filled in place. Null does not get this far from a
    // message member, since decode_any passes it over.
    take(j, out.emplace());
}
template <class T>
json put(const std::vector<T>& list) {
    // Made an array explicitly: a default json is null, and an empty list should go out as [].
    json out = json::array();
    for (const T& v : list) out.push_back(put(v));
    return out;
}
template <class T>
void take(const json& j, std::vector<T>& out) {
    out.clear();
    for (const json& v : j) take(v, out.emplace_back());
}

//-----------------------------------------------------------------------------
// Each message's members, named once for both ways
//-----------------------------------------------------------------------------

template <class M, class F>
void members(M& m, F&& f) {
    using T = std::remove_const_t<M>;
    // Encoding passes a const message and decoding a mutable one, so the comparison uses T, with
    // the const removed. The branches must be if constexpr: each names members that the other
    // types lack, and only the matching one is compiled.
    if constexpr (std::is_same_v<T, Input>) {
        f("in", m.in);
    } else if constexpr (std::is_same_v<T, Control>) {
        f("id", m.id), f("action", m.action), f("frames", m.frames), f("factor", m.factor);
        f("branch", m.branch), f("build", m.build), f("gen", m.gen);
    } else if constexpr (std::is_same_v<T, Breakpoints>) {
        f("list", m.list);
    } else if constexpr (std::is_same_v<T, GoLive>) {
        f("id", m.id), f("gen", m.gen), f("paused", m.paused), f("speed", m.speed);
        f("breakpoints", m.breakpoints), f("inbox", m.inbox), f("playback", m.playback);
        f("until", m.until), f("write_after", m.write_after), f("branch", m.branch);
        f("build", m.build);
    } else if constexpr (std::is_same_v<T, Spawn>) {
        f("id", m.id), f("role", m.role), f("target", m.target), f("calls", m.calls);
        f("inputs", m.inputs), f("build", m.build), f("gen", m.gen), f("digests", m.digests);
    } else if constexpr (std::is_same_v<T, Hello>) {
        f("role", m.role), f("id", m.id), f("gen", m.gen), f("frame", m.frame), f("pid", m.pid);
    } else if constexpr (std::is_same_v<T, StartFailed>) {
        f("error", m.error), f("fault", m.fault);
    } else if constexpr (std::is_same_v<T, FrameReport>) {
        f("frame", m.frame), f("offset", m.offset), f("tick", m.tick), f("consumed", m.consumed);
        f("inputs", m.inputs), f("timeline", m.timeline), f("problem", m.problem);
        // The key is "break" while the member is break_given, as break is a C++ keyword. Both
        // directions take the key from here, so they cannot drift apart.
        f("status", m.status), f("break", m.break_given), f("fault", m.fault), f("log", m.log);
    } else if constexpr (std::is_same_v<T, StateReport>) {
        f("frame", m.frame), f("clock_frame", m.clock_frame), f("offset", m.offset);
        f("tick", m.tick), f("state", m.state), f("calls", m.calls);
        f("trace_bytes", m.trace_bytes), f("control", m.control);
    } else if constexpr (std::is_same_v<T, ControlDone>) {
        f("id", m.id), f("status", m.status), f("error", m.error), f("control", m.control);
        f("frame", m.frame);
    } else if constexpr (std::is_same_v<T, Ready>) {
        f("id", m.id), f("frame", m.frame), f("checkpoints", m.checkpoints), f("first", m.first);
        f("calls", m.calls), f("digests", m.digests);
    } else if constexpr (std::is_same_v<T, Past>) {
        f("id", m.id), f("frame", m.frame), f("state", m.state), f("calls", m.calls);
    } else if constexpr (std::is_same_v<T, PastFailed> || std::is_same_v<T, SpawnFailed>) {
        f("id", m.id), f("error", m.error);
    } else if constexpr (std::is_same_v<T, FrameDigests>) {
        f("from", m.from), f("list", m.list);
    } else if constexpr (std::is_same_v<T, DigestList>) {
        f("id", m.id), f("list", m.list);
    } else if constexpr (std::is_same_v<T, Retired> || std::is_same_v<T, Finished>) {
        f("trace_ok", m.trace_ok);
    } else {
        // Catches a new message type that has data members but no branch above; the static name
        // does not count as one. A member added to a type already listed is not caught: until it
        // is named in its branch, it is not sent and the receiver sees its default.
        static_assert(std::is_empty_v<T>, "a message with members lists them here");
    }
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
            // put is chosen by the member's static type. Retired with trace_ok true becomes
            // {"t":"retired","trace_ok":true}. No member may use the key "t", or it would
            // overwrite the type.
            members(m, [&j](const char* key, const auto& v) { j[key] = put(v); });
            return j;
        },
        message);
}

// The alternative whose name the object carries, read field by field.
template <class Variant, std::size_t... I>
bool decode_any(const json& j, Variant& out, std::string& error, std::index_sequence<I...>) {
    // The order matters: on a const json, [] may be used only for a key that exists, so contains
    // has to come first.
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
                // The fold runs this lambda for every alternative in turn; those whose name
                // differs, and those after the match, return at once.
                if (found || type != T::name) return;
                found = true;
                T m;
                // A member absent or null keeps its default.
                members(m, [&j](const char* key, auto& v) {
                    // Skipping null is what brings an empty optional back as empty; take would
                    // otherwise try to read a value from it.
                    if (const auto it = j.find(key); it != j.end() && !it->is_null()) take(*it, v);
                });
                // Reached only once every member has been read, so a message that fails halfway
                // leaves the caller's variant as it was.
                out = std::move(m);
            }(),
            ...);
    } catch (const json::exception& e) {
        // Covers both a value of the wrong type and a key or index missing inside a nested value,
        // as both derive from json::exception.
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
    // The sequence holds one index for each alternative, so a type added to the variant is tried
    // without a change here. Only this direction's names are known: "retired" is an unknown
    // message to a worker.
    return decode_any(j, out, error, std::make_index_sequence<std::variant_size_v<ToWorker>>());
}
bool decode(const json& j, FromWorker& out, std::string& error) {
    return decode_any(j, out, error, std::make_index_sequence<std::variant_size_v<FromWorker>>());
}

std::string_view name_of(const ToWorker& message) {
    // The view refers to a static string of the message's type, so it stays valid after the
    // message is gone.
    return std::visit([](const auto& m) { return m.name; }, message);
}
std::string_view name_of(const FromWorker& message) {
    return std::visit([](const auto& m) { return m.name; }, message);
}

std::string_view role_name(Role role) {
    // In the order of Role's enumerators, which index it.
    static constexpr std::array<std::string_view, 5> names = {"runner", "checkpoint", "reader",
                                                              "digests", "reload"};
    // A negative role wraps to a huge index, so the single upper bound below covers it too.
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
    // The reason for a failure is dropped here and the caller learns only Invalid, with its
    // message unchanged. The frame loop then goes on to the next message.
    return decode(j, message, error) ? Got::Message : Got::Invalid;
}

} // namespace serve::proto
