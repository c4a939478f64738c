// worker_events.cpp: input and events as JSON, exactly: numbers read back to the same bits.
#include "serve/worker_events.h"

#include <cstdio>

namespace serve {

using nlohmann::json;

// The kind goes out as an integer in "k", with one payload beside it chosen by that kind; what the
// kind does not use is dropped. A move sends its vector but not its number, so a caller that needs
// both must carry the number itself.
json event_json(const sim::TimedEvent& e) {
    json j = {{"k", static_cast<int>(e.kind)}};
    switch (e.kind) {
    case sim::TimedEvent::Key:
        j["key"] = {e.key.key,      e.key.repeats,         e.key.scan_code, e.key.is_extended,
                    e.key.with_alt, e.key.was_down_before, e.key.is_up_now};
        break;
    case sim::TimedEvent::Move: j["v"] = {e.vec.x, e.vec.y, e.vec.z}; break;
    case sim::TimedEvent::EnterVehicle: j["m"] = e.name; break;
    default: j["n"] = e.number; break;
    }
    return j;
}

// Goes by which members are present, not by the kind: an absent one leaves its default, and a list
// of the wrong length is passed over. A value of the wrong type throws a json exception, which
// decode_any turns into an error.
sim::TimedEvent event_from_json(const json& j) {
    sim::TimedEvent e;
    e.kind = static_cast<sim::TimedEvent::Kind>(j.value("k", 0));
    if (const auto key = j.find("key"); key != j.end() && key->size() == 7) {
        const json& k = *key;
        e.key.key = k[0].get<std::uint32_t>();
        e.key.repeats = k[1].get<std::uint16_t>();
        e.key.scan_code = k[2].get<std::uint8_t>();
        // get<int> takes true and false as well as numbers, so the flags read back whichever way
        // they were stored.
        e.key.is_extended = k[3].get<int>();
        e.key.with_alt = k[4].get<int>();
        e.key.was_down_before = k[5].get<int>();
        e.key.is_up_now = k[6].get<int>();
    }
    if (const auto v = j.find("v"); v != j.end() && v->size() == 3)
        e.vec = {(*v)[0].get<float>(), (*v)[1].get<float>(), (*v)[2].get<float>()};
    e.number = j.value("n", 0.0);
    e.name = j.value("m", std::string());
    return e;
}

std::string describe(const sim::TimedEvent& e) {
    char buf[96];
    switch (e.kind) {
    case sim::TimedEvent::Key: return "key";
    case sim::TimedEvent::Kill: return "kill";
    case sim::TimedEvent::Revive: return "revive";
    case sim::TimedEvent::Arrest:
        std::snprintf(buf, sizeof buf, "arrest %.0f ms", e.number);
        return buf;
    case sim::TimedEvent::Wanted:
        std::snprintf(buf, sizeof buf, "wanted level %.0f", e.number);
        return buf;
    case sim::TimedEvent::Turn:
        // %g drops trailing zeros: 90.0 reads "turn 90 degrees", 22.5 reads "turn 22.5 degrees".
        std::snprintf(buf, sizeof buf, "turn %g degrees", e.number);
        return buf;
    case sim::TimedEvent::Move:
        std::snprintf(buf, sizeof buf, "move by %.1f %.1f %.1f", static_cast<double>(e.vec.x),
                      static_cast<double>(e.vec.y), static_cast<double>(e.vec.z));
        return buf;
    case sim::TimedEvent::EnterVehicle: return "enter vehicle " + e.name;
    case sim::TimedEvent::LeaveVehicle: return "leave vehicle";
    }
    // event_from_json casts whatever integer "k" holds, so a kind that no case names ends here.
    return "?";
}

} // namespace serve
