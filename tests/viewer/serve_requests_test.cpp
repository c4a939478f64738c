// serve_requests_test.cpp: the viewer's input requests: what is taken, what is
// refused (and why), and the keyboard messages taken keys become.
#include "serve/requests.h"
#include "serve/serve_command.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

using serve::LiveInput;
using serve::parse_event_request;
using serve::parse_key_request;

// The model names handed to parse_event_request as the vehicles a request may name. The mixed
// letter case matters: a request for "firetruk" must be taken and come back in this set's
// spelling, "FIRETRUK", though a plain lookup in a std::set is case-sensitive.
const std::set<std::string> Vehicles = {"FIRETRUK", "POLMAV", "asea"};

//-----------------------------------------------------------------------------
// Refused requests
//-----------------------------------------------------------------------------

struct Refused {
    const char* body;
    // Searched for as a substring, so it needs only the words that tell this refusal from the
    // others.
    const char* why; // part of the reason given
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refused.
// Without it a failing case would be shown as the raw bytes of two pointers.
void PrintTo(const Refused& r, std::ostream* os) {
    *os << r.body;
}
// A case's name: its number, then its body's letters and digits ("7_action_step_frames_1_5").
std::string refused_name(const testing::TestParamInfo<Refused>& info) {
    // GoogleTest needs the names in a suite to be unique and made of letters, digits and
    // underscores. The index keeps them unique when two bodies differ only in punctuation, which
    // is dropped: frames 1 and frames -1 leave the same words.
    std::string name = std::to_string(info.index);
    // Starts true so that an underscore parts the number from the first word.
    bool gap = true;
    for (const char* c = info.param.body; *c; ++c) {
        // The cast is needed because std::isalnum is undefined for a negative char.
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            // The underscore is written when the next letter or digit arrives, not when the
            // punctuation is met. A run of punctuation thus gives one underscore and a trailing
            // run gives none: "{}" as case 2 is named just "2".
            if (gap) name += '_';
            name += *c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// Each parser has a fixture class of its own, because a list of cases is tied to a fixture and
// runs through every TEST_P of that fixture.
class RefusedKey : public testing::TestWithParam<Refused> {};

TEST_P(RefusedKey, GivesTheReasonAndNoInput) {
    // A refusal is reported in the result: input stays empty and error holds the reason.
    const serve::ParsedRequest r = parse_key_request(GetParam().body);
    EXPECT_FALSE(r.input.has_value());
    EXPECT_NE(r.error.find(GetParam().why), std::string::npos) << r.error;
}

// Type is judged before range: 97.5 is not an integer, while 255 is one but lies just past 254,
// the highest code taken below. The two huge numbers are the ends of the 64-bit ranges, and must
// be checked before any narrowing: the low 32 bits of -9223372036854775808 are all zero, so a
// narrowed copy would pass as key 0. A release cannot be a repeat, and 1 does not stand for true.
INSTANTIATE_TEST_SUITE_P(
    Keys, RefusedKey,
    testing::Values(Refused{"", "not JSON"}, Refused{"{\"code\":97,", "not JSON"},
                    Refused{"[97, true]", "not a JSON object"}, Refused{"97", "not a JSON object"},
                    Refused{"{\"down\":true}", "\"code\" must be an integer"},
                    Refused{"{\"code\":\"97\",\"down\":true}", "\"code\" must be an integer"},
                    Refused{"{\"code\":97.5,\"down\":true}", "\"code\" must be an integer"},
                    Refused{"{\"code\":-1,\"down\":true}", "out of range"},
                    Refused{"{\"code\":255,\"down\":true}", "out of range"},
                    Refused{"{\"code\":18446744073709551615,\"down\":true}", "out of range"},
                    Refused{"{\"code\":-9223372036854775808,\"down\":true}", "out of range"},
                    Refused{"{\"code\":97}", "\"down\" must be true or false"},
                    Refused{"{\"code\":97,\"down\":1}", "\"down\" must be true or false"},
                    Refused{"{\"code\":97,\"down\":true,\"repeat\":\"no\"}", "\"repeat\""},
                    Refused{"{\"code\":97,\"down\":false,\"repeat\":true}", "release"},
                    Refused{"{\"code\":97,\"down\":true,\"alt\":true}", "unknown field \"alt\""}),
    refused_name);

class RefusedEvent : public testing::TestWithParam<Refused> {};

TEST_P(RefusedEvent, GivesTheReasonAndNoInput) {
    // Unlike the key parser, this one needs the vehicle names, to check the "model" of an
    // enter-vehicle request.
    const serve::ParsedRequest r = parse_event_request(GetParam().body, Vehicles);
    EXPECT_FALSE(r.input.has_value());
    EXPECT_NE(r.error.find(GetParam().why), std::string::npos) << r.error;
}

// Fields are checked per event, so "ms" is known to arrest but unknown to kill. Event names are
// case-sensitive ("Kill" is refused), unlike model names. A null level is an error, whereas a
// missing one is taken as a raise. 600001 is one past the longest arrest taken, and 1e400 is
// beyond what a double can hold, so it already fails as JSON.
INSTANTIATE_TEST_SUITE_P(
    Events, RefusedEvent,
    testing::Values(Refused{"not json", "not JSON"}, Refused{"null", "not a JSON object"},
                    Refused{"{}", "\"event\" must be a name"},
                    Refused{"{\"event\":3}", "\"event\""},
                    Refused{"{\"event\":\"explode\"}", "unknown event \"explode\""},
                    Refused{"{\"event\":\"Kill\"}", "unknown event"},
                    Refused{"{\"event\":\"kill\",\"ms\":5}", "unknown field \"ms\""},
                    Refused{"{\"event\":\"arrest\"}", "\"ms\" must be an integer"},
                    Refused{"{\"event\":\"arrest\",\"ms\":0}", "out of range"},
                    Refused{"{\"event\":\"arrest\",\"ms\":600001}", "out of range"},
                    Refused{"{\"event\":\"arrest\",\"ms\":2.5}", "must be an integer"},
                    Refused{"{\"event\":\"wanted\",\"level\":6}", "out of range"},
                    Refused{"{\"event\":\"wanted\",\"level\":-1}", "out of range"},
                    Refused{"{\"event\":\"wanted\",\"level\":null}", "must be an integer"},
                    Refused{"{\"event\":\"turn\"}", "\"degrees\" must be a number"},
                    Refused{"{\"event\":\"turn\",\"degrees\":\"45\"}", "must be a number"},
                    Refused{"{\"event\":\"turn\",\"degrees\":360.5}", "out of range"},
                    Refused{"{\"event\":\"turn\",\"degrees\":1e400}", "not JSON"},
                    Refused{"{\"event\":\"move\",\"ahead\":-1000.5}", "out of range"},
                    Refused{"{\"event\":\"move\",\"x\":1}", "unknown field \"x\""},
                    Refused{"{\"event\":\"enter-vehicle\"}",
                            "\"model\" must be a vehicle model name"},
                    Refused{"{\"event\":\"enter-vehicle\",\"model\":7}", "vehicle model name"},
                    Refused{"{\"event\":\"enter-vehicle\",\"model\":\"s_m_y_fireman_01\"}",
                            "\"s_m_y_fireman_01\" is not a vehicle model"},
                    Refused{"{\"event\":\"leave-vehicle\",\"model\":\"asea\"}", "unknown field"}),
    refused_name);

class RefusedControl : public testing::TestWithParam<Refused> {};

TEST_P(RefusedControl, GivesTheReasonAndNoRequest) {
    // Control requests have their own result type, which carries a request in place of an input.
    const serve::ParsedControl r = serve::parse_control_request(GetParam().body);
    EXPECT_FALSE(r.request.has_value());
    EXPECT_NE(r.error.find(GetParam().why), std::string::npos) << r.error;
}

// Steps run from 1 to 600 frames, so 0 and 601 are the nearest refusals. Speed takes just 1, 4 and
// 0, so a range check alone is not enough: 2 lies inside the range and gets a reason that lists
// the choices, while 8 and -1 fall outside it. The last case has a valid factor and is refused for
// its extra field alone.
INSTANTIATE_TEST_SUITE_P(
    Control, RefusedControl,
    testing::Values(Refused{"{\"action\":", "not JSON"},
                    Refused{"[\"pause\"]", "not a JSON object"},
                    Refused{"{}", "\"action\" must be a name"},
                    Refused{"{\"action\":1}", "\"action\" must be a name"},
                    Refused{"{\"action\":\"stop\"}", "unknown action \"stop\""},
                    Refused{"{\"action\":\"pause\",\"frames\":1}", "unknown field \"frames\""},
                    Refused{"{\"action\":\"step\"}", "\"frames\" must be an integer"},
                    Refused{"{\"action\":\"step\",\"frames\":\"3\"}", "must be an integer"},
                    Refused{"{\"action\":\"step\",\"frames\":1.5}", "must be an integer"},
                    Refused{"{\"action\":\"step\",\"frames\":0}", "out of range"},
                    Refused{"{\"action\":\"step\",\"frames\":601}", "out of range"},
                    Refused{"{\"action\":\"step\",\"frames\":-1}", "out of range"},
                    Refused{"{\"action\":\"step\",\"frames\":18446744073709551615}",
                            "out of range"},
                    Refused{"{\"action\":\"speed\"}", "\"factor\" must be an integer"},
                    Refused{"{\"action\":\"speed\",\"factor\":2}", "must be 1, 4 or 0"},
                    Refused{"{\"action\":\"speed\",\"factor\":8}", "out of range"},
                    Refused{"{\"action\":\"speed\",\"factor\":-1}", "out of range"},
                    Refused{"{\"action\":\"speed\",\"factor\":4,\"x\":0}", "unknown field"}),
    refused_name);

//-----------------------------------------------------------------------------
// Taken requests
//-----------------------------------------------------------------------------

TEST(ControlRequest, TakesEveryActionWithItsParameter) {
    using serve::ControlRequest;
    struct Case {
        const char* body;
        ControlRequest::Action action;
        // A parameter that the action does not use keeps its default, 0 for frames and 1 for
        // factor, so a pause expects 0 and 1.
        int frames, factor;
    };
    // Covers both ends of the step range. Factor 0 differs from the default of 1, which shows that
    // it was read, and the last body puts the factor first, since the order of JSON members must
    // not matter.
    for (const Case& c :
         {Case{"{\"action\":\"pause\"}", ControlRequest::Pause, 0, 1},
          Case{"{\"action\":\"resume\"}", ControlRequest::Resume, 0, 1},
          Case{"{\"action\":\"step\",\"frames\":1}", ControlRequest::Step, 1, 1},
          Case{"{\"action\":\"step\",\"frames\":600}", ControlRequest::Step, 600, 1},
          Case{"{\"action\":\"speed\",\"factor\":4}", ControlRequest::Speed, 0, 4},
          Case{"{\"action\":\"speed\",\"factor\":0}", ControlRequest::Speed, 0, 0},
          Case{"{\"factor\":1,\"action\":\"speed\"}", ControlRequest::Speed, 0, 1}}) {
        const serve::ParsedControl r = serve::parse_control_request(c.body);
        // Must be an ASSERT: the lines below dereference the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(r.request.has_value()) << c.body << ": " << r.error;
        EXPECT_EQ(r.request->action, c.action) << c.body;
        EXPECT_EQ(r.request->frames, c.frames) << c.body;
        EXPECT_EQ(r.request->factor, c.factor) << c.body;
    }
}

TEST(KeyRequest, TakesPressesRepeatsAndReleasesAcrossTheCodeRange) {
    struct Case {
        const char* body;
        int code;
        bool down, repeat;
    };
    // Codes 0 and 254 are the two ends of the accepted range. "repeat" may be left out, or given
    // as false with a release.
    for (const Case& c : {Case{"{\"code\":97,\"down\":true}", 97, true, false},
                          Case{"{\"code\":98,\"down\":true,\"repeat\":true}", 98, true, true},
                          Case{"{\"code\":8,\"down\":false}", 8, false, false},
                          Case{"{\"code\":0,\"down\":false,\"repeat\":false}", 0, false, false},
                          Case{"{\"code\":254,\"down\":true}", 254, true, false}}) {
        const serve::ParsedRequest r = parse_key_request(c.body);
        ASSERT_TRUE(r.input.has_value()) << c.body << ": " << r.error;
        const sim::TimedEvent& e = r.input->event;
        EXPECT_EQ(e.kind, sim::TimedEvent::Key);
        EXPECT_EQ(e.key.key, static_cast<std::uint32_t>(c.code)) << c.body;
        // The message holds the opposite of the request's "down": 0 for a press or a repeat, 1 for
        // a release.
        EXPECT_EQ(e.key.is_up_now, c.down ? 0 : 1) << c.body;
        // Groups as (down && !repeat) ? 0 : 1. Only a fresh press finds the key up before it; a
        // repeat and a release both find it down.
        EXPECT_EQ(e.key.was_down_before, c.down && !c.repeat ? 0 : 1) << c.body;
    }
}

TEST(KeyRequest, MakesTheKeyboardMessagesOfAPressARepeatAndARelease) {
    struct Case {
        LiveInput in;
        int was_down_before, is_up_now;
    };
    // The arguments after the key are down and repeat, and repeat counts as false when left out.
    for (const Case& c :
         {Case{serve::key_input(0x65, true), 0, 0}, Case{serve::key_input(0x65, true, true), 1, 0},
          Case{serve::key_input(0x65, false), 1, 1}}) {
        const sim::KeyMessage m = c.in.event.key;
        EXPECT_EQ(m.key, 0x65u);
        // No scan code is passed in, so key_input has to derive it from the key.
        EXPECT_EQ(m.scan_code, 0x4C); // numeric keypad 5
        EXPECT_EQ(m.was_down_before, c.was_down_before);
        EXPECT_EQ(m.is_up_now, c.is_up_now);
    }
}

TEST(EventRequest, TakesEveryEventWithItsParameters) {
    using E = sim::TimedEvent;
    using R = sim::Relative;
    struct Case {
        const char* body;
        E::Kind kind;
        R relative;
        // One field serves whichever numeric parameter the event has: milliseconds, level, degrees
        // or distance ahead. It is 0 when the request gives none.
        double number;
        std::string name;
    };
    // "wanted" without a level and "wanted" with level 0 both give number 0; relative alone tells
    // them apart, RaiseWanted against None.
    for (const Case& c : {
             Case{"{\"event\":\"kill\"}", E::Kill, R::None, 0, ""},
             Case{"{\"event\":\"revive\"}", E::Revive, R::None, 0, ""},
             Case{"{\"event\":\"arrest\",\"ms\":600000}", E::Arrest, R::None, 600000, ""},
             Case{"{\"event\":\"wanted\"}", E::Wanted, R::RaiseWanted, 0, ""},
             Case{"{\"event\":\"wanted\",\"level\":0}", E::Wanted, R::None, 0, ""},
             Case{"{\"event\":\"turn\",\"degrees\":-45}", E::Turn, R::None, -45, ""},
             Case{"{\"event\":\"move\",\"ahead\":12.5}", E::Move, R::MoveAhead, 12.5, ""},
             Case{"{\"event\":\"enter-vehicle\",\"model\":\"firetruk\"}", E::EnterVehicle, R::None,
                  0, "FIRETRUK"},
             Case{"{\"event\":\"leave-vehicle\"}", E::LeaveVehicle, R::None, 0, ""},
         }) {
        const serve::ParsedRequest r = parse_event_request(c.body, Vehicles);
        ASSERT_TRUE(r.input.has_value()) << c.body << ": " << r.error;
        EXPECT_EQ(r.input->event.kind, c.kind) << c.body;
        EXPECT_EQ(r.input->relative, c.relative) << c.body;
        // Exact comparison of doubles is sound here, as -45, 12.5 and 600000 all have exact binary
        // forms.
        EXPECT_EQ(r.input->event.number, c.number) << c.body;
        EXPECT_EQ(r.input->event.name, c.name) << c.body;
    }
}

//-----------------------------------------------------------------------------
// The command's options
//-----------------------------------------------------------------------------

TEST(ServeOptions, TakesPausedAndATraceFileAndRefusesWhatIsMissing) {
    serve::ServeOptions o;
    std::string error;
    // The scenario is given bare while the other values follow their flags. An ASSERT, since the
    // checks below mean nothing if parsing failed.
    ASSERT_TRUE(serve::parse_serve_options(
        {"my.scenario", "--paused", "--trace", "live.jsonl", "--port", "0"}, o, error))
        << error;
    EXPECT_EQ(o.scenario, "my.scenario");
    EXPECT_TRUE(o.paused);
    EXPECT_EQ(o.trace, "live.jsonl");
    EXPECT_EQ(o.port, 0);
    // A session starts unpaused unless asked, so the true above must have come from the flag.
    EXPECT_FALSE(serve::ServeOptions{}.paused);

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--trace"}, {"--trace", ""}, {"--trace", "-"}, {"--pause"}}) {
        // Fresh options each round, so nothing set by one argument list reaches the next.
        serve::ServeOptions refused;
        EXPECT_FALSE(serve::parse_serve_options(args, refused, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
