// Points in an entity's own frame, and the sine and cosine behind them: exact at
// the quarter turns, accurate between, the same bits on every platform.
#include "world/trig.h"
#include "world_fixture.h"

#include <cmath>

namespace world_test {
namespace {

//-----------------------------------------------------------------------------
// Trigonometry in degrees
//-----------------------------------------------------------------------------

struct ExactCase {
    double degrees, value;
};

// Compared without tolerance. Plain conversion to radians would fail here, as std::sin of a
// rounded pi is about 1.2e-16 and not 0. Whole turns must drop out first: 3690 is ten turns plus
// 90, so its sine is 1.
TEST(Trig, IsExactAtNotableAngles) {
    const ExactCase sines[] = {
        {0, 0},   {90, 1},   {180, 0},   {270, -1},   {360, 0},    {-90, -1},  {450, 1},  {-360, 0},
        {720, 0}, {30, 0.5}, {150, 0.5}, {210, -0.5}, {-30, -0.5}, {-3600, 0}, {3690, 1}, {-0.0, 0},
    };
    // Equality treats -0.0 and 0.0 as the same, so the sign of a zero result is not pinned.
    for (const ExactCase& c : sines) EXPECT_EQ(sim::sin_deg(c.degrees), c.value) << c.degrees;
    const ExactCase cosines[] = {
        {0, 1},    {90, 0},  {180, -1}, {270, 0},   {360, 1},    {-90, 0},    {450, 0},
        {-360, 1}, {720, 1}, {60, 0.5}, {300, 0.5}, {120, -0.5}, {240, -0.5}, {-3600, 1},
    };
    for (const ExactCase& c : cosines) EXPECT_EQ(sim::cos_deg(c.degrees), c.value) << c.degrees;
}

TEST(Trig, AgreesWithTheMathLibraryEverywhere) {
    constexpr double Pi = 3.14159265358979323846;
    // Steps of an eighth of a degree from -900 to 900, two and a half turns each way.
    for (int k = -7200; k <= 7200; ++k) {
        // The extra hundredth keeps the samples off the notable angles, which the test above
        // covers.
        const double d = k * 0.125 + 0.01;
        // Reducing in degrees adds no rounding error, whereas multiplying a large angle by a
        // rounded pi first would cost more than the 1e-15 allowed. For 900.01 the remainder is
        // about -179.99.
        const double radians = std::remainder(d, 360.0) * Pi / 180; // exact reduction first
        // ASSERT stops at the first bad angle instead of reporting up to 14401 of them.
        ASSERT_NEAR(sim::sin_deg(d), std::sin(radians), 1e-15) << d;
        ASSERT_NEAR(sim::cos_deg(d), std::cos(radians), 1e-15) << d;
    }
}

TEST(Trig, GivesPinnedBitsBetweenTheQuarterTurns) {
    // Pinned so that a change of the polynomials, or a compiler fusing their
    // operations, shows here before it changes a trace.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(sim::sin_deg(45)), 0x3FE6A09E667F3BCCull);
    // Ends in CD where the sine of the same angle ends in CC: the two differ in the last bit,
    // although mathematically they are equal. Code must not rely on them matching.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(sim::cos_deg(45)), 0x3FE6A09E667F3BCDull);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(sim::sin_deg(1)), 0x3F91DF0B2B89DD1Eull);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(sim::cos_deg(37.5)), 0x3FE963268B572492ull);
}

// A non-finite angle acts as heading 0, so sine gives 0 and cosine 1 and no NaN spreads into
// positions computed from them.
TEST(Trig, ReadsNonFiniteAnglesAsZero) {
    EXPECT_EQ(sim::sin_deg(NAN), 0.0);
    EXPECT_EQ(sim::cos_deg(INFINITY), 1.0);
    EXPECT_EQ(sim::normalize_degrees(-INFINITY), 0.0);
}

// The range includes 0 but not 360, so a full turn becomes 0. Negative angles wrap upwards: -10
// becomes 350, where a bare fmod would leave -10.
TEST(Trig, NormalizesIntoOneTurn) {
    EXPECT_EQ(sim::normalize_degrees(370), 10.0);
    EXPECT_EQ(sim::normalize_degrees(-10), 350.0);
    EXPECT_EQ(sim::normalize_degrees(360), 0.0);
    EXPECT_EQ(sim::normalize_degrees(-720), 0.0);
    EXPECT_EQ(sim::normalize_degrees(359.5), 359.5);
}

//-----------------------------------------------------------------------------
// The offset native
//-----------------------------------------------------------------------------

struct OffsetCase {
    float heading;
    sim::Vec3 offset, expected; // the entity stands at (100, 200, 30)
};

using OffsetTest = WorldTest;

// With heading h, x gains ox * cos h - oy * sin h and y gains ox * sin h + oy * cos h; z is added
// unturned. At 90 degrees the offset (56, 23) becomes (-23, 56), hence (77, 256).
TEST_F(OffsetTest, TurnsTheOffsetByTheHeadingCounterClockwise) {
    const OffsetCase cases[] = {
        {0, {0, 0, 0}, {100, 200, 30}},
        {0, {0, 5, 0}, {100, 205, 30}},
        {0, {56, 23, 3}, {156, 223, 33}},
        {90, {0, 5, 0}, {95, 200, 30}},
        {90, {56, 23, 0}, {77, 256, 30}},
        {180, {56, 23, 0}, {44, 177, 30}},
        {270, {56, 23, 3}, {123, 144, 33}},
        {-90, {0, 5, 0}, {105, 200, 30}},
        {360, {1, 2, 3}, {101, 202, 33}},
        {30, {0, 10, 0}, {95, 200 + 8.660254f, 30}},
        {45, {1, 1, 0}, {100, 200 + 1.4142135f, 30}},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "heading " << c.heading << " offset " << c.offset.x
                                        << ", " << c.offset.y << ", " << c.offset.z);
        // The settings must be in place before start(), which builds the player from them.
        settings.player_position = {100, 200, 30};
        settings.player_heading = c.heading;
        start();
        const sim::Vec3 p =
            call_vec3(native::OffsetInWorld, player(), c.offset.x, c.offset.y, c.offset.z);
        // Allows a few units in the last place, because expectations such as 200 + 8.660254f are
        // themselves rounded.
        EXPECT_FLOAT_EQ(p.x, c.expected.x);
        EXPECT_FLOAT_EQ(p.y, c.expected.y);
        EXPECT_FLOAT_EQ(p.z, c.expected.z);
    }
}

// Exact equality at an uneven heading and uneven coordinates: turning a zero offset must add
// nothing, not even a rounding error.
TEST_F(OffsetTest, AZeroOffsetIsTheEntitysOwnPositionExactly) {
    settings.player_position = {-1234.567f, 89.0123f, 4.5f};
    settings.player_heading = 123.4f;
    start();
    const sim::Vec3 p = call_vec3(native::OffsetInWorld, player(), 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(p.x, -1234.567f);
    EXPECT_EQ(p.y, 89.0123f);
    EXPECT_EQ(p.z, 4.5f);
}

TEST_F(OffsetTest, WorksForVehiclesToo) {
    // Creation needs the model loaded, or the handle below would be 0.
    load("FIRETRUK");
    const int v = call_int(native::CreateVehicle, hash("FIRETRUK"), 10.0f, 0.0f, 0.0f, 180.0f, true,
                           true, false);
    const sim::Vec3 p = call_vec3(native::OffsetInWorld, v, 0.0f, 5.0f, 0.0f);
    // Facing 180, five units ahead lies at y = -5. Exact equality holds for x because the sine of
    // 180 degrees is exactly 0.
    EXPECT_EQ(p.x, 10.0f);
    EXPECT_EQ(p.y, -5.0f);
}

// Goes through the whole native at a heading where neither sine nor cosine is a round value, so a
// change in the order or precision of the arithmetic shows up in the result.
TEST_F(OffsetTest, GivesPinnedBitsAtAnOddHeading) {
    settings.player_position = {100, 200, 30};
    settings.player_heading = 37.5f;
    start();
    const sim::Vec3 p = call_vec3(native::OffsetInWorld, player(), 56.0f, 23.0f, 3.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.x), 0x43026D20u) << p.x; // 130.42627
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.y), 0x437C5678u) << p.y; // 252.33777
    // Height takes no part in the turn, so 30 + 3 is exact.
    EXPECT_EQ(p.z, 33.0f);
}

} // namespace
} // namespace world_test
