// The native-call layer: one slot per argument, packed as the host expects, and
// results read back from the slots.
#include "fake_host.h"
#include "shell/native.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

// One call mixes signed, unsigned, float, bool and pointer arguments. The count of seven shows
// that none was split over two slots or dropped.
TEST(NativeCall, PacksEachKindOfArgumentIntoOneSlot) {
    std::int32_t ref = 7;
    const char* text = "NAV_UP_DOWN";
    NativeCall(0x67C540AA08E4A6F5, -1, text, 5.0f, std::uint32_t{0xDEADBEEF}, true, &ref, 0);
    EXPECT_EQ(fake_host::init_hash, 0x67C540AA08E4A6F5u);
    ASSERT_EQ(fake_host::pushed.size(), 7u);
    EXPECT_EQ(fake_host::pushed[0], 0x00000000FFFFFFFFull); // -1: low half only
    EXPECT_EQ(fake_host::pushed[1], reinterpret_cast<std::uintptr_t>(text));
    EXPECT_EQ(fake_host::pushed[2], std::bit_cast<std::uint32_t>(5.0f)); // bit pattern, high half 0
    EXPECT_EQ(fake_host::pushed[3], 0xDEADBEEFull);
    EXPECT_EQ(fake_host::pushed[4], 1u);
    EXPECT_EQ(fake_host::pushed[5], reinterpret_cast<std::uintptr_t>(&ref));
    EXPECT_EQ(fake_host::pushed[6], 0u);
}

TEST(NativeCall, NegativeFloatKeepsTheHighHalfZero) {
    // The bits of -0.5f are 0xBF000000, with the top bit set, so widening them as a signed number
    // would fill the upper half with ones.
    NativeCall(1, -0.5f);
    ASSERT_EQ(fake_host::pushed.size(), 1u);
    EXPECT_EQ(fake_host::pushed[0] >> 32, 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(fake_host::pushed[0]),
              std::bit_cast<std::uint32_t>(-0.5f));
}

TEST(NativeCall, ReadsResultsFromTheLowHalfOfTheSlots) {
    fake_host::result[0] = 0xFFFFFFFF00000005ull; // garbage in the high half
    EXPECT_EQ(NativeCall<std::int32_t>(1), 5);
    EXPECT_TRUE(NativeCall<bool>(1));
    // The slot as a whole is not zero here, so a bool tested on all 64 bits would wrongly be true.
    fake_host::result[0] = 0x1234567800000000ull;
    EXPECT_FALSE(NativeCall<bool>(1)); // only the low half counts
    // The same bits must read as -1 or as 4294967295, depending on the result type alone.
    fake_host::result[0] = 0xFFFFFFFFull;
    EXPECT_EQ(NativeCall<std::int32_t>(1), -1);
    EXPECT_EQ(NativeCall<std::uint32_t>(1), 0xFFFFFFFFu);
    fake_host::result[0] = std::bit_cast<std::uint32_t>(0.25f);
    EXPECT_EQ(NativeCall<float>(1), 0.25f);
}

// Each component sits in the low half of its own 8-byte slot. Reading three adjacent floats from
// the first slot on would give 1.5, 0 and -2 instead.
TEST(NativeCall, CopiesAVector3OutOfThreeSlots) {
    fake_host::result[0] = std::bit_cast<std::uint32_t>(1.5f);
    fake_host::result[1] = std::bit_cast<std::uint32_t>(-2.0f);
    fake_host::result[2] = std::bit_cast<std::uint32_t>(30.0f);
    const Vector3 v = NativeCall<Vector3>(0x1899F328B0E12848, 1, 0.0f, 5.0f, 0.0f);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 30.0f);
    // The three result slots add nothing to what is pushed: four arguments, four slots.
    EXPECT_EQ(fake_host::pushed.size(), 4u);
}

} // namespace
