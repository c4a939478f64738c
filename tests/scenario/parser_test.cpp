// Scenario files: every statement and what it parses to; every mistake and its message.
#include "scenario/keys.h"
#include "scenario/scenario.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using sim::parse_scenario;
using sim::Scenario;
using sim::ScenarioError;
using sim::TimedEvent;

//-----------------------------------------------------------------------------
// A parsed scenario as text: the settings that differ from the defaults, then
// one line per event.
//-----------------------------------------------------------------------------

std::string num(double v) {
    // The stream's default format gives six significant digits and drops trailing zeros: 3e2
    // becomes "300" and -90.5 stays "-90.5". Test values with more digits would be rounded here
    // and could hide a difference.
    std::ostringstream s;
    s << v;
    return s.str();
}

// At least two digits, more when the code needs them: 8 gives "0x08" and 0x100 gives "0x100". The
// longest result, "0xFFFFFFFF", is ten characters and fits the buffer.
std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

// One line per event: its time, its kind with the fields that kind uses, and "@" with the line of
// the statement it came from. Messages made by one tap or hold therefore share a line number,
// which shows where each came from after sorting.
std::string describe_event(const TimedEvent& e) {
    std::string s = std::to_string(e.at) + " ";
    switch (e.kind) {
    case TimedEvent::Key: {
        const sim::KeyMessage& k = e.key;
        // The flags are printed as plain integers and not as yes or no, so a raw message with
        // was-down -1 and is-up 128 shows whether the parser kept the exact values.
        s += "key " + hex(k.key) + " rep " + std::to_string(k.repeats) + " scan " +
             hex(k.scan_code) + " ext " + std::to_string(k.is_extended) + " alt " +
             std::to_string(k.with_alt) + " was " + std::to_string(k.was_down_before) + " up " +
             std::to_string(k.is_up_now);
        break;
    }
    case TimedEvent::Kill: s += "kill"; break;
    case TimedEvent::Revive: s += "revive"; break;
    // Arrest, wanted and turn share the one number field: a time in milliseconds, a level and an
    // angle in degrees. For the first two, num() prints in exponent form from a million up.
    case TimedEvent::Arrest: s += "arrest " + num(e.number); break;
    case TimedEvent::Wanted: s += "wanted " + num(e.number); break;
    case TimedEvent::Turn: s += "turn " + num(e.number); break;
    case TimedEvent::Move:
        s += "move " + num(e.vec.x) + " " + num(e.vec.y) + " " + num(e.vec.z);
        break;
    case TimedEvent::EnterVehicle: s += "enter-vehicle " + e.name; break;
    case TimedEvent::LeaveVehicle: s += "leave-vehicle"; break;
    }
    return s + " @" + std::to_string(e.line);
}

// Turns a whole scenario into text so that one string comparison covers each setting and event
// printed here. The order is fixed and does not follow the file: "load-frames 0 polmav" written
// before "load-frames 7" still prints after it. A new setting must be added here, or the tests
// will not notice when it is parsed wrongly.
std::string describe(const Scenario& sc) {
    // The defaults to compare with. A setting given its default value prints nothing, so the good
    // cases must use other values to prove anything.
    const Scenario d;
    std::string s;
    const auto add = [&](const std::string& line) { s += line + "\n"; };
    // Either side differing prints both, so a change to the width alone still shows the full size.
    if (sc.world.width != d.world.width || sc.world.height != d.world.height)
        add("resolution " + std::to_string(sc.world.width) + "x" + std::to_string(sc.world.height));
    if (sc.fps != d.fps) add("fps " + std::to_string(sc.fps));
    if (sc.frame_ms != d.frame_ms) add("frame-ms " + std::to_string(sc.frame_ms));
    if (sc.start_tick != d.start_tick) add("start-tick " + std::to_string(sc.start_tick));
    // The start position and heading are compared with zero and not with the default scenario. One
    // non-zero value prints all four.
    const auto& p = sc.world.player_position;
    if (p.x != 0 || p.y != 0 || p.z != 0 || sc.world.player_heading != 0)
        add("player-at " + num(p.x) + " " + num(p.y) + " " + num(p.z) + " " +
            num(sc.world.player_heading));
    if (sc.world.player_model != d.world.player_model) add("player-model " + sc.world.player_model);
    // Models print under the spelling the parser stored, which is the catalogue's and not the
    // file's: "firetruk" comes out as FIRETRUK and "PLAYER_ONE" as player_one.
    for (const auto& m : sc.missing_models) add("missing-model " + m);
    for (const auto& m : sc.never_loads) add("never-loads " + m);
    if (sc.world.load_frames != d.world.load_frames)
        add("load-frames " + std::to_string(sc.world.load_frames));
    // Frame counts for single models, printed with the model first, the reverse of the statement:
    // "load-frames 0 polmav" becomes "load-frames POLMAV 0".
    for (const auto& [m, n] : sc.model_load_frames)
        add("load-frames " + m + " " + std::to_string(n));
    // An optional, so it is read only when the player starts in a vehicle.
    if (sc.world.in_vehicle) add("in-vehicle " + *sc.world.in_vehicle);
    if (sc.world.respawn_ms != d.world.respawn_ms)
        add("respawn-ms " + std::to_string(sc.world.respawn_ms));
    // Printed in stored order with no sorting here, so the expected texts also test how the parser
    // orders events.
    for (const TimedEvent& e : sc.events) add(describe_event(e));
    // Stalls are kept in a list of their own. They print after the events whatever their time, and
    // without a line number.
    for (const sim::FrameStall& st : sc.stalls)
        add(std::to_string(st.at) + " stall " + std::to_string(st.ms));
    // Always printed, so even an empty scenario gives one line. Without an "end" statement it
    // shows the default, 1000 ms after the last event or stall, or 1000 when there is none.
    add("end " + std::to_string(sc.end()));
    return s;
}

//-----------------------------------------------------------------------------
// Good statements
//-----------------------------------------------------------------------------

struct Good {
    // The whole scenario file, with \n between statements. A last line without a line end must
    // parse too.
    const char* text;
    // What describe() must return, character for character, down to the final "end" line and its
    // line break.
    const char* parsed;
};

const Good GoodCases[] = {
    // Settings
    {"", "end 1000\n"},
    {"resolution 1920 1080", "resolution 1920x1080\nend 1000\n"},
    {"fps 30", "fps 30\nend 1000\n"},
    {"frame-ms 16", "frame-ms 16\nend 1000\n"},
    {"start-tick 4294960000", "start-tick 4294960000\nend 1000\n"},
    {"start-tick 0xFFFFFFFF", "start-tick 4294967295\nend 1000\n"},
    {"player-at 100 200 30 90", "player-at 100 200 30 90\nend 1000\n"},
    {"player-at -1.5 +2 3e2 -45", "player-at -1.5 2 300 -45\nend 1000\n"},
    {"player-model PLAYER_ONE", "player-model player_one\nend 1000\n"},
    {"missing-model asea\nmissing-model firetruk",
     "missing-model asea\nmissing-model FIRETRUK\nend 1000\n"},
    {"never-loads s_m_y_fireman_01", "never-loads s_m_y_fireman_01\nend 1000\n"},
    {"load-frames 3", "load-frames 3\nend 1000\n"},
    {"load-frames 0 polmav\nload-frames 7", "load-frames 7\nload-frames POLMAV 0\nend 1000\n"},
    {"in-vehicle firetruk", "in-vehicle FIRETRUK\nend 1000\n"},
    {"respawn-ms 0", "respawn-ms 0\nend 1000\n"},
    // Comments, blank lines, spacing, line endings
    {"# a comment\n\n   resolution\t800 600   # the size\r\n", "resolution 800x600\nend 1000\n"},
    // Keys: a tap is a down, then an up 50 ms later (or the hold given)
    {"at 500 tap num1", "500 key 0x61 rep 1 scan 0x4F ext 0 alt 0 was 0 up 0 @1\n"
                        "550 key 0x61 rep 1 scan 0x4F ext 0 alt 0 was 1 up 1 @1\nend 1550\n"},
    {"at 500 tap num1 120", "500 key 0x61 rep 1 scan 0x4F ext 0 alt 0 was 0 up 0 @1\n"
                            "620 key 0x61 rep 1 scan 0x4F ext 0 alt 0 was 1 up 1 @1\nend 1620\n"},
    {"at 0 tap backspace 0", "0 key 0x08 rep 1 scan 0x0E ext 0 alt 0 was 0 up 0 @1\n"
                             "0 key 0x08 rep 1 scan 0x0E ext 0 alt 0 was 1 up 1 @1\nend 1000\n"},
    {"at 900 down num2", "900 key 0x62 rep 1 scan 0x50 ext 0 alt 0 was 0 up 0 @1\nend 1900\n"},
    {"at 1300 up NUM2", "1300 key 0x62 rep 1 scan 0x50 ext 0 alt 0 was 1 up 1 @1\nend 2300\n"},
    {"at 10 down 0x65", "10 key 0x65 rep 1 scan 0x4C ext 0 alt 0 was 0 up 0 @1\nend 1010\n"},
    {"at 10 down 104", "10 key 0x68 rep 1 scan 0x48 ext 0 alt 0 was 0 up 0 @1\nend 1010\n"},
    {"at 10 down 0x26", "10 key 0x26 rep 1 scan 0x48 ext 1 alt 0 was 0 up 0 @1\nend 1010\n"},
    {"at 10 down 254", "10 key 0xFE rep 1 scan 0x00 ext 0 alt 0 was 0 up 0 @1\nend 1010\n"},
    // A hold: down, repeated downs every 33 ms, up after the time given
    {"at 1400 hold num5 100", "1400 key 0x65 rep 1 scan 0x4C ext 0 alt 0 was 0 up 0 @1\n"
                              "1433 key 0x65 rep 1 scan 0x4C ext 0 alt 0 was 1 up 0 @1\n"
                              "1466 key 0x65 rep 1 scan 0x4C ext 0 alt 0 was 1 up 0 @1\n"
                              "1499 key 0x65 rep 1 scan 0x4C ext 0 alt 0 was 1 up 0 @1\n"
                              "1500 key 0x65 rep 1 scan 0x4C ext 0 alt 0 was 1 up 1 @1\n"
                              "end 2500\n"},
    {"at 0 hold num5 33", "0 key 0x65 rep 1 scan 0x4C ext 0 alt 0 was 0 up 0 @1\n"
                          "33 key 0x65 rep 1 scan 0x4C ext 0 alt 0 was 1 up 1 @1\nend 1033\n"},
    // Raw messages: code, is-up-now, was-down-before, with-alt, passed on unchanged
    {"at 1500 message 0x100 1 1 0", "1500 key 0x100 rep 1 scan 0x00 ext 0 alt 0 was 1 up 1 @1\n"
                                    "end 2500\n"},
    {"at 0 message 8 128 -1 1", "0 key 0x08 rep 1 scan 0x0E ext 0 alt 1 was -1 up 128 @1\n"
                                "end 1000\n"},
    {"at 0 message 0xFFFFFFFF 0 0 0",
     "0 key 0xFFFFFFFF rep 1 scan 0x00 ext 0 alt 0 was 0 up 0 @1\nend 1000\n"},
    // World events
    {"at 2000 kill", "2000 kill @1\nend 3000\n"},
    {"at 2000 revive", "2000 revive @1\nend 3000\n"},
    {"at 2000 arrest 3000", "2000 arrest 3000 @1\nend 3000\n"},
    {"at 2000 wanted 5", "2000 wanted 5 @1\nend 3000\n"},
    {"at 2000 wanted 0", "2000 wanted 0 @1\nend 3000\n"},
    {"at 2000 turn -90.5", "2000 turn -90.5 @1\nend 3000\n"},
    {"at 2000 move 1 2.5 -3", "2000 move 1 2.5 -3 @1\nend 3000\n"},
    {"at 2000 enter-vehicle polmav", "2000 enter-vehicle POLMAV @1\nend 3000\n"},
    {"at 2000 leave-vehicle", "2000 leave-vehicle @1\nend 3000\n"},
    {"at 2000 stall 250", "2000 stall 250\nend 3000\n"},
    {"at 900 stall 5\nat 100 stall 7", "100 stall 7\n900 stall 5\nend 1900\n"},
    // Order: by time, then as written (a statement's own messages in their order)
    {"at 900 kill\nat 100 revive\nat 100 tap num1 0",
     "100 revive @2\n"
     "100 key 0x61 rep 1 scan 0x4F ext 0 alt 0 was 0 up 0 @3\n"
     "100 key 0x61 rep 1 scan 0x4F ext 0 alt 0 was 1 up 1 @3\n"
     "900 kill @1\nend 1900\n"},
    {"at 0 hold num5 66\nat 33 down num2", "0 key 0x65 rep 1 scan 0x4C ext 0 alt 0 was 0 up 0 @1\n"
                                           "33 key 0x65 rep 1 scan 0x4C ext 0 alt 0 was 1 up 0 @1\n"
                                           "33 key 0x62 rep 1 scan 0x50 ext 0 alt 0 was 0 up 0 @2\n"
                                           "66 key 0x65 rep 1 scan 0x4C ext 0 alt 0 was 1 up 1 @1\n"
                                           "end 1066\n"},
    // The end
    {"at 100 kill\nend 6000", "100 kill @1\nend 6000\n"},
    {"at 100 kill\nend 100", "100 kill @1\nend 100\n"},
    {"end 60000", "end 60000\n"},
};

TEST(ScenarioParser, GoodStatements) {
    for (const Good& c : GoodCases) {
        // Many cases share one assertion, so the statement is added to the failure output to tell
        // which one broke.
        SCOPED_TRACE(c.text);
        // A statement that is wrongly refused is reported with the parser's own message, and the
        // loop goes on to the next case.
        try {
            EXPECT_EQ(describe(parse_scenario(c.text, "test.scenario")), c.parsed);
        } catch (const ScenarioError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(ScenarioParser, KeepsTheFileName) {
    // The text is handed over directly and the name is just a label, used for messages. Empty text
    // is a valid scenario.
    EXPECT_EQ(parse_scenario("", "tour.scenario").file, "tour.scenario");
}

TEST(ScenarioParser, DesignExampleParses) {
    // A single example with most kinds of statement, aligned comments and a line that holds
    // nothing but a comment. It is checked by a few values and counts and not through describe(),
    // so a change in how events are ordered shows up in the counts below.
    const char* text = R"(resolution 1280 720          # screen size the game reports
fps 60                       # or: frame-ms 16
start-tick 4294960000        # first value of the millisecond counter
player-at 100 200 30 90      # x y z heading
player-model player_zero
missing-model asea           # not in the game's data
never-loads s_m_y_fireman_01
load-frames 3
in-vehicle FIRETRUK          # the player starts seated in a new vehicle
respawn-ms 8000
at 500 tap num1              # key down, key up 50 ms later (tap KEY HOLD_MS for another hold)
at 900 down num2
at 1300 up num2
at 1400 hold num5 700        # down, repeated every 33 ms, up after 700 ms
at 1500 message 0x100 1 1 0  # a raw message: key code, is-up-now, was-down-before, with-alt
at 2000 kill                 # also: revive, arrest MS, wanted N, turn DEG, move X Y Z,
                             #       enter-vehicle MODEL, leave-vehicle
end 6000                     # last tick offset of the run (default: 1000 after the last event)
)";
    const Scenario sc = parse_scenario(text, "example.scenario");
    EXPECT_EQ(sc.start_tick, 4294960000u);
    EXPECT_EQ(sc.world.load_frames, 3);
    EXPECT_EQ(sc.world.in_vehicle.value_or(""), "FIRETRUK");
    // The explicit end wins over the default, which would be 3100, 1000 ms after the hold's key-up
    // at 2100.
    EXPECT_EQ(sc.end(), 6000u);
    // tap: 2, down, up, hold 700 ms: down + 21 repeats + up, message, kill
    ASSERT_EQ(sc.events.size(), 2u + 1 + 1 + 23 + 1 + 1);
    // The hold's last repeats and its key up (2100) come after the kill (2000).
    const auto kill = std::find_if(sc.events.begin(), sc.events.end(),
                                   [](const TimedEvent& e) { return e.kind == TimedEvent::Kill; });
    ASSERT_NE(kill, sc.events.end());
    EXPECT_EQ(kill->at, 2000u);
    // The distance counts the kill itself. After it come the repeats at 2027, 2060 and 2093 (1400
    // plus 19, 20 and 21 times 33) and the key-up at 2100. The repeat at 1994 is before it.
    EXPECT_EQ(sc.events.end() - kill, 5);
    EXPECT_EQ(sc.events.back().at, 2100u);
    EXPECT_EQ(sc.events.back().key.is_up_now, 1);
}

//-----------------------------------------------------------------------------
// Mistakes: each stops the parse with "FILE:LINE: what is wrong"
//-----------------------------------------------------------------------------

struct Bad {
    // A view and not a const char*, because a C string would end at the NUL. The cases with
    // control bytes use sv literals, which keep the full length; the plain literals are measured
    // up to their terminator.
    std::string_view text; // may hold a NUL
    // The complete text of the error, file name and line included, so rewording a message in the
    // parser means changing it here too.
    const char* message;
};

using namespace std::string_view_literals;

// The limits are inclusive: wanted 5 is a good case and 6 is refused here. Numbers must fit a
// float, and 3.4028236e38 is just above its maximum. An "end" is compared with the last message of
// a tap or hold: a tap at 5990 has its key-up at 6040, past an end of 6000, and the error names
// the key-up because the tap itself began in time. A tap at 6100 began too late, so the error
// names the event. For a repeated setting the error stands at the second line and cites the first.
// Model names match in any case, so ASEA repeats asea.
const Bad BadCases[] = {
    // Unknown words, with the closest known word for a typo
    {"resolutoin 1280 720",
     "test.scenario:1: unknown statement 'resolutoin' (did you mean 'resolution'?)"},
    {"# set up\n\nplayer-modle player_one",
     "test.scenario:3: unknown statement 'player-modle' (did you mean 'player-model'?)"},
    {"Fps 30", "test.scenario:1: unknown statement 'Fps' (did you mean 'fps'?)"},
    {"frobnicate", "test.scenario:1: unknown statement 'frobnicate'"},
    {"tap num1", "test.scenario:1: 'tap' is an event: write 'at MS tap ...'"},
    {"at 100 tpa num1", "test.scenario:1: unknown event 'tpa' (did you mean 'tap'?)"},
    {"at 100 leave-vehicel", "test.scenario:1: unknown event 'leave-vehicel' (did you mean "
                             "'leave-vehicle'?)"},
    {"at 100 jump", "test.scenario:1: unknown event 'jump'"},
    {"at 100 fps 30",
     "test.scenario:1: 'fps' is not an event; settings come before the first event"},
    {"at 100", "test.scenario:1: 'at' takes a time and an event, as in 'at 500 tap num1'"},
    // Argument counts
    {"resolution 1280", "test.scenario:1: 'resolution' takes 2 arguments (WIDTH HEIGHT), got 1"},
    {"player-at 1 2 3", "test.scenario:1: 'player-at' takes 4 arguments (X Y Z HEADING), got 3"},
    {"fps", "test.scenario:1: 'fps' takes 1 argument (FRAMES_PER_SECOND), got 0"},
    {"load-frames 1 asea 2", "test.scenario:1: 'load-frames' takes 1 or 2 arguments "
                             "(FRAMES [MODEL]), got 3"},
    {"at 100 tap", "test.scenario:1: 'tap' takes 1 or 2 arguments (KEY [HOLD_MS]), got 0"},
    {"at 100 hold num5", "test.scenario:1: 'hold' takes 2 arguments (KEY MS), got 1"},
    {"at 100 kill now", "test.scenario:1: 'kill' takes 0 arguments, got 1"},
    {"at 100 message 0x100 1 1", "test.scenario:1: 'message' takes 4 arguments "
                                 "(CODE IS_UP_NOW WAS_DOWN_BEFORE WITH_ALT), got 3"},
    {"at 100 move 1 2", "test.scenario:1: 'move' takes 3 arguments (X Y Z), got 2"},
    {"end", "test.scenario:1: 'end' takes 1 argument (MS), got 0"},
    // Numbers
    {"resolution 1280 7x0",
     "test.scenario:1: bad number '7x0' for the height (a whole number is needed)"},
    {"at 1.5 kill", "test.scenario:1: bad number '1.5' for the time (a whole number is needed)"},
    {"at 0x kill", "test.scenario:1: bad number '0x' for the time (a whole number is needed)"},
    {"at 100 turn abc", "test.scenario:1: bad number 'abc' for the turn"},
    {"at 100 move 1 2 nan", "test.scenario:1: bad number 'nan' for z"},
    {"player-at 1 2 3 inf", "test.scenario:1: bad number 'inf' for the heading"},
    {"player-at 0 0 1e39 0", "test.scenario:1: number '1e39' for z is out of range"},
    {"player-at 0 0 3.4028236e38 0",
     "test.scenario:1: number '3.4028236e38' for z is out of range"},
    {"at 100 move 1 -4e38 0", "test.scenario:1: number '-4e38' for y is out of range"},
    {"at 100 tap num1 long", "test.scenario:1: bad number 'long' for the hold time "
                             "(a whole number is needed)"},
    // Negative and out-of-range values
    {"at -5 kill", "test.scenario:1: the time must not be negative (got -5)"},
    {"start-tick -1", "test.scenario:1: the start tick must not be negative (got -1)"},
    {"start-tick 4294967296",
     "test.scenario:1: the start tick must be at most 4294967295 (got 4294967296)"},
    {"start-tick 99999999999999999999999",
     "test.scenario:1: the start tick must be at most 4294967295 (got 99999999999999999999999)"},
    {"resolution 0 720", "test.scenario:1: the width must be from 1 to 16384 (got 0)"},
    {"fps 0", "test.scenario:1: the frame rate must be from 1 to 1000 (got 0)"},
    {"frame-ms 0", "test.scenario:1: the frame length must be from 1 to 1000 (got 0)"},
    {"respawn-ms -8000", "test.scenario:1: the respawn time must not be negative (got -8000)"},
    {"load-frames -1", "test.scenario:1: the load frames must not be negative (got -1)"},
    {"at 100 wanted 6", "test.scenario:1: the wanted level must be at most 5 (got 6)"},
    {"at 100 wanted -1", "test.scenario:1: the wanted level must not be negative (got -1)"},
    {"at 100 arrest 0", "test.scenario:1: the arrest time must be from 1 to 1000000000 (got 0)"},
    {"at 100 hold num5 0", "test.scenario:1: the hold time must be from 1 to 600000 (got 0)"},
    {"at 100 tap num1 700000",
     "test.scenario:1: the hold time must be at most 600000 (got 700000)"},
    {"at 1000000001 kill", "test.scenario:1: the time must be at most 1000000000 (got 1000000001)"},
    {"at 0 message 97 1 1 4294967296",
     "test.scenario:1: with-alt must be at most 2147483647 (got 4294967296)"},
    {"at 0 message -1 1 1 0", "test.scenario:1: the key code must not be negative (got -1)"},
    // Keys
    {"at 100 tap num11", "test.scenario:1: unknown key 'num11' (did you mean 'num1'?)"},
    {"at 100 down enter", "test.scenario:1: unknown key 'enter' (keys: num0 to num9, backspace, "
                          "or a code from 1 to 254 such as 0x61)"},
    {"at 100 up 0x100", "test.scenario:1: unknown key '0x100' (keys: num0 to num9, backspace, "
                        "or a code from 1 to 254 such as 0x61)"},
    {"at 100 up 0", "test.scenario:1: unknown key '0' (keys: num0 to num9, backspace, "
                    "or a code from 1 to 254 such as 0x61)"},
    // Models
    {"player-model player_zreo",
     "test.scenario:1: unknown model 'player_zreo' (did you mean 'player_zero'?)"},
    {"missing-model tank", "test.scenario:1: unknown model 'tank'"},
    {"player-model asea", "test.scenario:1: 'asea' is a vehicle model, not a character model"},
    {"in-vehicle player_one",
     "test.scenario:1: 'player_one' is a character model, not a vehicle model"},
    {"at 10 enter-vehicle firetruck",
     "test.scenario:1: unknown model 'firetruck' (did you mean 'FIRETRUK'?)"},
    {"at 10 enter-vehicle a_f_y_tourist_01",
     "test.scenario:1: 'a_f_y_tourist_01' is a character model, not a vehicle model"},
    // Control bytes quoted as \xNN, the quote closed
    {"resol\0tion 1 1"sv,
     "test.scenario:1: unknown statement 'resol\\x00tion' (did you mean 'resolution'?)"},
    {"at 100 tap num\x1b[2J"sv, "test.scenario:1: unknown key 'num\\x1b[2J' (keys: num0 to num9, "
                                "backspace, or a code from 1 to 254 such as 0x61)"},
    // Order of statements
    {"at 100 kill\nfps 30",
     "test.scenario:2: setting 'fps' after the first event (line 1); settings come first"},
    {"at 900 kill\nend 500", "test.scenario:2: end 500 comes before the event at 900 ms (line 1)"},
    {"at 5990 tap num1\nend 6000",
     "test.scenario:2: end 6000 comes before the key-up of the tap at line 1 (at 6040 ms)"},
    {"fps 30\nat 5000 hold num5 1000\nend 5500",
     "test.scenario:3: end 5500 comes before the key-up of the hold at line 2 (at 6000 ms)"},
    {"at 6100 tap num1\nend 6000",
     "test.scenario:2: end 6000 comes before the event at 6150 ms (line 1)"},
    {"end 100\nat 50 kill", "test.scenario:2: nothing may follow 'end' (line 1)"},
    {"end 100\nend 200", "test.scenario:2: nothing may follow 'end' (line 1)"},
    {"at 900 stall 50\nend 500", "test.scenario:2: end 500 comes before the stall at 900 ms"},
    {"at 100 stall 0", "test.scenario:1: the stall must be from 1 to 600000 (got 0)"},
    // Settings given twice
    {"fps 60\nfps 30", "test.scenario:2: 'fps' is already set (line 1)"},
    {"fps 60\n\nframe-ms 16", "test.scenario:3: 'frame-ms' conflicts with 'fps' (line 1)"},
    {"resolution 1 1\nresolution 2 2", "test.scenario:2: 'resolution' is already set (line 1)"},
    {"player-model player_one\nplayer-model player_two",
     "test.scenario:2: 'player-model' is already set (line 1)"},
    {"missing-model asea\nmissing-model ASEA",
     "test.scenario:2: 'missing-model asea' is already set (line 1)"},
    {"load-frames 3\nload-frames 4", "test.scenario:2: 'load-frames' is already set (line 1)"},
    {"load-frames 3 asea\nload-frames 4 Asea",
     "test.scenario:2: 'load-frames asea' is already set (line 1)"},
    {"in-vehicle asea\nin-vehicle polmav", "test.scenario:2: 'in-vehicle' is already set (line 1)"},
};

TEST(ScenarioParser, Mistakes) {
    for (const Bad& c : BadCases) {
        // Names the failing case by its input, since the assertion below shows just the two
        // messages.
        SCOPED_TRACE(c.text);
        try {
            // Built from the view and not from its data pointer, so a NUL inside the text reaches
            // the parser along with what follows it.
            parse_scenario(std::string(c.text), "test.scenario");
            // Reached only when nothing was thrown. It records a failure without leaving the loop,
            // so the remaining mistakes are still tried.
            ADD_FAILURE() << "parsed without an error";
        } catch (const ScenarioError& e) {
            // Wrapped in a string so that the characters are compared. Two C pointers would be
            // compared by address.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(ScenarioParser, ByteOrderMarkIsIgnored) {
    // The literal is split on purpose. A hex escape takes in all the hex digits that follow, and
    // the "f" of "fps" is one, so in a single literal it would become part of the last escape.
    // Reading 30 shows that the mark did not stick to the first word, which would have made it an
    // unknown statement.
    EXPECT_EQ(parse_scenario("\xEF\xBB\xBF"
                             "fps 30\n",
                             "test.scenario")
                  .fps,
              30);
}

//-----------------------------------------------------------------------------
// Files
//-----------------------------------------------------------------------------

TEST(ScenarioFiles, LoadNamesTheFileInErrors) {
    // Keeps the scenario out of the source tree, and must outlive the load that reads from it.
    const testing_support::TempFolder temp;
    const std::string path = temp.file("load.scenario");
    {
        // The inner block closes the stream before the load. Otherwise the text could still be in
        // the stream's buffer and the file would read as empty.
        std::ofstream out(path);
        out << "fps 60\nat 100 tap num1\nat 200 tap numb\n";
    }
    try {
        sim::load_scenario(path);
        ADD_FAILURE() << "loaded without an error";
    } catch (const ScenarioError& e) {
        // The error starts with the path exactly as it was passed in. All ten names from num0 to
        // num9 are one letter away from "numb", and the suggestion expected is num0.
        EXPECT_EQ(std::string(e.what()), path + ":3: unknown key 'numb' (did you mean 'num0'?)");
    }
}

TEST(ScenarioFiles, MissingFileIsNotAScenarioMistake) {
    const testing_support::TempFolder temp;
    // A path inside a real folder where no file is written, so opening the file is the step that
    // fails and not finding the folder.
    const std::string path = temp.file("no_such_file.scenario");
    try {
        sim::load_scenario(path);
        // Fails the test if the load returns normally, for instance by treating the missing file
        // as an empty scenario, which would be valid.
        ADD_FAILURE() << "loaded a file that does not exist";
    } catch (const ScenarioError& e) {
        // This handler must stay first. Handlers are tried in order, so a ScenarioError that is
        // also a runtime_error would otherwise be caught by the one below and be told apart by its
        // text alone.
        ADD_FAILURE() << "reported as a scenario mistake: " << e.what();
    } catch (const std::runtime_error& e) {
        // The words after the path are the system's own text for a missing file, so the test
        // expects a platform with this wording. There is no line number, because no line was read.
        EXPECT_EQ(std::string(e.what()), "cannot read " + path + ": No such file or directory");
    }
}

//-----------------------------------------------------------------------------
// Keys
//-----------------------------------------------------------------------------

TEST(ScenarioKeys, NamesAndCodes) {
    // num0 to num9 are consecutive codes, so the two ends of the range stand for the rest.
    EXPECT_EQ(sim::key_code("num0"), 0x60u);
    EXPECT_EQ(sim::key_code("num9"), 0x69u);
    // Names are matched without regard to case, unlike statement words, where "Fps" is a mistake.
    EXPECT_EQ(sim::key_code("Backspace"), 0x08u);
    EXPECT_EQ(sim::key_code("0x61"), 0x61u);
    // The same key as 0x61 above, written in decimal (6 * 16 + 1 = 97).
    EXPECT_EQ(sim::key_code("97"), 0x61u);
    // 254 is the highest code accepted as a key, and 0xFF just below is refused. Higher codes can
    // be sent with the "message" statement, which takes the number as it is.
    EXPECT_EQ(sim::key_code("0xFE"), 254u);
    // An unusable key gives an empty result and not code 0, so callers must test it before use.
    // The refused inputs are a code above the range, a negative one, no text at all, and a name
    // one past num9.
    EXPECT_FALSE(sim::key_code("0xFF"));
    EXPECT_FALSE(sim::key_code("-1"));
    EXPECT_FALSE(sim::key_code(""));
    EXPECT_FALSE(sim::key_code("num10"));
    // The reverse direction prefers the name. A code without one, such as 0x41, comes back as hex,
    // a form that key_code() also reads.
    EXPECT_EQ(sim::key_name(0x65), "num5");
    EXPECT_EQ(sim::key_name(0x41), "0x41");
}

} // namespace
