// scenario_parser_fuzz.cpp: any text given to the scenario parser either reads as
// a scenario or is refused with a ScenarioError naming the line; nothing else may
// escape. A scenario read writes back as text that reads to the same text again,
// and its exact statements (the viewer's saved sessions) read back to the very
// same settings and events, bit for bit.
#include "scenario/scenario.h"
#include "scenario/writer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool same_bits(const void* a, const void* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

bool same_event(const sim::TimedEvent& a, const sim::TimedEvent& b) {
    const sim::KeyMessage &x = a.key, &y = b.key;
    return a.at == b.at && a.kind == b.kind && x.key == y.key && x.repeats == y.repeats &&
           x.scan_code == y.scan_code && x.is_extended == y.is_extended &&
           x.with_alt == y.with_alt && x.was_down_before == y.was_down_before &&
           x.is_up_now == y.is_up_now && same_bits(&a.number, &b.number, sizeof a.number) &&
           same_bits(&a.vec.x, &b.vec.x, sizeof(float)) &&
           same_bits(&a.vec.y, &b.vec.y, sizeof(float)) &&
           same_bits(&a.vec.z, &b.vec.z, sizeof(float)) && a.name == b.name;
}

// The scenario written statement by statement, as the viewer saves a session.
void check_exact_statements(const sim::Scenario& sc) {
    std::string text = sim::settings_text(sc);
    for (const sim::TimedEvent& e : sc.events)
        text += "at " + std::to_string(e.at) + ' ' + sim::event_statement(e) + '\n';
    for (const sim::FrameStall& s : sc.stalls)
        text += "at " + std::to_string(s.at) + ' ' + sim::stall_statement(s) + '\n';
    text += "end " + std::to_string(sc.end()) + '\n';
    sim::Scenario back;
    try {
        back = sim::parse_scenario(text, "exact");
    } catch (const sim::ScenarioError&) {
        __builtin_trap();
    }
    if (back.events.size() != sc.events.size() || back.stalls.size() != sc.stalls.size() ||
        back.end() != sc.end() || back.start_tick != sc.start_tick || back.fps != sc.fps ||
        back.frame_ms != sc.frame_ms || back.world.width != sc.world.width ||
        back.world.height != sc.world.height || back.world.load_frames != sc.world.load_frames ||
        back.world.respawn_ms != sc.world.respawn_ms ||
        back.world.player_model != sc.world.player_model ||
        back.world.in_vehicle != sc.world.in_vehicle || back.missing_models != sc.missing_models ||
        back.never_loads != sc.never_loads || back.model_load_frames != sc.model_load_frames ||
        !same_bits(&back.world.player_position, &sc.world.player_position,
                   sizeof sc.world.player_position) ||
        !same_bits(&back.world.player_heading, &sc.world.player_heading, sizeof(float)))
        __builtin_trap();
    for (std::size_t i = 0; i < sc.events.size(); ++i)
        if (!same_event(back.events[i], sc.events[i])) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim::Scenario sc;
    try {
        sc = sim::parse_scenario(text, "fuzz");
    } catch (const sim::ScenarioError& e) {
        if (std::string(e.what()).rfind("fuzz:", 0) != 0) __builtin_trap(); // FILE:LINE first
        return 0;
    }
    for (std::size_t i = 1; i < sc.events.size(); ++i)
        if (sc.events[i].at < sc.events[i - 1].at) __builtin_trap();
    if (!sc.events.empty() && sc.events.back().at > sc.end()) __builtin_trap();

    check_exact_statements(sc);

    const std::string written = sim::scenario_text(sc);
    try {
        if (sim::scenario_text(sim::parse_scenario(written, "written")) != written)
            __builtin_trap();
    } catch (const sim::ScenarioError&) {
        __builtin_trap(); // what was read must write back readable
    }
    return 0;
}
