// plan.cpp: a soak run's settings and timeline from its seed.
#include "soak/plan.h"

#include "model/plugin_model.h"
#include "scenario/keys.h"
#include "soak/random.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>

namespace sim::soak {

namespace {

// Menu keys, weighted by how often a player reaches for them: select and the
// hotkey most, then up and down, back, and the grid's left and right.
constexpr std::uint32_t MenuKeys[] = {
    0x65, 0x65, 0x65, 0x65, 0x65, 0x61, 0x61, 0x61, 0x61, 0x62, 0x62,
    0x62, 0x68, 0x68, 0x60, 0x60, 0x08, 0x64, 0x66, 0x64, 0x66,
};
// Keys the plug-in never asks about, numeric keypad neighbours among them.
constexpr std::uint32_t OtherKeys[] = {0x63, 0x67, 0x69, 0x0D, 0x1B, 0x20, 0x41, 0x5A,
                                       0x70, 0x7B, 0x10, 0x11, 0x12, 0x2E, 0xFE, 0x01};
// Key codes outside the table: the menu keys with high bits set, and the extremes.
constexpr std::uint32_t HighKeyCodes[] = {255,        256,        0x100 | 0x61, 0x100 | 0x65,
                                          0x165,      0x10060,    0x10061,      0x80000065,
                                          0xFFFFFFFF, 0xFFFFFF08, 0x1FF};
// All of these are nonzero and differ from 1. 0x100 and INT_MIN have a zero low byte, so a reader
// that looks at one byte sees something else than one that tests the whole int.
constexpr int OddIsUpNow[] = {2, 0x80, -1, INT_MIN, INT_MAX, 0x100};
// Models the plug-in asks for that a broken game install could lack.
constexpr const auto& RemovableModels = model::ActionModels;
// Models the plug-in waits for: those and the player's own.
constexpr auto LoadableModels = [] {
    // The array is one longer than the action models: the player's default model takes index 0 and
    // the copy starts at index 1.
    std::array<std::string_view, 1 + std::size(model::ActionModels)> all{model::DefaultPlayerModel};
    std::copy(model::ActionModels.begin(), model::ActionModels.end(), all.begin() + 1);
    return all;
}();
// Repeating a name is its weight: player_zero comes up in 3 picks of 7.
constexpr const char* PlayerModels[] = {"player_zero",     "player_zero", "player_zero",
                                        "player_one",      "player_two",  "s_m_y_cop_01",
                                        "a_m_y_hipster_01"};
constexpr const char* SeatVehicles[] = {"FIRETRUK", "POLMAV", "asea", "POLICE", "AMBULANCE"};

constexpr std::uint32_t KeyRepeatMs = 33;

// Draws a whole plan from one random stream. The order and number of draws are therefore part of
// what a seed means: adding, removing or moving one changes everything drawn after it, and old
// seeds then give other plans.
class Planner {
  public:
    // The product is 32 bits wide, so the run length holds for up to 71,582 minutes.
    Planner(std::uint64_t seed, std::uint32_t minutes) : rnd_(seed), end_(minutes * 60'000u) {}

    // Settings are drawn first, then the timeline, which is sorted and trimmed at the end. The
    // plan is moved out, so a Planner is good for one call.
    SoakPlan make() {
        settings();
        std::uint32_t t = static_cast<std::uint32_t>(rnd_.range(0, 400));
        // A gap counts from the start of one activity to the start of the next, not from its end.
        // A key held for 4 seconds can thus still be down while other presses, stalls and world
        // events happen.
        while (t < end_) {
            activity(t);
            t += gap();
        }
        // Activities overlap, so events were added out of time order. The sort must be stable: a
        // press of length 0 has its down and up at the same time, and only the order of insertion
        // keeps the down first.
        std::stable_sort(sc().events.begin(), sc().events.end(),
                         [](const TimedEvent& a, const TimedEvent& b) { return a.at < b.at; });
        std::stable_sort(sc().stalls.begin(), sc().stalls.end(),
                         [](const FrameStall& a, const FrameStall& b) { return a.at < b.at; });
        // Keep the timeline inside the run: a release past the end is a lost release.
        std::erase_if(sc().events, [&](const TimedEvent& e) { return e.at > end_; });
        sc().end_ms = end_;
        return std::move(plan_);
    }

  private:
    Scenario& sc() { return plan_.scenario; }
    void count(Fault f, std::uint64_t n = 1) { plan_.faults[static_cast<std::size_t>(f)] += n; }

    //-------------------------------------------------------------------------
    // Settings
    //-------------------------------------------------------------------------

    void settings() {
        Scenario& s = sc();
        s.file = "soak";
        const unsigned where = static_cast<unsigned>(rnd_.below(100));
        if (where < 35) {
            // Minutes before the wrap: the counter goes round during the run.
            s.start_tick = static_cast<std::uint32_t>(0x1'0000'0000ull - rnd_.range(1, 600'000));
            // The distance to the wrap is what was subtracted above. With 60,000 ms left, a
            // two-minute run of 120,000 ms wraps halfway and is counted, while a one-minute run is
            // not.
            if (0x1'0000'0000ull - s.start_tick < end_) count(Fault::NearWrapStart);
        } else if (where < 45) {
            s.start_tick = static_cast<std::uint32_t>(rnd_.range(0, 20'000));
        } else {
            s.start_tick = static_cast<std::uint32_t>(rnd_.next());
        }

        const unsigned rate = static_cast<unsigned>(rnd_.below(100));
        // Half the plans run at 60 fps, 20% at another rate, 22% with a fixed frame of 1 to 100 ms
        // and 8% with one of 101 to 400 ms. Each branch sets either fps or frame_ms and leaves the
        // other at its default.
        if (rate < 50) {
            s.fps = 60;
        } else if (rate < 70) {
            s.fps = static_cast<int>(rnd_.range(15, 240));
        } else if (rate < 92) {
            s.frame_ms = static_cast<int>(rnd_.range(1, 100));
        } else {
            s.frame_ms = static_cast<int>(rnd_.range(101, 400));
        }

        WorldSettings& w = s.world;
        constexpr int Widths[] = {640, 1280, 1920, 3840, 1024};
        constexpr int Heights[] = {480, 720, 1080, 2160, 768};
        // One index serves both tables, so width and height stay paired: index 4 is 1024 by 768.
        // The tables must keep the same length and order, and the bound here must match them.
        const std::size_t res = rnd_.below(5);
        w.width = Widths[res];
        w.height = Heights[res];
        // A braced list is evaluated left to right, so the three draws reach the coordinates in a
        // fixed order. Plain function arguments would leave that order to the compiler, and a seed
        // could then differ between builds.
        w.player_position = {decimal(-3000, 3000), decimal(-3000, 3000), decimal(0, 300)};
        w.player_heading = decimal(0, 359);
        w.respawn_ms = static_cast<std::uint32_t>(rnd_.range(300, 15'000));
        w.player_model = rnd_.pick(PlayerModels);
        if (rnd_.chance(200)) w.in_vehicle = rnd_.pick(SeatVehicles);

        for (std::string_view name : RemovableModels) {
            // Each model is drawn on its own with a chance of 15%, so a plan may lack none, one or
            // several.
            if (!rnd_.chance(150)) continue;
            s.missing_models.emplace_back(name);
            count(Fault::MissingModels);
        }
        // A model that never loads: every wait for it must give up and leave the
        // plug-in answering keys.
        if (rnd_.chance(250)) {
            const std::string_view name = rnd_.pick(LoadableModels);
            // A model already missing is not also listed as never loading; in that case the plan
            // simply gets no such model. The player's own model can be picked here, although it is
            // not among the removable ones.
            if (std::find(s.missing_models.begin(), s.missing_models.end(), name) ==
                s.missing_models.end()) {
                s.never_loads.emplace_back(name);
                count(Fault::NeverLoads);
            }
        }
        // One plan in ten has a slow default of 60 to 600 frames, the rest 0 to 5. The unit is
        // frames, so the time this takes depends on the frame length chosen above.
        w.load_frames = static_cast<int>(rnd_.chance(100) ? rnd_.range(60, 600) : rnd_.range(0, 5));
        if (w.load_frames >= 60) count(Fault::SlowLoads);
        for (std::string_view name : LoadableModels) {
            // About one model in five gets its own load time in place of the default. SlowLoads
            // therefore counts the default once and each slow entry here once more.
            if (!rnd_.chance(200)) continue;
            const int frames = static_cast<int>(rnd_.range(0, 900));
            s.model_load_frames[std::string(name)] = frames;
            if (frames >= 60) count(Fault::SlowLoads);
        }
    }

    //-------------------------------------------------------------------------
    // Timeline
    //-------------------------------------------------------------------------

    std::uint32_t gap() {
        // The limits are cumulative: 35% of gaps are up to 150 ms, 45% up to 700 ms, 17% up to 3
        // seconds and 3% up to 20 seconds. A gap of 0 is possible and starts two activities at the
        // same time.
        const unsigned r = static_cast<unsigned>(rnd_.below(100));
        if (r < 35) return static_cast<std::uint32_t>(rnd_.range(0, 150));
        if (r < 80) return static_cast<std::uint32_t>(rnd_.range(150, 700));
        if (r < 97) return static_cast<std::uint32_t>(rnd_.range(700, 3000));
        return static_cast<std::uint32_t>(rnd_.range(3000, 20'000));
    }

    void activity(std::uint32_t t) {
        // The limits are cumulative, in thousandths: 56% presses, 6% key pairs, 4% chatter, 3% odd
        // messages, 3% other keys, 12% world events and 6% stalls. The last 10% add nothing, so a
        // new activity can take its share from there without moving the others.
        const unsigned r = static_cast<unsigned>(rnd_.below(1000));
        if (r < 560) return press(t, rnd_.pick(MenuKeys));
        if (r < 620) return together(t);
        if (r < 660) return chatter(t);
        if (r < 690) return odd_message(t);
        if (r < 720) {
            count(Fault::OtherKeys);
            return press(t, rnd_.pick(OtherKeys));
        }
        if (r < 840) return world_event(t);
        if (r < 900) return stall(t);
        // else: the player does nothing for a while
    }

    // The planner's key messages all pass through here, which keeps KeyMessages and HighKeyCodes
    // in step with the events added.
    void key(std::uint32_t at, const KeyMessage& m) {
        TimedEvent e;
        e.at = at;
        e.kind = TimedEvent::Key;
        e.key = m;
        sc().events.push_back(e);
        count(Fault::KeyMessages);
        if (m.key > MaxKeyCode) count(Fault::HighKeyCodes);
    }

    KeyMessage release(std::uint32_t code) {
        KeyMessage m = key_up(code);
        // One release in ten carries an unusual is-up-now value and, drawn separately, one in
        // twenty has the Alt flag set.
        if (rnd_.chance(100)) {
            m.is_up_now = rnd_.pick(OddIsUpNow);
            count(Fault::OddIsUpNow);
        }
        if (rnd_.chance(50)) m.with_alt = 1;
        return m;
    }

    std::uint32_t press_length() {
        // 40% are taps of up to 120 ms, 37% last up to a second, 18% up to 4.5 seconds and 5% up
        // to 9 seconds.
        const unsigned r = static_cast<unsigned>(rnd_.below(100));
        if (r < 40) return static_cast<std::uint32_t>(rnd_.range(0, 120));
        if (r < 77) return static_cast<std::uint32_t>(rnd_.range(120, 1000));
        if (r < 95) return static_cast<std::uint32_t>(rnd_.range(1000, 4500));
        return static_cast<std::uint32_t>(rnd_.range(4500, 9000));
    }

    // Down, repeats while held (when the keyboard repeats), then up unless lost.
    void press(std::uint32_t t, std::uint32_t code) {
        count(Fault::Presses);
        const std::uint32_t length = press_length();
        key(t, key_down(code));
        if (length >= 1000) count(Fault::HeldKeys);
        // Three in ten of the longer presses send no repeats, like a keyboard with repeat off.
        // Otherwise repeats start at 400 ms and stop before the release: a press of 500 ms repeats
        // at 400, 433, 466 and 499.
        if (length >= 400 && rnd_.chance(700)) {
            for (std::uint32_t r = 400; r < length; r += KeyRepeatMs)
                key(t + r, key_down(code, true));
        }
        // In 4% of presses the key stays down as far as the messages tell, until some later
        // activity happens to release the same code.
        if (rnd_.chance(40)) {
            count(Fault::LostReleases);
            return;
        }
        key(t + length, release(code));
    }

    void together(std::uint32_t t) {
        count(Fault::KeysTogether);
        const std::uint32_t a = rnd_.pick(MenuKeys);
        std::uint32_t b = rnd_.pick(MenuKeys);
        // Equal picks would be one key, so b is replaced by 0x65, or by 0x60 when a is already
        // 0x65.
        if (b == a) b = a == 0x65 ? 0x60 : 0x65;
        const std::uint32_t la = press_length(), lb = press_length();
        const std::uint32_t offset = static_cast<std::uint32_t>(rnd_.range(0, 40));
        key(t, key_down(a));
        key(t + offset, key_down(b));
        // The releases can come in either order. With la 500, lb 100 and an offset of 20, b goes
        // up at 120 while a is held until 500.
        key(t + la, release(a));
        key(t + offset + lb, release(b));
    }

    void chatter(std::uint32_t t) {
        count(Fault::Chatter);
        const std::uint32_t code = rnd_.pick(MenuKeys);
        const int bounces = static_cast<int>(rnd_.range(2, 8));
        for (int i = 0; i < bounces; ++i) {
            // Downs after the first are marked as repeats even though a release came between. The
            // steps of 0 to 15 ms may be 0, so a down and its up can share a time and rely on the
            // stable sort.
            key(t, key_down(code, i > 0));
            t += static_cast<std::uint32_t>(rnd_.range(0, 15));
            key(t, release(code));
            t += static_cast<std::uint32_t>(rnd_.range(0, 15));
        }
        // t has moved past the burst by now, so this full press starts no earlier than the last
        // bounce's release.
        if (rnd_.chance(500)) press(t, code);
    }

    void odd_message(std::uint32_t t) {
        KeyMessage m;
        m.key = rnd_.pick(HighKeyCodes);
        // As a scenario's "message" statement makes it, so the file carries it exactly.
        m.scan_code = scan_code(m.key);
        m.is_extended = is_extended_key(m.key) ? 1 : 0;
        m.is_up_now = rnd_.chance(500) ? 0 : 1;
        m.was_down_before = static_cast<int>(rnd_.range(0, 1));
        m.with_alt = static_cast<int>(rnd_.range(0, 1));
        key(t, m);
        // Half of the downs get a matching up within 300 ms, built from the same message so that
        // its other fields agree. The other half are left without one.
        if (m.is_up_now == 0 && rnd_.chance(500)) {
            m.is_up_now = 1;
            key(t + static_cast<std::uint32_t>(rnd_.range(0, 300)), m);
        }
    }

    void world_event(std::uint32_t t) {
        TimedEvent e;
        e.at = t;
        // Cumulative percentages: 10 deaths, 3 revivals, 8 arrests, 15 wanted levels, 20 turns, 20
        // moves, 12 entries and 12 exits. The kinds are drawn without regard to state, so an exit
        // may come when the player is in no vehicle.
        const unsigned r = static_cast<unsigned>(rnd_.below(100));
        if (r < 10) {
            e.kind = TimedEvent::Kill;
            count(Fault::Deaths);
        } else if (r < 13) {
            e.kind = TimedEvent::Revive;
        } else if (r < 21) {
            e.kind = TimedEvent::Arrest;
            e.number = static_cast<double>(rnd_.range(200, 20'000));
            count(Fault::Arrests);
        } else if (r < 36) {
            e.kind = TimedEvent::Wanted;
            e.number = static_cast<double>(rnd_.range(0, 5));
            count(Fault::WantedLevels);
        } else if (r < 56) {
            e.kind = TimedEvent::Turn;
            e.number = decimal(-720, 720);
            count(Fault::TurnsAndMoves);
        } else if (r < 76) {
            e.kind = TimedEvent::Move;
            e.vec = {decimal(-200, 200), decimal(-200, 200), decimal(-20, 20)};
            count(Fault::TurnsAndMoves);
        } else if (r < 88) {
            e.kind = TimedEvent::EnterVehicle;
            e.name = rnd_.pick(SeatVehicles);
            count(Fault::VehicleChanges);
        } else {
            e.kind = TimedEvent::LeaveVehicle;
            count(Fault::VehicleChanges);
        }
        sc().events.push_back(e);
    }

    void stall(std::uint32_t t) {
        // 30% of stalls last 100 to 3000 ms and count as late frames; the shorter ones go
        // uncounted. Only one of the two ranges is drawn.
        const std::uint32_t ms = static_cast<std::uint32_t>(rnd_.chance(300) ? rnd_.range(100, 3000)
                                                                             : rnd_.range(1, 99));
        sc().stalls.push_back({t, ms});
        if (ms >= 100) count(Fault::LateFrames);
    }

    // A value with one decimal, so that its text reads back as the same number.
    float decimal(int lo, int hi) {
        // Draws whole tenths and divides: for -200 to 200 the draw lies in -2000 to 2000, and 1234
        // becomes 123.4.
        return static_cast<float>(static_cast<double>(rnd_.range(lo * 10, hi * 10)) / 10.0);
    }

    SoakRandom rnd_;
    std::uint32_t end_;
    SoakPlan plan_;
};

} // namespace

std::string_view fault_name(Fault f) {
    // There is no default case, so a compiler that warns about unhandled enumerators points out a
    // new fault without a name. Count and values outside the enum fall through to "?".
    switch (f) {
    case Fault::KeyMessages: return "keyboard messages";
    case Fault::Presses: return "menu key presses";
    case Fault::Chatter: return "key chatter bursts";
    case Fault::HeldKeys: return "keys held a second or more";
    case Fault::KeysTogether: return "menu keys pressed together";
    case Fault::HighKeyCodes: return "messages with key codes of 255 and above";
    case Fault::OddIsUpNow: return "releases with unusual is-up-now values";
    case Fault::LostReleases: return "lost releases";
    case Fault::OtherKeys: return "presses of keys the plug-in ignores";
    case Fault::LateFrames: return "frames more than 100 ms late";
    case Fault::NearWrapStart: return "runs across the 32-bit tick wrap";
    case Fault::Deaths: return "deaths";
    case Fault::Arrests: return "arrests";
    case Fault::WantedLevels: return "wanted level changes";
    case Fault::VehicleChanges: return "vehicle entries and exits";
    case Fault::TurnsAndMoves: return "turns and moves";
    case Fault::MissingModels: return "models missing from the game's data";
    case Fault::SlowLoads: return "slow model loads (a second and more)";
    case Fault::NeverLoads: return "models that never load";
    case Fault::Count: break;
    }
    return "?";
}

SoakPlan make_plan(std::uint64_t seed, std::uint32_t minutes) {
    return Planner(seed, minutes).make();
}

} // namespace sim::soak
