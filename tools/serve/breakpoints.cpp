// breakpoints.cpp: the list as JSON, and its check against a frame.
#include "serve/breakpoints.h"

#include "report/format.h"
#include "world/natives.h"

#include <cstdlib>

namespace serve {

namespace {

using nlohmann::json;

// Turns a JSON list of breakpoints into checked records, and tests those records against what one
// frame did. Parsing is all or nothing: parse_breakpoints hands each element to parse_one and
// refuses the whole list at the first bad one, with its index in the message. Each record keeps
// the object it came from, which is what the list and a hit give back. Since find_hit relies on
// the checks made while parsing, it does not validate a record again.
ParsedBreakpoints refuse(std::string why) {
    return {std::nullopt, std::move(why)};
}

// The caller has already found the field, so at() does not throw. The type is tested before the
// value is read, because get<bool> throws on anything but a boolean.
bool only_true(const json& obj, const char* name, std::string& error) {
    if (obj.size() != 1) {
        error = std::string("a {\"") + name + "\": true} breakpoint takes no other field";
        return false;
    }
    if (!obj.at(name).is_boolean() || !obj.at(name).get<bool>()) {
        error = std::string("\"") + name + "\" must be true";
        return false;
    }
    return true;
}

std::optional<Breakpoint> parse_one(const json& obj, std::string& error) {
    Breakpoint b;
    b.given = obj;
    if (!obj.is_object()) {
        error = "each breakpoint must be an object";
        return std::nullopt;
    }
    for (const char* flag : {"status", "created", "fault"}) {
        if (!obj.contains(flag)) continue;
        if (!only_true(obj, flag, error)) return std::nullopt;
        // The three flags differ in their first letter, which is enough to choose the kind.
        b.kind = flag[0] == 's'   ? Breakpoint::Status
                 : flag[0] == 'c' ? Breakpoint::Created
                                  : Breakpoint::Fault;
        return b;
    }
    const auto native = obj.find("native");
    if (native == obj.end()) {
        error = "a breakpoint is {\"native\": \"0x…\"} (with \"arg\" and \"equals\"), "
                "{\"status\": true}, {\"created\": true} or {\"fault\": true}";
        return std::nullopt;
    }
    const std::optional<std::uint64_t> hash =
        native->is_string() ? sim::parse_hex(native->get<std::string>()) : std::nullopt;
    if (!hash) {
        error = "\"native\" must be a hash such as \"0x4CE4C1E8AF38C1AA\"";
        return std::nullopt;
    }
    // The table entry is needed further down too: its argument count bounds "arg".
    const sim::NativeSpec* spec = sim::find_native(*hash);
    if (!spec) {
        error = "native " + native->get<std::string>() + " is not in the game's table";
        return std::nullopt;
    }
    b.kind = Breakpoint::Native;
    b.hash = *hash;
    for (const auto& [key, value] : obj.items())
        if (key != "native" && key != "arg" && key != "equals") {
            error = "unknown field \"" + key + "\" in a native breakpoint";
            return std::nullopt;
        }
    if (obj.contains("arg") != obj.contains("equals")) {
        error = "\"arg\" and \"equals\" go together";
        return std::nullopt;
    }
    if (!obj.contains("arg")) return b;
    const json& arg = obj.at("arg");
    // The integer test comes first, since get would throw on a text. For a native with 3
    // arguments, slots 0 to 2 pass and 3 is refused; one without arguments refuses every slot.
    if (!arg.is_number_integer() || arg.get<long long>() < 0 ||
        arg.get<long long>() >= static_cast<long long>(spec->args.size())) {
        error = "\"arg\" must be a slot of " + native->get<std::string>() + ": 0 to " +
                std::to_string(static_cast<long long>(spec->args.size()) - 1);
        return std::nullopt;
    }
    b.arg = static_cast<std::uint32_t>(arg.get<long long>());
    b.equals = obj.at("equals");
    // Lists and objects are refused here.
    if (!b.equals.is_primitive()) {
        error = "\"equals\" must be a number, a text, true, false or null";
        return std::nullopt;
    }
    return b;
}

// Values as the calls list shows them: numbers by value, hashes as text whatever
// the case of their digits.
bool same_value(const json& shown, const json& wanted) {
    // Compared as doubles, so a wanted 1.0 matches a shown 1.
    if (shown.is_number() && wanted.is_number()) return shown.get<double>() == wanted.get<double>();
    if (shown.is_string() && wanted.is_string()) {
        const std::string a = shown.get<std::string>(), b = wanted.get<std::string>();
        const auto ha = sim::parse_hex(a), hb = sim::parse_hex(b);
        // Ten characters is "0x" and eight digits, the form in which hashes are shown. Only the
        // shown side's length is tested, so the order of the two parameters matters. Other texts
        // must match exactly.
        if (ha && hb && a.size() == 10) return *ha == *hb;
        return a == b;
    }
    // Values of different types end here and differ: a shown 1 does not match true.
    return shown == wanted;
}

} // namespace

ParsedBreakpoints parse_breakpoints(const std::string& body) {
    // With exceptions turned off, bad input comes back as a discarded value instead of a throw.
    const json list = json::parse(body, nullptr, false);
    if (list.is_discarded()) return refuse("the body is not JSON");
    if (!list.is_array()) return refuse("breakpoints come as a JSON list ([] clears them)");
    if (list.size() > MaxBreakpoints)
        return refuse("at most " + std::to_string(MaxBreakpoints) + " breakpoints");
    std::vector<Breakpoint> out;
    std::string error;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::optional<Breakpoint> b = parse_one(list[i], error);
        if (!b) return refuse("breakpoint " + std::to_string(i) + ": " + error);
        out.push_back(std::move(*b));
    }
    // An empty array gives a list that is present but empty, which sets it apart from a refusal.
    return {std::move(out), ""};
}

std::string breakpoints_json(const std::vector<Breakpoint>& list) {
    json out = json::array();
    for (const Breakpoint& b : list) out.push_back(b.given);
    return out.dump();
}

json BreakHit::json(const std::vector<Breakpoint>& list, std::uint64_t frame) const {
    // The list must be the one find_hit searched, as index is used without a bounds check. The
    // type is spelled in full because json names this method here.
    nlohmann::json out = {{"breakpoint", list[index].given}, {"index", index}, {"frame", frame}};
    if (call) out["call"] = *call;
    if (!text.empty()) out["text"] = text;
    return out;
}

// The order of the list decides, not the order of the calls: if the first breakpoint matches entry
// 9 and the second entry 2, the answer is index 0 with call 9.
std::optional<BreakHit> find_hit(const std::vector<Breakpoint>& list, const FrameCallList& calls,
                                 const FrameFacts& facts) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Breakpoint& b = list[i];
        switch (b.kind) {
        case Breakpoint::Native:
            for (std::size_t c = 0; c < calls.entries.size(); ++c) {
                const CallEntry& e = calls.entries[c];
                // The kind is tested before the native pointer is followed, as other entries have
                // none.
                if (e.kind != CallEntry::Native || e.native->hash != b.hash) continue;
                // A call may have recorded fewer arguments than the slot asked for; testing the
                // count first keeps call_arg_json from reading past its slots.
                if (b.arg && (*b.arg >= e.count ||
                              !same_value(json::parse(call_arg_json(calls, e, *b.arg)), b.equals)))
                    continue;
                return BreakHit{i, c, ""};
            }
            break;
        case Breakpoint::Status:
            if (facts.status) return BreakHit{i, std::nullopt, *facts.status};
            break;
        case Breakpoint::Created:
            if (facts.created) return BreakHit{i, std::nullopt, *facts.created};
            break;
        case Breakpoint::Fault:
            if (facts.fault) return BreakHit{i, std::nullopt, *facts.fault};
            break;
        }
    }
    return std::nullopt;
}

} // namespace serve
