// scenario_parser_fuzz.cpp: any text given to the scenario parser either reads as
// a scenario or is refused with a ScenarioError naming the line; nothing else may
// escape. A scenario read writes back as text that reads to the same text again.
#include "scenario/scenario.h"
#include "soak/scenario_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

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

    const std::string written = sim::soak::scenario_text(sc);
    try {
        if (sim::soak::scenario_text(sim::parse_scenario(written, "written")) != written)
            __builtin_trap();
    } catch (const sim::ScenarioError&) {
        __builtin_trap(); // what was read must write back readable
    }
    return 0;
}
