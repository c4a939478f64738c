// history_marks_test.cpp: the timeline's marks as the history answers them: every
// mark while they fit the buckets asked for, else one per span and kind with the
// count of those merged into it and the frame of the last; only those after `since`;
// and counts that still hold after the later frames are dropped.
#include "serve/history.h"

#include "scenario/keys.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace {

using nlohmann::json;

sim::TimedEvent key(std::uint32_t code, bool down) {
    sim::TimedEvent e;
    e.kind = sim::TimedEvent::Key;
    e.key = down ? sim::key_down(code) : sim::key_up(code);
    return e;
}

sim::TimedEvent world(sim::TimedEvent::Kind kind) {
    sim::TimedEvent e;
    e.kind = kind;
    return e;
}

// Frames 1 to 1000: num2 pressed every third frame (3 to 999) and released the frame
// after; a kill at 500, a revive at 501 and a kill at 502; status texts at 10 and 990
// and a break at 502.
class TimelineMarks : public testing::Test {
  protected:
    void SetUp() override {
        for (std::uint64_t f = 1; f <= 1000; ++f) {
            if (f % 3 == 1 && f > 1) history.add(f, 0, key(0x62, false));
            if (f % 3 == 0) history.add(f, 0, key(0x62, true));
            if (f == 500 || f == 502) history.add(f, 0, world(sim::TimedEvent::Kill));
            if (f == 501) history.add(f, 0, world(sim::TimedEvent::Revive));
            if (f == 10) history.mark(f, "status", "A");
            if (f == 502) history.mark(f, "break", "bp");
            if (f == 990) history.mark(f, "status", "B");
            history.ran(f);
        }
    }
    serve::InputHistory history;
};

json key_mark(std::uint64_t frame, int more = 0, std::uint64_t last = 0) {
    json m = {{"frame", frame}, {"kind", "key"}, {"text", "num2 (98)"}};
    if (more) {
        m["more"] = more;
        m["last"] = last;
    }
    return m;
}

TEST_F(TimelineMarks, BeyondTheBucketsEachSpanKeepsItsFirstMarkOfEachKindAndCountsTheRest) {
    const struct {
        std::uint64_t since;
        std::size_t buckets;
        json marks;
    } cases[] = {
        // Ten spans of 100 frames: [1, 101), [101, 201), ... [901, 1001).
        {0, 10,
         json::array({
             key_mark(3, 32, 99),
             {{"frame", 10}, {"kind", "status"}, {"text", "A"}},
             key_mark(102, 32, 198),
             key_mark(201, 33, 300),
             key_mark(303, 32, 399),
             key_mark(402, 32, 498),
             {{"frame", 500}, {"kind", "event"}, {"text", "kill"}},
             key_mark(501, 33, 600),
             {{"frame", 501}, {"kind", "event"}, {"text", "revive"}, {"more", 1}, {"last", 502}},
             {{"frame", 502}, {"kind", "break"}, {"text", "bp"}},
             key_mark(603, 32, 699),
             key_mark(702, 32, 798),
             key_mark(801, 33, 900),
             key_mark(903, 32, 999),
             {{"frame", 990}, {"kind", "status"}, {"text", "B"}},
         })},
        // After 500: five spans of 100 frames from 501.
        {500, 5,
         json::array({
             key_mark(501, 33, 600),
             {{"frame", 501}, {"kind", "event"}, {"text", "revive"}, {"more", 1}, {"last", 502}},
             {{"frame", 502}, {"kind", "break"}, {"text", "bp"}},
             key_mark(603, 32, 699),
             key_mark(702, 32, 798),
             key_mark(801, 33, 900),
             key_mark(903, 32, 999),
             {{"frame", 990}, {"kind", "status"}, {"text", "B"}},
         })},
        // Eight marks after 980 fit ten buckets: each one, as ever.
        {980, 10,
         json::array({key_mark(981),
                      key_mark(984),
                      key_mark(987),
                      key_mark(990),
                      {{"frame", 990}, {"kind", "status"}, {"text", "B"}},
                      key_mark(993),
                      key_mark(996),
                      key_mark(999)})},
        {980, 8,
         json::array({key_mark(981),
                      key_mark(984),
                      key_mark(987),
                      key_mark(990),
                      {{"frame", 990}, {"kind", "status"}, {"text", "B"}},
                      key_mark(993),
                      key_mark(996),
                      key_mark(999)})},
        // Four spans of 5 frames for those eight: [981, 986), [986, 991), ...
        {980, 4,
         json::array({key_mark(981, 1, 984),
                      key_mark(987, 1, 990),
                      {{"frame", 990}, {"kind", "status"}, {"text", "B"}},
                      key_mark(993),
                      key_mark(996, 1, 999)})},
        {1000, 10, json::array()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::parse(history.marks_text(c.since, c.buckets)), c.marks)
            << "since " << c.since << ", " << c.buckets << " buckets";
}

TEST_F(TimelineMarks, DroppedFramesTakeTheirMarksAndCountsWithThem) {
    history.drop_after(501);
    for (std::uint64_t f = 502; f <= 600; ++f) {
        if (f % 3 == 0) history.add(f, 0, key(0x62, true));
        history.ran(f);
    }
    history.mark(600, "status", "C");
    // Spans [1, 301) and [301, 601): the keys of 3 to 501 kept, then 504 to 600 anew.
    EXPECT_EQ(
        json::parse(history.marks_text(0, 2)),
        json::array(
            {key_mark(3, 99, 300),
             {{"frame", 10}, {"kind", "status"}, {"text", "A"}},
             key_mark(303, 99, 600),
             {{"frame", 500}, {"kind", "event"}, {"text", "kill"}, {"more", 1}, {"last", 501}},
             {{"frame", 600}, {"kind", "status"}, {"text", "C"}}}));
}

// 100,000 keys, one a frame: 2000 buckets of 50 frames give 2000 marks that count
// every key, from the first frame to the last; so do they after half is dropped.
TEST(TimelineMarksOfALongSession, StayWithinTheBucketsAndCountEveryKey) {
    serve::InputHistory history;
    for (std::uint64_t f = 1; f <= 100'000; ++f) {
        history.add(f, 0, key(0x61, true));
        history.add(f, 0, key(0x61, false));
        history.ran(f);
    }
    const auto check = [&](std::uint64_t since, std::size_t buckets, std::size_t size,
                           std::uint64_t first, std::uint64_t last, std::uint64_t keys) {
        const json marks = json::parse(history.marks_text(since, buckets));
        ASSERT_EQ(marks.size(), size);
        EXPECT_EQ(marks.front()["frame"], first);
        EXPECT_EQ(marks.back().value("last", marks.back()["frame"].get<std::uint64_t>()), last);
        std::uint64_t counted = 0;
        for (const json& m : marks) counted += 1 + m.value("more", std::uint64_t{0});
        EXPECT_EQ(counted, keys);
    };
    check(0, 2000, 2000, 1, 100'000, 100'000);
    check(99'000, 2000, 1000, 99'001, 100'000, 1000); // they fit: each one
    check(99'000, 999, 999, 99'001, 100'000, 1000);
    check(0, serve::MaxMarkBuckets, serve::MaxMarkBuckets, 1, 100'000, 100'000);

    history.drop_after(50'000);
    check(0, 2000, 2000, 1, 50'000, 50'000);
    for (std::uint64_t f = 50'001; f <= 50'100; ++f) {
        history.add(f, 0, key(0x61, true));
        history.ran(f);
    }
    check(0, 2000, 2000, 1, 50'100, 50'100);
    check(50'000, 2000, 100, 50'001, 50'100, 100);
}

} // namespace
