// The status line: its 10 calls, 2500 ms on screen, replaced or renewed at once, and
// judged by elapsed time so the counter's wrap changes nothing.
#include "plugin_support.h"

#include "model/plugin_model.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plugin_test;

namespace {

constexpr const char* FireMessage =
    "P32A Unit be advised: Reports of freak fire in your area, sending GPS coords.";
constexpr const char* CarMessage =
    "P32A Unit be advised: Reports of exploded car in your area, sending GPS coords.";

// The call options open on "CALL #2" (the fire: no model to load, so the message is
// set in the frame of the select).
Steps call_options_on_fire(const std::string& settings = "") {
    Steps steps(settings);
    steps.open_sub_menu(4).down(1);
    return steps;
}

// One-millisecond frames, so every tick is a frame.
std::string one_ms_frames(std::uint32_t start_tick) {
    return "frame-ms 1\nstart-tick " + std::to_string(start_tick) + "\n";
}

// Tick of the n-th navigation sound counted from the end (1: the last).
std::uint32_t sound_from_end(TestRun& run, std::size_t n) {
    const auto& sounds = run.world().sounds;
    return sounds[sounds.size() - n].tick;
}

//-----------------------------------------------------------------------------
// Timing
//-----------------------------------------------------------------------------

struct TimingCase {
    const char* name;
    std::uint32_t start_tick;
};

class StatusTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(StatusTiming, DrawnFromTheSelectFor2500Ms) {
    TestRun run(call_options_on_fire(one_ms_frames(GetParam().start_tick)).tap("num5").end(3000),
                false);
    run.run();
    const std::uint32_t shown = sound_from_end(run, 1);
    const sim::TextRun* r = text_run(run, FireMessage);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->first_tick, shown);
    EXPECT_EQ(r->last_tick, shown + sim::model::StatusShowMs - 1);
}

// The second case sets the message about 300 ms before the counter wraps.
INSTANTIATE_TEST_SUITE_P(Cases, StatusTiming,
                         testing::Values(TimingCase{"Plain", 10'000'000},
                                         TimingCase{"AcrossTheWrap", 4294964696u}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(StatusLine, ANewerMessageReplacesTheOldOneAtOnce) {
    TestRun run(call_options_on_fire(one_ms_frames(10'000'000))
                    .tap("num5", 1000)
                    .tap("num2")
                    .tap("num5")
                    .end(3000),
                false);
    run.run();
    const std::uint32_t second = sound_from_end(run, 1);
    const sim::TextRun* fire = text_run(run, FireMessage);
    const sim::TextRun* car = text_run(run, CarMessage);
    ASSERT_NE(fire, nullptr);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(fire->last_tick, second - 1);
    EXPECT_GE(car->first_tick, second); // after the car's model has loaded
    EXPECT_EQ(car->last_tick - car->first_tick, sim::model::StatusShowMs - 1);
}

TEST(StatusLine, TheSameTextAgainRenewsIts2500Ms) {
    TestRun run(
        call_options_on_fire(one_ms_frames(10'000'000)).tap("num5", 1000).tap("num5").end(3000),
        false);
    run.run();
    const std::uint32_t first = sound_from_end(run, 2);
    const std::uint32_t second = sound_from_end(run, 1);
    ASSERT_EQ(second - first, 1000u);
    std::size_t runs = 0;
    for (const sim::TextRun& r : run.world().text_runs) runs += r.text == FireMessage;
    EXPECT_EQ(runs, 1u);
    const sim::TextRun* r = text_run(run, FireMessage);
    EXPECT_EQ(r->first_tick, first);
    EXPECT_EQ(r->last_tick, second + sim::model::StatusShowMs - 1);
}

TEST(StatusLine, NothingIsDrawnBeforeTheFirstMessageAtAnyTick) {
    // The counter wraps through 0 one second in: no empty message appears there.
    TestRun run("start-tick 4294966296\nat 500 tap num1\nat 1500 tap num0\nend 5000\n");
    run.run();
    EXPECT_EQ(run.trace.count(native::TextWrap), 0u);
    for (const sim::TextRun& r : run.world().text_runs) EXPECT_FALSE(r.centred) << r.text;
}

//-----------------------------------------------------------------------------
// Calls
//-----------------------------------------------------------------------------

TEST(StatusLine, ALiveMessageIsTenCallsBeforeTheTick) {
    // Accept the fire, then close both menus: the main loop's frames show the message.
    TestRun run(call_options_on_fire().tap("num5").hold("num0", 300, 0).end(1000));
    run.run();
    const Records wraps = run.trace.natives(native::TextWrap);
    ASSERT_FALSE(wraps.empty());
    const Records frame = run.trace.natives_in_frame(wraps.back()->frame);
    std::vector<std::uint64_t> expected = StatusSequence;
    expected.insert(expected.end(), IdleTickSequence.begin(), IdleTickSequence.end());
    ASSERT_EQ(hashes_of(frame), expected);

    EXPECT_EQ(frame[0]->args[0].i, 0);
    EXPECT_FLOAT_EQ(frame[1]->args[0].f, 0.55f);
    EXPECT_FLOAT_EQ(frame[1]->args[1].f, 0.55f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(frame[2]->args[k].i, 255);
    EXPECT_FLOAT_EQ(frame[3]->args[0].f, 0.0f);
    EXPECT_FLOAT_EQ(frame[3]->args[1].f, 1.0f);
    EXPECT_EQ(frame[4]->args[0].i, 1);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(frame[5]->args[k].i, 0);
    EXPECT_TRUE(frame[6]->args.empty()); // the black outline takes no arguments
    EXPECT_EQ(frame[7]->args[0].s, "STRING");
    EXPECT_EQ(frame[8]->args[0].s, FireMessage);
    EXPECT_FLOAT_EQ(frame[9]->args[0].f, 0.5f);
    EXPECT_FLOAT_EQ(frame[9]->args[1].f, 0.5f);
}

// The status line asks for the black outline, where a menu row asks for none and
// keeps its 21 calls; the game draws the status text outlined and the rows plain.
TEST(StatusLine, IsOutlinedInBlackAndTheRowsAreNot) {
    TestRun run(call_options_on_fire().tap("num5", 100).end());
    run.run();
    const Records draws = run.trace.natives(native::DrawText);
    ASSERT_FALSE(draws.empty());
    const Records frame = run.trace.natives_in_frame(draws.back()->frame);
    const std::vector<std::uint64_t> hashes = hashes_of(frame);
    const auto status =
        std::search(hashes.begin(), hashes.end(), StatusSequence.begin(), StatusSequence.end());
    ASSERT_NE(status, hashes.end());
    const auto row =
        std::search(hashes.begin(), hashes.end(), RowSequence.begin(), RowSequence.end());
    ASSERT_NE(row, hashes.end());
    EXPECT_EQ(run.trace.count(native::TextOutlineBlack), run.trace.count(native::TextWrap))
        << "one black outline per status line";
    for (const TraceRecord* call : run.trace.natives(native::TextOutline))
        for (const auto& arg : call->args) EXPECT_EQ(arg.i, 0) << "a row asks for no outline";

    const sim::DrawnText* text = text_item(run.world().last_draw_list, FireMessage);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->style.outline);
    const std::string title = title_of(run.world().last_draw_list);
    const sim::DrawnText* title_text = text_item(run.world().last_draw_list, title);
    ASSERT_NE(title_text, nullptr);
    EXPECT_FALSE(title_text->style.outline);
}

TEST(StatusLine, ALongMessageWrapsWithinTheScreenAndStaysCentred) {
    TestRun run(call_options_on_fire("resolution 640 720\n").tap("num5", 100).end());
    run.run();
    const sim::DrawnText* text = text_item(run.world().last_draw_list, FireMessage);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->lines.size(), 1u);
    EXPECT_TRUE(text->style.centre);
    EXPECT_FLOAT_EQ(text->x, 0.5f);
    EXPECT_FLOAT_EQ(text->y, 0.5f);
}

} // namespace
