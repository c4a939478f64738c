// keyboard_race_test.cpp: the keyboard callback on one thread while the script
// side asks and clears the table on another, as the real host does. Built with
// ThreadSanitizer (scripts/sanitize.sh), any unsynchronised access is reported.
#include "shell/keyboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

// The clock both threads read: the callback stamps with it, the queries age by it.
std::atomic<std::uint32_t> fake_tick{0xFFFF0000u}; // wraps during the test

constexpr DWORD MenuKeys[] = {VkBack,    VkNumpad0, VkNumpad1, VkNumpad2,
                              VkNumpad4, VkNumpad5, VkNumpad6, VkNumpad8};
constexpr int Messages = 400'000;

} // namespace

extern "C" DWORD GetTickCount() {
    return fake_tick.load(std::memory_order_relaxed);
}

TEST(KeyboardRace, CallbackAndScriptShareTheTableWithoutADataRace) {
    std::atomic<bool> done{false};
    std::uint64_t answers = 0;

    std::thread host([&] {
        for (int i = 0; i < Messages; ++i) {
            const DWORD key = i % 7 == 0 ? 0x100u + static_cast<DWORD>(i % 300)
                                         : MenuKeys[static_cast<std::size_t>(i) % 8];
            const BOOL up = (i / 8) % 2;
            on_keyboard_message(key, 1, 0, 0, i % 3 == 0, !up, up ? (i % 5 == 0 ? 0x80 : 1) : 0);
            fake_tick.fetch_add(static_cast<std::uint32_t>(i % 3), std::memory_order_relaxed);
        }
        done.store(true, std::memory_order_relaxed);
    });

    // The script: the queries of a menu's key reading, the hotkey consumed, and
    // records cleared, over and over until the host is done.
    while (!done.load(std::memory_order_relaxed)) {
        for (DWORD key : MenuKeys) answers += is_key_held(key) ? 1 : 0;
        answers += consume_key_release(VkNumpad1) ? 1 : 0;
        answers += is_key_just_released(VkNumpad5) ? 1 : 0;
        clear_key_record(VkNumpad2);
    }
    host.join();

    // Afterwards the table still answers from the last message of each key.
    on_keyboard_message(VkNumpad5, 1, 0, 0, 0, 0, 0);
    EXPECT_TRUE(is_key_held(VkNumpad5));
    on_keyboard_message(VkNumpad1, 1, 0, 0, 0, 1, 1);
    EXPECT_TRUE(consume_key_release(VkNumpad1));
    EXPECT_FALSE(is_key_just_released(VkNumpad1));
    RecordProperty("answers", static_cast<int>(answers % 1000));
}
