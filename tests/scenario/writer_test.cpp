// Scenarios written back as text: every setting and event reads back to the very
// same values (floats bit for bit), in the same order, at the same times.
#include "scenario/keys.h"
#include "scenario/scenario.h"
#include "scenario/writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using sim::TimedEvent;

TimedEvent key_event(const sim::KeyMessage& m) {
    TimedEvent e;
    e.kind = TimedEvent::Key;
    e.key = m;
    return e;
}

// The position, name and key keep their defaults; callers fill in what their kind needs.
TimedEvent event(TimedEvent::Kind kind, double number = 0) {
    TimedEvent e;
    e.kind = kind;
    e.number = number;
    return e;
}

TimedEvent move(float x, float y, float z) {
    TimedEvent e = event(TimedEvent::Move);
    e.vec = {x, y, z};
    return e;
}

// The scan code and extended flag are derived from the code, since a statement cannot carry a
// differing scan code. The other flags are taken as given, even values that are neither 0 nor 1.
sim::KeyMessage raw(std::uint32_t code, int is_up, int was_down, int with_alt) {
    sim::KeyMessage m = sim::key_down(code);
    m.key = code;
    m.scan_code = sim::scan_code(code);
    m.is_extended = sim::is_extended_key(code) ? 1 : 0;
    m.is_up_now = is_up;
    m.was_down_before = was_down;
    m.with_alt = with_alt;
    return m;
}

// Numbers are compared by their bits because == would let -0.0 pass for 0.0. The time is not
// compared here; the caller checks it.
void expect_same(const TimedEvent& a, const TimedEvent& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.key.key, b.key.key);
    EXPECT_EQ(a.key.repeats, b.key.repeats);
    EXPECT_EQ(a.key.scan_code, b.key.scan_code);
    EXPECT_EQ(a.key.is_extended, b.key.is_extended);
    EXPECT_EQ(a.key.with_alt, b.key.with_alt);
    EXPECT_EQ(a.key.was_down_before, b.key.was_down_before);
    EXPECT_EQ(a.key.is_up_now, b.key.is_up_now);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.number), std::bit_cast<std::uint64_t>(b.number));
    for (int k = 0; k < 3; ++k) {
        const float va = k == 0 ? a.vec.x : k == 1 ? a.vec.y : a.vec.z;
        const float vb = k == 0 ? b.vec.x : k == 1 ? b.vec.y : b.vec.z;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(va), std::bit_cast<std::uint32_t>(vb)) << k;
    }
    EXPECT_EQ(a.name, b.name);
}

TEST(ScenarioWriter, EveryEventReadsBackTheSameInTheSameOrder) {
    TimedEvent enter = event(TimedEvent::EnterVehicle);
    enter.name = "FIRETRUK";
    // The moves probe the limits of float: the largest value, the smallest normal one, and 1e-45f,
    // which rounds to the smallest subnormal. 16777217.0f has already become 16777216 before it is
    // written. The turns need the full precision of a double.
    const std::vector<TimedEvent> events = {
        key_event(sim::key_down(0x61)),
        key_event(sim::key_up(0x61)),
        key_event(sim::key_down(0x62, true)),  // a repeat
        key_event(sim::key_down(0x41)),        // a key without a name
        key_event(raw(0x61, 128, 0, 0)),       // a release with an odd is-up-now
        key_event(raw(0x100, 1, 1, 0)),        // a code the plug-in must ignore
        key_event(raw(0xFFFFFFFF, -1, 7, -3)), // every value passed on
        event(TimedEvent::Kill),
        event(TimedEvent::Revive),
        event(TimedEvent::Arrest, 5000),
        event(TimedEvent::Wanted, 5),
        event(TimedEvent::Turn, 45),
        event(TimedEvent::Turn, -33.3), // a double from the page
        event(TimedEvent::Turn, 1e-7),
        move(-0.0f, 7.3f, 0),
        move(0.1f, -1234.5677f, 3.4028235e38f),
        move(1.17549435e-38f, 1e-45f, 16777217.0f),
        enter,
        event(TimedEvent::LeaveVehicle),
    };
    // Several at one time and at irregular times: the order written is kept.
    std::string text;
    std::vector<std::uint32_t> times;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // The integer division comes first, so events share a time in threes: indexes 0 to 2 get
        // 0, 3 to 5 get 17, and the last, 18, gets 102.
        times.push_back(static_cast<std::uint32_t>(i / 3 * 17));
        text += "at " + std::to_string(times.back()) + ' ' + sim::event_statement(events[i]) + '\n';
    }
    const sim::Scenario sc = sim::parse_scenario(text, "written");
    // This must stop the test on a mismatch, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(sc.events.size(), events.size()) << text;
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(sim::event_statement(events[i]));
        EXPECT_EQ(sc.events[i].at, times[i]);
        expect_same(sc.events[i], events[i]);
    }
}

TEST(ScenarioWriter, SettingsReadBackTheSame) {
    sim::Scenario sc;
    sc.world.width = 1920;
    sc.world.height = 1080;
    sc.frame_ms = 20;
    // This tick is above the signed 32-bit maximum, so it survives only if written and read as
    // unsigned.
    sc.start_tick = 4294960000u;
    sc.world.player_position = {100.1f, -200.7f, 30.25f};
    sc.world.player_heading = 359.9f;
    sc.world.player_model = "s_m_y_fireman_01";
    sc.missing_models = {"asea"};
    sc.never_loads = {"POLMAV"};
    // Zero is a real setting here and must not be skipped as if unset. The general count and the
    // one for a single model are separate, so 0 and 5 must both come back.
    sc.world.load_frames = 0;
    sc.model_load_frames = {{"FIRETRUK", 5}};
    sc.world.in_vehicle = "FIRETRUK";
    sc.world.respawn_ms = 1234;

    const sim::Scenario back = sim::parse_scenario(sim::settings_text(sc), "written");
    EXPECT_EQ(back.world.width, 1920);
    EXPECT_EQ(back.world.height, 1080);
    EXPECT_EQ(back.frame_ms, 20);
    EXPECT_EQ(back.start_tick, 4294960000u);
    // 100.1 and -200.7 have no exact float form, so a text with too few digits would change their
    // bits. 30.25 is exact, and a plain comparison is enough for it below.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.world.player_position.x),
              std::bit_cast<std::uint32_t>(100.1f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.world.player_position.y),
              std::bit_cast<std::uint32_t>(-200.7f));
    EXPECT_EQ(back.world.player_position.z, 30.25f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.world.player_heading),
              std::bit_cast<std::uint32_t>(359.9f));
    EXPECT_EQ(back.world.player_model, "s_m_y_fireman_01");
    EXPECT_EQ(back.missing_models, sc.missing_models);
    EXPECT_EQ(back.never_loads, sc.never_loads);
    EXPECT_EQ(back.world.load_frames, 0);
    EXPECT_EQ(back.model_load_frames, sc.model_load_frames);
    EXPECT_EQ(back.world.in_vehicle, sc.world.in_vehicle);
    EXPECT_EQ(back.world.respawn_ms, 1234u);

    // The defaults are written too, so a file does not depend on them.
    const sim::Scenario plain = sim::parse_scenario(sim::settings_text(sim::Scenario{}), "plain");
    // The frame rate is stated as a number, so a changed default fails here, while the start tick
    // is compared with a fresh Scenario and follows its default.
    EXPECT_EQ(plain.fps, 60);
    EXPECT_EQ(plain.start_tick, sim::Scenario{}.start_tick);
}

TEST(ScenarioWriter, RefusesAKeyMessageNoStatementCarries) {
    // Each message differs from a plain key press in one field that the text form has no place
    // for. The writer must throw, since dropping the field would read back as a different message.
    sim::KeyMessage repeats = sim::key_down(0x61);
    repeats.repeats = 3;
    sim::KeyMessage scan = sim::key_down(0x61);
    scan.scan_code = 0x11;
    for (const sim::KeyMessage& m : {repeats, scan})
        EXPECT_THROW(sim::event_statement(key_event(m)), std::invalid_argument);
}

} // namespace
