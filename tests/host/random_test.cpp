// The generator gives the C runtime's documented sequence on every platform.
#include "shell/random.h"

#include <gtest/gtest.h>

namespace {

TEST(Random, FollowsTheLinearCongruentialSequence) {
    seed_random(1);
    // state = state * 214013 + 2531011; value = (state >> 16) & 0x7FFF
    EXPECT_EQ(next_random(), 41);
    EXPECT_EQ(next_random(), 18467);
    EXPECT_EQ(next_random(), 6334);
    EXPECT_EQ(next_random(), 26500);
}

TEST(Random, StaysInRangeAndWrapsTheState) {
    seed_random(0xFFFFFFFFu);
    for (int k = 0; k < 1000; ++k) {
        const int v = next_random();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

} // namespace
