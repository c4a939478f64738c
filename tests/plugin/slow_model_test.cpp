// A model slower than the 5000 ms limit: the first wait gives up but keeps the
// request, the load goes on, and the next try finds the model resident and uses it.
// Once mid-counter and once with the wait across the wrap of the tick counter.
#include "plugin_support.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace plugin_test;
using namespace native;

namespace {

constexpr std::uint32_t LimitMs = 5000;
constexpr std::uint32_t LongestFrameMs = 17;

struct SlowCase {
    const char* name;
    const char* start; // the scenario's start-tick line, if any
    bool wait_wraps;   // the first wait starts before the counter wraps and ends after
};

const SlowCase Cases[] = {
    {"MidCounter", "", false},
    // The first request lands about 1200 ms in, 1800 ms before the wrap.
    {"AcrossTheWrap", "start-tick 4294964296\n", true},
};

void PrintTo(const SlowCase& c, std::ostream* out) {
    *out << c.name;
}

class SlowModel : public testing::TestWithParam<SlowCase> {};

TEST_P(SlowModel, AFireSuitThatLoadsIn5500MsIsWornOnTheSecondTry) {
    const SlowCase& c = GetParam();
    // 330 frames at 60 frames per second: 5500 ms.
    Steps steps(std::string(c.start) + "load-frames 330 s_m_y_fireman_01\n");
    steps.open_sub_menu(0).tap("num5", 400); // the skin changer
    steps.tap("num5", 5800);                 // first try: gives up after 5000 ms
    steps.tap("num5", 1500);                 // second try
    TestRun run(steps.end());
    run.run();

    const std::uint32_t suit = hash_of("s_m_y_fireman_01");
    const Records calls = run.trace.natives();
    std::vector<std::size_t> requests;
    for (std::size_t k = 0; k < calls.size(); ++k)
        if (calls[k]->hash == RequestModel && calls[k]->args[0].i == suit) requests.push_back(k);
    ASSERT_EQ(requests.size(), 2u);

    // The first wait: polls only, for 5000 ms, then no model change and no release.
    std::size_t k = requests[0];
    const TraceRecord* first = calls[k];
    while (calls[k + 1]->hash == ModelLoaded) ++k;
    EXPECT_EQ(calls[k]->result.i, 0) << "the suit is not loaded yet";
    const std::uint32_t waited = calls[k]->tick - first->tick;
    EXPECT_GE(waited, LimitMs);
    EXPECT_LE(waited, LimitMs + LongestFrameMs);
    if (c.wait_wraps) {
        EXPECT_GT(first->tick, 0xFFFF0000u);
        EXPECT_LT(calls[k]->tick, 10'000u);
    }
    for (std::size_t j = k + 1; j < requests[1]; ++j) {
        EXPECT_NE(calls[j]->hash, SetPlayerModel);
        EXPECT_NE(calls[j]->hash, ReleaseModel) << "the request is kept";
    }

    // The second try: loaded at the first poll, worn, then released.
    ASSERT_EQ(calls[requests[1] + 1]->hash, ModelLoaded);
    EXPECT_NE(calls[requests[1] + 1]->result.i, 0);
    const Records set = run.trace.natives(SetPlayerModel);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0]->args[1].i, suit);
    const Records released = run.trace.natives(ReleaseModel);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0]->args[0].i, suit);
    EXPECT_GT(released[0]->tick - set[0]->tick, 0u);
    EXPECT_EQ(run.world().player_character()->model, suit);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowModel, testing::ValuesIn(Cases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
