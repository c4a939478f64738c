// report.cpp: the human report.
#include "report/report.h"

#include "report/format.h"
#include "world/natives.h"

#include <algorithm>
#include <vector>

namespace sim {

// Tallies native calls by hash while a run goes on, and afterwards prints the run as plain text.
// write_report writes a headline, then passes the stream to one function per section: messages,
// log, entities, player and native calls. The sections only read the World, so it should already
// be in its final state. The tally holds pointers to the native specs it was given, so those must
// outlive the report.
void NativeCounter::native_call(std::uint64_t, std::uint32_t, const NativeSpec& native,
                                const std::uint64_t*, int, const NativeResult&) {
    // The first call of a native creates its entry with a count of 0, so no separate insert is
    // needed.
    Count& c = counts_[native.hash];
    // natives() reads the hash and role through this pointer after the run.
    c.native = &native;
    ++c.calls;
}

namespace {

//-----------------------------------------------------------------------------
// Pieces
//-----------------------------------------------------------------------------

// "+1234 ms" from the start of the run (the tick wraps; the difference does not care).
std::string at(const RunInfo& run, std::uint32_t tick) {
    std::string s = "+";
    // Unsigned subtraction modulo 2^32: start_tick 4294967290 and tick 10 give "+16 ms", which is
    // then padded on the left to ten columns.
    append_uint(s, static_cast<std::uint32_t>(tick - run.start_tick));
    s += " ms";
    while (s.size() < 10) s.insert(s.begin(), ' ');
    return s;
}

std::string point(const Vec3& v) {
    return format_position(v);
}

std::string number(float v) {
    return format_decimal(v);
}

// The JSON writer turns quotes and line breaks into escapes, so a message stays on one report
// line.
std::string quoted(const std::string& text) {
    std::string s;
    append_json_string(s, text);
    return s;
}

std::string weapon_list(const World& world, const Character& c) {
    if (c.weapons.empty()) return "none";
    std::string s;
    for (const auto& [hash, ammo] : c.weapons) {
        if (!s.empty()) s += ", ";
        s += world.weapon_name(hash) + " " + std::to_string(ammo);
    }
    return s;
}

// A handle can outlast its vehicle, so a failed lookup is an expected case: the number is shown
// with "(gone)" in place of a model name.
std::string vehicle_text(const World& world, int handle) {
    const auto it = world.vehicles.find(handle);
    if (it == world.vehicles.end()) return std::to_string(handle) + " (gone)";
    return std::to_string(handle) + " " + world.model_name(it->second.model);
}

//-----------------------------------------------------------------------------
// Sections
//-----------------------------------------------------------------------------

void messages(std::ostream& out, const World& world, const RunInfo& run) {
    out << "\nMessages shown\n";
    bool any = false;
    for (const TextRun& t : world.text_runs) {
        // The centred flag is what marks a status message here. Other text is skipped before any
        // is set, so a run that drew only such text still reports "none".
        if (!t.centred) continue;
        any = true;
        // The first figure counts from the start of the run; the two after it are raw tick values.
        out << at(run, t.first_tick) << "  ticks " << t.first_tick << " to " << t.last_tick << "  "
            << quoted(t.text) << '\n';
    }
    if (!any) out << "  none\n";
}

void happenings(std::ostream& out, const World& world, const RunInfo& run) {
    out << "\nWhat happened\n";
    for (const LogEntry& e : world.log) out << at(run, e.tick) << "  " << e.what << '\n';
    if (world.log.empty()) out << "  nothing\n";
}

void entities(std::ostream& out, const World& world) {
    out << "\nIn the world at the end\n";
    // Shared by the four loops below: one character, vehicle, fire or blip is enough to suppress
    // the closing line.
    bool any = false;
    for (const auto& [handle, c] : world.characters) {
        // The player's own character is described by player() instead.
        if (handle == world.player.character) continue;
        any = true;
        out << "  character " << handle << ' ' << world.model_name(c.model) << " at "
            << point(c.position) << ", heading " << number(c.heading);
        if (c.group != 0) out << ", group " << c.group;
        if (c.never_leaves_group) out << " for good";
        // Tests that a value is present, not that it is nonzero, so an ability of 0 is still
        // printed. For the group above, 0 itself means none.
        if (c.combat_ability) out << ", combat ability " << *c.combat_ability;
        out << ", weapons: " << weapon_list(world, c) << '\n';
    }
    for (const auto& [handle, v] : world.vehicles) {
        any = true;
        out << "  vehicle " << handle << ' ' << world.model_name(v.model) << " at "
            << point(v.position) << ", heading " << number(v.heading);
        // Sound and blast are mentioned only for a vehicle that exploded; their flags say nothing
        // otherwise.
        if (v.exploded)
            out << ", exploded" << (v.explosion_audible ? " with a sound" : " silently")
                << (v.explosion_invisible ? " and no visible blast" : "");
        if (v.overlaps_player) out << ", covers the player";
        if (v.released) out << ", released";
        if (v.primary_colour)
            out << ", colours " << v.primary_colour->r << '/' << v.primary_colour->g << '/'
                << v.primary_colour->b;
        if (v.secondary_colour)
            out << " and " << v.secondary_colour->r << '/' << v.secondary_colour->g << '/'
                << v.secondary_colour->b;
        out << '\n';
    }
    for (const Fire& f : world.fires) {
        any = true;
        out << "  fire " << f.handle << " at " << point(f.position) << ", " << f.children
            << " children" << (f.gas ? ", gas" : "") << '\n';
    }
    for (const Blip& b : world.blips) {
        any = true;
        out << "  blip " << b.handle << " at " << point(b.position)
            << (b.route ? ", GPS route on" : ", no GPS route");
        if (b.colour) out << ", colour " << *b.colour;
        out << '\n';
    }
    if (!any) out << "  nothing but the player\n";
}

void player(std::ostream& out, const World& world) {
    const Player& p = world.player;
    out << "\nPlayer\n";
    // The player's handle may name no character in the world. The lines that need one are then
    // replaced by the handle, and the rest of the section is still printed.
    const auto it = world.characters.find(p.character);
    if (it == world.characters.end()) {
        out << "  no character (handle " << p.character << ")\n";
    } else {
        const Character& c = it->second;
        out << "  model         " << world.model_name(c.model) << " (character " << c.handle
            << ")\n";
        out << "  position      " << point(c.position) << ", heading " << number(c.heading) << '\n';
        out << "  weapons       " << weapon_list(world, c) << '\n';
    }
    out << "  wanted level  " << p.wanted_level << '\n';
    out << "  state         " << (p.dead ? "dead" : "alive") << (p.arrested ? ", arrested" : "")
        << '\n';
    // Handle 0 means on foot; vehicle_text copes with a handle whose vehicle no longer exists.
    out << "  vehicle       " << (p.vehicle ? vehicle_text(world, p.vehicle) : "on foot") << '\n';
    out << "  group         " << p.group;
    // With no members the loop below does not run, so the line gets either this text or the list,
    // as in "group 3: 12 model, 15 model".
    if (world.group_members.empty()) out << ", no members";
    for (std::size_t k = 0; k < world.group_members.size(); ++k) {
        const int member = world.group_members[k];
        out << (k == 0 ? ": " : ", ") << member;
        // A member that is no longer among the characters is listed by its number alone.
        if (const auto m = world.characters.find(member); m != world.characters.end())
            out << ' ' << world.model_name(m->second.model);
    }
    out << '\n';
}

// A count right-aligned in ten columns, for the call tables.
std::string count_column(std::uint64_t calls) {
    std::string n = std::to_string(calls);
    while (n.size() < 10) n.insert(n.begin(), ' ');
    return n;
}

void natives(std::ostream& out, const World& world, const NativeCounter* counts) {
    out << "\nNative calls: " << world.native_calls << " (" << world.calls_on_missing_entities
        << " on handles that name nothing, " << world.calls_ignored << " that the game ignored)\n";
    if (counts) {
        // The map is ordered by hash, so the counts are copied out to be sorted by calls.
        std::vector<NativeCounter::Count> rows;
        for (const auto& [hash, c] : counts->counts()) rows.push_back(c);
        // A stable sort leaves natives with equal counts in hash order, so equal tallies print the
        // same table every time.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.calls > b.calls; });
        // Each entry in the map was filled by native_call, so c.native is set.
        for (const auto& c : rows)
            out << count_column(c.calls) << "  " << hex64(c.native->hash) << "  " << c.native->role
                << '\n';
    }
    // With nothing stubbed the whole section is left out, whereas empty messages and an empty log
    // get a line saying so.
    if (world.stubbed_calls.empty()) return;
    out << "\nStubbed: " << world.stubbed_calls.size()
        << " natives unknown to the simulated game, answered 0\n";
    for (const auto& [hash, calls] : world.stubbed_calls)
        out << count_column(calls) << "  " << hex64(hash) << '\n';
}

} // namespace

void write_report(std::ostream& out, const std::string& scenario_file, const World& world,
                  const RunInfo& run, const NativeCounter* counts) {
    // The run length is cut to 32 bits for the same reason as in at(): it stays right when the
    // tick wraps during the run.
    out << "Cinderlock run of " << scenario_file << ": " << run.frames << " frames, ticks "
        << run.start_tick << " to " << run.end_tick << " ("
        << static_cast<std::uint32_t>(run.end_tick - run.start_tick) << " ms)\n";
    messages(out, world, run);
    happenings(out, world, run);
    entities(out, world);
    player(out, world);
    natives(out, world, counts);
}

} // namespace sim
