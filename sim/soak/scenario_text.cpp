// scenario_text.cpp: writing a scenario file.
#include "soak/scenario_text.h"

#include "scenario/keys.h"

#include <cstdio>
#include <sstream>

namespace sim::soak {

namespace {

// The fields the plug-in sees of a message (repeats and scan codes it ignores).
bool same_message(const KeyMessage& a, const KeyMessage& b) {
    return a.key == b.key && a.is_up_now == b.is_up_now && a.was_down_before == b.was_down_before &&
           a.with_alt == b.with_alt;
}

// One digit after the point is kept and the rest rounded away, so 12.34 is written as "12.3" and a
// scenario read back holds the rounded value.
std::string decimal(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Uses the short "down" or "up" form only when the message equals what key_down or key_up builds
// for that key, so the short form drops nothing same_message compares. The range test comes first,
// so those helpers see only codes from 1 to MaxKeyCode.
std::string key_statement(const KeyMessage& m) {
    if (m.key >= 1 && m.key <= MaxKeyCode) {
        if (same_message(m, key_down(m.key))) return "down " + key_name(m.key);
        if (same_message(m, key_up(m.key))) return "up " + key_name(m.key);
    }
    char buf[96];
    // The order is key, is up now, was down before, with alt: key 0x41 with only was_down_before
    // set gives "message 0x41 0 1 0".
    std::snprintf(buf, sizeof buf, "message 0x%X %d %d %d", static_cast<unsigned>(m.key),
                  m.is_up_now, m.was_down_before, m.with_alt);
    return buf;
}

std::string event_statement(const TimedEvent& e) {
    switch (e.kind) {
    case TimedEvent::Key: return key_statement(e.key);
    case TimedEvent::Kill: return "kill";
    case TimedEvent::Revive: return "revive";
    // The number is converted to an integer so that no decimal point is written; a fraction is
    // cut, not rounded.
    case TimedEvent::Arrest: return "arrest " + std::to_string(static_cast<long long>(e.number));
    case TimedEvent::Wanted: return "wanted " + std::to_string(static_cast<long long>(e.number));
    case TimedEvent::Turn: return "turn " + decimal(e.number);
    case TimedEvent::Move:
        return "move " + decimal(e.vec.x) + " " + decimal(e.vec.y) + " " + decimal(e.vec.z);
    case TimedEvent::EnterVehicle: return "enter-vehicle " + e.name;
    case TimedEvent::LeaveVehicle: return "leave-vehicle";
    }
    return "";
}

} // namespace

// Settings equal to those of a default WorldSettings are left out, while start-tick and end are
// written for every scenario. The header is copied as it stands, so it must bring its own comment
// signs and final newline.
std::string scenario_text(const Scenario& sc, const std::string& header) {
    std::ostringstream out;
    out << header;
    const WorldSettings& w = sc.world;
    const WorldSettings defaults;
    if (w.width != defaults.width || w.height != defaults.height)
        out << "resolution " << w.width << ' ' << w.height << '\n';
    // A positive frame_ms wins and fps is then not written; a rate of 60 is left out.
    if (sc.frame_ms > 0)
        out << "frame-ms " << sc.frame_ms << '\n';
    else if (sc.fps != 60)
        out << "fps " << sc.fps << '\n';
    out << "start-tick " << sc.start_tick << '\n';
    if (w.player_position != defaults.player_position ||
        w.player_heading != defaults.player_heading)
        out << "player-at " << decimal(w.player_position.x) << ' ' << decimal(w.player_position.y)
            << ' ' << decimal(w.player_position.z) << ' ' << decimal(w.player_heading) << '\n';
    if (w.player_model != defaults.player_model) out << "player-model " << w.player_model << '\n';
    for (const std::string& m : sc.missing_models) out << "missing-model " << m << '\n';
    for (const std::string& m : sc.never_loads) out << "never-loads " << m << '\n';
    if (w.load_frames != defaults.load_frames) out << "load-frames " << w.load_frames << '\n';
    for (const auto& [name, frames] : sc.model_load_frames)
        out << "load-frames " << frames << ' ' << name << '\n';
    if (w.in_vehicle) out << "in-vehicle " << *w.in_vehicle << '\n';
    if (w.respawn_ms != defaults.respawn_ms) out << "respawn-ms " << w.respawn_ms << '\n';

    // Events and stalls merged in time order; at the same time, events first.
    std::size_t s = 0;
    for (const TimedEvent& e : sc.events) {
        // The strict comparison lets an event go before a stall of the same tick. With events at
        // 100 and 200 and stalls at 100 and 150, the order is event 100, stall 100, stall 150,
        // event 200. Both lists must already be sorted by time.
        for (; s < sc.stalls.size() && sc.stalls[s].at < e.at; ++s)
            out << "at " << sc.stalls[s].at << " stall " << sc.stalls[s].ms << '\n';
        out << "at " << e.at << ' ' << event_statement(e) << '\n';
    }
    // Stalls at or after the last event remain here, or all of them when there are no events.
    for (; s < sc.stalls.size(); ++s)
        out << "at " << sc.stalls[s].at << " stall " << sc.stalls[s].ms << '\n';
    out << "end " << sc.end() << '\n';
    return out.str();
}

} // namespace sim::soak
