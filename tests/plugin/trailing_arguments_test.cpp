// Arguments that current game builds read beyond the older signatures: every call
// pushes them, with the values the game's own scripts pass.
#include "plugin_support.h"

#include <gtest/gtest.h>

using namespace plugin_test;
using namespace native;

namespace {

struct TrailingCase {
    const char* what;
    std::uint64_t hash;
    std::size_t slots; // the game's count; the last one is the trailing argument
    std::int64_t as_int;
    float as_float;
};

TEST(TrailingArguments, EveryCallPushesWhatTheGameReads) {
    // Menus drawn, a message shown, the feature tick run, a fire truck spawned.
    TestRun run(Steps().open_sub_menu(3).tap("num5", 400).tap("num5", 600).end());
    run.run();
    const TrailingCase cases[] = {
        {"rectangle", DrawRect, 9, 0, 0.0f},
        {"drawn text", DrawText, 3, 0, 0.0f},
        {"dead test", EntityDead, 2, 0, 0.0f},
        {"on the ground", VehicleOnGround, 2, 0, 5.0f},
        {"vehicle creation", CreateVehicle, 8, 0, 0.0f},
    };
    for (const TrailingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Records calls = run.trace.natives(c.hash);
        ASSERT_FALSE(calls.empty());
        for (const TraceRecord* r : calls) {
            ASSERT_EQ(r->args.size(), c.slots);
            const auto& last = r->args.back();
            if (last.kind == 'f')
                ASSERT_FLOAT_EQ(last.f, c.as_float);
            else
                ASSERT_EQ(last.i, c.as_int);
        }
    }
    EXPECT_EQ(run.world().vehicles.size(), 1u);
    EXPECT_TRUE(run.world().vehicles.begin()->second.on_ground);
}

} // namespace
