// The status line against the millisecond counter alone: a message lives 2500 ms,
// and once it has expired it stays gone, even when the counter has turned all the
// way round to the tick it was shown at (2^32 ms later, which no scenario can run).
#include "fake_host.h"
#include "menu/status.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Runs draw_status at `tick`; true when it drew (10 native calls).
bool drawn_at(std::uint32_t tick) {
    fake_host::tick = tick;
    const int before = fake_host::calls;
    draw_status();
    const int made = fake_host::calls - before;
    EXPECT_TRUE(made == 0 || made == 10) << made;
    return made == 10;
}

TEST(StatusClock, AnExpiredMessageStaysGoneAfterTheCounterTurnsRound) {
    // Shown just before the wrap, so its 2500 ms cross it.
    for (const std::uint32_t shown : {1000u, 0xFFFFFF00u}) {
        SCOPED_TRACE(shown);
        fake_host::tick = shown;
        show_status("undressed");
        EXPECT_TRUE(drawn_at(shown));
        EXPECT_TRUE(drawn_at(shown + 2499));
        EXPECT_FALSE(drawn_at(shown + 2500));
        // The counter comes round: the same ticks again, one period of 2^32 ms later.
        for (const std::uint32_t again : {shown, shown + 1, shown + 2499})
            EXPECT_FALSE(drawn_at(again)) << "revived at " << again;
        // A new message is shown as usual.
        fake_host::tick = shown + 10;
        show_status("turning to normal");
        EXPECT_TRUE(drawn_at(shown + 10));
        EXPECT_FALSE(drawn_at(shown + 2510));
    }
}

} // namespace
