// summary.cpp: the summary document.
#include "report/summary.h"

#include "report/world_json.h"

namespace sim {

namespace {

using nlohmann::json;

json texts(const World& world) {
    // Made an array up front, so a world without texts gives [] where a default json value would
    // be null.
    json out = json::array();
    for (const TextRun& t : world.text_runs)
        out.push_back({{"text", t.text}, {"first_tick", t.first_tick}, {"last_tick", t.last_tick}});
    return out;
}

json sounds(const World& world) {
    json out = json::array();
    for (const Sound& s : world.sounds)
        out.push_back({{"tick", s.tick}, {"name", s.name}, {"set", s.set}});
    return out;
}

} // namespace

nlohmann::json summary_json(const World& world, const RunInfo& run) {
    // Gives the object with the entity lists; the keys below are added to it.
    json doc = world_json(world);
    doc["format"] = summary_format;
    doc["frames"] = run.frames;
    doc["start_tick"] = run.start_tick;
    doc["end_tick"] = run.end_tick;
    // A full copy of the list. world_json must have filled "characters" first: reading an absent
    // key here would insert null.
    doc["peds"] = doc["characters"];
    doc["texts"] = texts(world);
    doc["sounds"] = sounds(world);
    doc["natives"] = {{"calls", world.native_calls},
                      {"calls_on_missing_entities", world.calls_on_missing_entities},
                      {"calls_ignored", world.calls_ignored}};
    doc["stubbed"] = stubbed_json(world);
    return doc;
}

void write_json(std::ostream& out, const nlohmann::json& doc) {
    // The replace handler matters: the default one throws on text that is not UTF-8, and the
    // document would be lost.
    out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

} // namespace sim
