// The call trace: exact line shapes for each kind of event, and a real run whose
// every line is one JSON object.
#include "report/trace.h"
#include "scenario/scenario.h"
#include "simulation.h"
#include "world/natives.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <sstream>
#include <string>

namespace {

using sim::JsonTraceWriter;

// The float's 32 bits land in the low half of the slot. The cast yields an unsigned type, so
// widening leaves the upper half zero even for a negative float.
std::uint64_t float_slot(float f) {
    return std::bit_cast<std::uint32_t>(f);
}
// The slot holds only the address, so whatever it points at must still exist when the writer is
// called.
std::uint64_t pointer_slot(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// Each letter of args gives the kind of one argument, and result is the kind of the answer. The
// hash is fixed so that every expected line can spell it out.
sim::NativeSpec native(const char* args, char result) {
    return sim::NativeSpec{0x0123456789ABCDEFull, "a test native", args, result, nullptr};
}

//-----------------------------------------------------------------------------
// Native lines
//-----------------------------------------------------------------------------

TEST(TraceLines, NativeArgumentsByKind) {
    std::ostringstream out;
    JsonTraceWriter writer(out);
    const char* text = "say \"hi\"\n\\";
    std::int32_t width = 1280, handle = 42;
    // One slot per letter of "ihbfsor", in that order. The first has a zero upper half, so
    // printing -1 takes the low 32 bits read as signed; the whole slot would read as 4294967295.
    const std::uint64_t args[] = {
        0x00000000FFFFFFFFull, // i: -1 as pushed
        0xDEADBEEFull,         // h
        1,                     // b
        float_slot(0.35f),     // f
        pointer_slot(text),    // s
        pointer_slot(&width),  // o
        pointer_slot(&handle), // r
    };
    sim::NativeResult result;
    result.set_int(7);
    // For o and r the line shows the values pointed at, 1280 and 42, not addresses. The float must
    // come out as 0.35; widened to double first, it would print as 0.3499999940395355.
    writer.native_call(3, 10000050, native("ihbfsor", 'i'), args, 7, result);
    EXPECT_EQ(out.str(), "{\"frame\":3,\"tick\":10000050,\"native\":\"0x0123456789ABCDEF\","
                         "\"args\":[-1,\"0xDEADBEEF\",1,0.35,\"say \\\"hi\\\"\\n\\\\\",1280,42],"
                         "\"result\":7}\n");
}

struct ResultCase {
    char kind;
    sim::NativeResult result;
    const char* shown; // after "args":[]
};

// Lambdas without captures convert to this plain function pointer, which lets each row of the
// table build its result in place.
sim::NativeResult result_of(void (*set)(sim::NativeResult&)) {
    sim::NativeResult r;
    set(r);
    return r;
}

TEST(TraceLines, NativeResultsByKind) {
    // The kind letter alone decides the form: 'v' shows no result even though 5 was set, and 'h'
    // is padded to eight digits, so 0x1A2B becomes 0x00001A2B. The two 'f' rows cover plain and
    // exponent notation.
    const ResultCase cases[] = {
        {'v', result_of([](sim::NativeResult& r) { r.set_int(5); }), ""},
        {'i', result_of([](sim::NativeResult& r) { r.set_int(-2); }), ",\"result\":-2"},
        {'b', result_of([](sim::NativeResult& r) { r.set_bool(true); }), ",\"result\":1"},
        {'h', result_of([](sim::NativeResult& r) { r.set_uint(0x1A2B); }),
         ",\"result\":\"0x00001A2B\""},
        {'f', result_of([](sim::NativeResult& r) { r.set_float(0.021f); }), ",\"result\":0.021"},
        {'f', result_of([](sim::NativeResult& r) { r.set_float(1e-5f); }), ",\"result\":1e-05"},
        {'V', result_of([](sim::NativeResult& r) {
             r.set_vec3({1.0f, -2.5f, 0.1f});
         }),
         ",\"result\":[1,-2.5,0.1]"},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.kind);
        std::ostringstream out;
        JsonTraceWriter writer(out);
        // With a count of 0 the argument pointer may be null, and the list is still written as [].
        writer.native_call(0, 1, native("", c.kind), nullptr, 0, c.result);
        EXPECT_EQ(out.str(),
                  std::string("{\"frame\":0,\"tick\":1,\"native\":\"0x0123456789ABCDEF\","
                              "\"args\":[]") +
                      c.shown + "}\n");
    }
}

TEST(TraceLines, ValuesThatJsonCannotHoldAsSuch) {
    std::ostringstream out;
    JsonTraceWriter writer(out);
    const char latin1[] = {'c', 'a', 'f', '\xE9', '\x01', 0};
    // JSON has no number for NaN or infinity, so both are expected as quoted strings. The two zero
    // slots are null pointers, one for text and one for an o argument, and both give null.
    const std::uint64_t args[] = {float_slot(std::bit_cast<float>(0x7FC00000u)),
                                  float_slot(-std::bit_cast<float>(0x7F800000u)),
                                  pointer_slot(latin1), 0, 0};
    writer.native_call(0, 0, native("ffsso", 'v'), args, 5, sim::NativeResult{});
    EXPECT_EQ(out.str(), "{\"frame\":0,\"tick\":0,\"native\":\"0x0123456789ABCDEF\","
                         "\"args\":[\"NaN\",\"-Infinity\",\"caf\\u00e9\\u0001\",null,null]}\n");
    EXPECT_TRUE(nlohmann::json::accept(out.str()));
}

//-----------------------------------------------------------------------------
// Host, key and world lines
//-----------------------------------------------------------------------------

TEST(TraceLines, HostKeyAndWorldEvents) {
    std::ostringstream out;
    JsonTraceWriter writer(out);
    // An argument of -1 leaves "ms" out, while 0 is a real wait and is still written.
    writer.host_event(0, 10000000, "scriptRegister", -1);
    writer.host_event(1, 10000016, "scriptWait", 0);
    writer.host_event(1, 10000016, "scriptWait", 200);
    // The fields not set here must appear as 0. Codes are written in decimal, so 0x61 shows as 97
    // and 0x4F as 79.
    sim::KeyMessage key;
    key.key = 0x61;
    key.repeats = 1;
    key.scan_code = 0x4F;
    key.was_down_before = 1;
    key.is_up_now = 1;
    // This is the largest 32-bit tick; handled as signed, it would print as -1.
    writer.key_message(30, 4294967295u, key);
    writer.world_event(31, 0, "arrest 3000");
    EXPECT_EQ(out.str(),
              "{\"frame\":0,\"tick\":10000000,\"host\":\"scriptRegister\"}\n"
              "{\"frame\":1,\"tick\":10000016,\"host\":\"scriptWait\",\"ms\":0}\n"
              "{\"frame\":1,\"tick\":10000016,\"host\":\"scriptWait\",\"ms\":200}\n"
              "{\"frame\":30,\"tick\":4294967295,\"key\":97,\"repeats\":1,\"scan_code\":79,"
              "\"is_extended\":0,\"with_alt\":0,\"was_down_before\":1,\"is_up_now\":1}\n"
              "{\"frame\":31,\"tick\":0,\"event\":\"arrest 3000\"}\n");
}

//-----------------------------------------------------------------------------
// A run of the plug-in
//-----------------------------------------------------------------------------

TEST(TraceRun, EveryLineIsOneJsonObjectInFrameOrder) {
    const sim::Scenario sc =
        sim::parse_scenario("at 100 tap num1\nat 400 kill\nend 700\n", "trace.scenario");
    std::ostringstream out;
    JsonTraceWriter writer(out);
    // The simulation keeps reporting through this pointer, so the writer and its stream are
    // declared first and outlive it.
    sim::Simulation run(sc, CINDERLOCK_PLUGIN_PATH, &writer);
    std::string error;
    ASSERT_TRUE(run.start(error)) << error << run.fault();
    run.run();
    // The run is finished before the stream is read, so lines written during unloading are checked
    // too.
    run.finish();
    ASSERT_FALSE(run.faulted()) << run.fault();

    std::istringstream lines(out.str());
    std::string line;
    std::uint64_t last_frame = 0, natives = 0;
    int key_ups = 0, kills = 0, registers = 0;
    while (std::getline(lines, line)) {
        // A line that is not valid JSON throws here and fails the test.
        const auto j = nlohmann::json::parse(line);
        ASSERT_TRUE(j.is_object()) << line;
        const auto frame = j.at("frame").get<std::uint64_t>();
        // Several lines may share a frame, so the number may repeat but never go down.
        EXPECT_GE(frame, last_frame) << line;
        last_frame = frame;
        EXPECT_TRUE(j.at("tick").is_number_unsigned()) << line;
        if (j.contains("native")) ++natives;
        // On a const object, operator[] needs the member to exist, so contains comes first.
        if (j.contains("key") && j["key"] == 0x61 && j["is_up_now"] == 1) ++key_ups;
        if (j.value("event", "") == "kill") ++kills;
        if (j.value("host", "") == "scriptRegister") ++registers;
    }
    // Matching the world's own counter shows that no native call was left out or written twice.
    EXPECT_EQ(natives, run.world().native_calls);
    EXPECT_EQ(key_ups, 1);
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(registers, 1);
}

} // namespace
