// writer.cpp: scenario statements from settings and events.
#include "scenario/writer.h"

#include "scenario/keys.h"

#include <charconv>
#include <stdexcept>

namespace sim {

namespace {

//-----------------------------------------------------------------------------
// Numbers that read back as the same value
//-----------------------------------------------------------------------------

void append_double(std::string& out, double v) {
    char buf[32];
    // With no precision given, to_chars writes the shortest digits that read back as the same
    // double. That text fits well inside 32 bytes, so the error code is not looked at.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The parser reads a double and narrows it to float: the float's shortest text when
// that survives the two roundings, else the exact value of the float as a double.
void append_exact_float(std::string& out, float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    // Repeats what a reader does: text to double here, then double to float in the comparison
    // below. For 0.1f the text is "0.1", which reads as the double 0.1 and narrows to 0.1f again,
    // so the short form is kept.
    double read = 0;
    std::from_chars(buf, r.ptr, read);
    if (static_cast<float>(read) == v) {
        out.append(buf, r.ptr);
        return;
    }
    // Widening a float to double is exact, so this longer text gives back that very double and
    // narrowing it rounds nothing.
    append_double(out, static_cast<double>(v));
}

// Used for values that are whole numbers held in a double. The cast makes 2500.0 come out as
// "2500", where to_string on the double itself would add decimals; a fraction would be cut off
// toward zero.
void append_integer(std::string& out, double v) {
    out += std::to_string(static_cast<std::int64_t>(v));
}

// A message that differs from the plain press or release in even one of these fields must not be
// written as "down" or "up", because those statements name nothing but the key.
bool same_message(const KeyMessage& a, const KeyMessage& b) {
    return a.key == b.key && a.repeats == b.repeats && a.scan_code == b.scan_code &&
           a.is_extended == b.is_extended && a.with_alt == b.with_alt &&
           a.was_down_before == b.was_down_before && a.is_up_now == b.is_up_now;
}

// Tries the short named forms first and falls back to the raw form, which spells out the code and
// three flags. Codes outside 1..MaxKeyCode skip the named forms, so key_name is not asked about
// them.
std::string key_statement(const KeyMessage& m) {
    if (m.key >= 1 && m.key <= MaxKeyCode) {
        if (same_message(m, key_down(m.key))) return "down " + key_name(m.key);
        if (same_message(m, key_up(m.key))) return "up " + key_name(m.key);
    }
    // A raw message: repeat count 1 and the key's own scan code are all it can carry.
    if (m.repeats != 1 || m.scan_code != scan_code(m.key) ||
        m.is_extended != (is_extended_key(m.key) ? 1 : 0))
        throw std::invalid_argument("no scenario statement carries this key message");
    char code[16];
    // to_chars writes no terminating zero, so the string is built from the range that ends at
    // r.ptr.
    const auto r = std::to_chars(code, code + sizeof code, m.key, 16);
    std::string out = "message 0x" + std::string(code, r.ptr);
    // The order is part of the format: up, was down, alt. "0 1 0" is thus a press of a key that
    // was already down.
    for (int v : {m.is_up_now, m.was_down_before, m.with_alt}) {
        out += ' ';
        out += std::to_string(v);
    }
    return out;
}

} // namespace

//-----------------------------------------------------------------------------
// Statements
//-----------------------------------------------------------------------------

std::string settings_text(const Scenario& sc) {
    const WorldSettings& w = sc.world;
    std::string out;
    const auto line = [&](std::string text) { out += text + '\n'; };
    line("resolution " + std::to_string(w.width) + ' ' + std::to_string(w.height));
    // A positive frame_ms takes the place of fps, so just one of the two statements is written.
    line(sc.frame_ms > 0 ? "frame-ms " + std::to_string(sc.frame_ms)
                         : "fps " + std::to_string(sc.fps));
    line("start-tick " + std::to_string(sc.start_tick));
    std::string at = "player-at";
    // The heading follows the three coordinates as a fourth number on the same line.
    for (float v :
         {w.player_position.x, w.player_position.y, w.player_position.z, w.player_heading}) {
        at += ' ';
        append_exact_float(at, v);
    }
    line(at);
    line("player-model " + w.player_model);
    for (const std::string& m : sc.missing_models) line("missing-model " + m);
    for (const std::string& m : sc.never_loads) line("never-loads " + m);
    // The count without a name is the general one; the lines after it add a model name and apply
    // to that model alone.
    line("load-frames " + std::to_string(w.load_frames));
    for (const auto& [name, frames] : sc.model_load_frames)
        line("load-frames " + std::to_string(frames) + ' ' + name);
    if (w.in_vehicle) line("in-vehicle " + *w.in_vehicle);
    line("respawn-ms " + std::to_string(w.respawn_ms));
    return out;
}

// Gives the statement without its time, which scenario_text puts in front. Only the Key case can
// throw, through key_statement.
std::string event_statement(const TimedEvent& e) {
    std::string out;
    switch (e.kind) {
    case TimedEvent::Key: return key_statement(e.key);
    case TimedEvent::Kill: return "kill";
    case TimedEvent::Revive: return "revive";
    case TimedEvent::Arrest:
        out = "arrest ";
        append_integer(out, e.number);
        return out;
    case TimedEvent::Wanted:
        out = "wanted ";
        append_integer(out, e.number);
        return out;
    case TimedEvent::Turn:
        out = "turn ";
        // The angle is stored as a double and needs no float check, unlike the offsets of a move.
        append_double(out, e.number);
        return out;
    case TimedEvent::Move:
        out = "move";
        for (float v : {e.vec.x, e.vec.y, e.vec.z}) {
            out += ' ';
            append_exact_float(out, v);
        }
        return out;
    case TimedEvent::EnterVehicle: return "enter-vehicle " + e.name;
    case TimedEvent::LeaveVehicle: return "leave-vehicle";
    }
    // Reached only when kind holds a value outside the enum, as each enumerator returns above.
    return "";
}

std::string stall_statement(const FrameStall& stall) {
    return "stall " + std::to_string(stall.ms);
}

// The header is pasted in unchanged, so a header that is not empty has to end with a newline or
// the first setting would join its last line.
std::string scenario_text(const Scenario& sc, const std::string& header) {
    std::string out = header + settings_text(sc);
    const auto at = [&](std::uint32_t ms, const std::string& statement) {
        out += "at " + std::to_string(ms) + ' ' + statement + '\n';
    };
    // Events and stalls merged in time order; at the same time, events first.
    std::size_t s = 0;
    for (const TimedEvent& e : sc.events) {
        // Relies on both lists being sorted by time. The strict comparison keeps a stall behind
        // events of the same time: with stalls at 100 and 200 and one event at 200, the output
        // order is stall 100, event 200, stall 200.
        for (; s < sc.stalls.size() && sc.stalls[s].at < e.at; ++s)
            at(sc.stalls[s].at, stall_statement(sc.stalls[s]));
        at(e.at, event_statement(e));
    }
    for (; s < sc.stalls.size(); ++s) at(sc.stalls[s].at, stall_statement(sc.stalls[s]));
    // The end is written even when the scenario leaves it open: with the last event at 1500 and no
    // stalls, the line is "end 2500".
    out += "end " + std::to_string(sc.end()) + '\n';
    return out;
}

} // namespace sim
