// The key state table: what a key reads as, after a sequence of messages, at a
// given tick.
#include "fake_host.h"
#include "shell/keyboard.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

struct Message {
    std::uint32_t tick;
    DWORD key;
    BOOL is_up_now;
    BOOL with_alt = 0;
};

struct Case {
    std::string name;
    std::vector<Message> messages;
    DWORD key;
    std::uint32_t at;
    bool held;
    bool just_released;
};

// As loaded: every record zero (a clear only unstamps a record).
void reset_table() {
    for (KeyRecord& r : KeyStateTable) {
        r.stamped = false;
        r.tick = 0;
        r.with_alt = 0;
        r.was_down_before = 0;
        r.is_up_now = 0;
    }
}

void send(const Message& m) {
    fake_host::tick = m.tick;
    on_keyboard_message(m.key, 1, 0, 0, m.with_alt, m.is_up_now ? 1 : 0, m.is_up_now);
}

constexpr std::uint32_t T = 10'000'000;
constexpr std::uint32_t NearWrap = 0xFFFFFF00u; // 256 ms before the counter wraps

const std::vector<Case> cases = {
    // A record that holds no message reads as neither, whatever the counter says.
    {"never written, counter at 0", {}, VkNumpad5, 0, false, false},
    {"never written, counter below 5000", {}, VkNumpad5, 4999, false, false},
    {"never written, counter just past a wrap", {}, VkNumpad5, 10, false, false},
    // Held for 5000 ms after a key-down, strictly.
    {"down, same tick", {{T, VkNumpad2, 0}}, VkNumpad2, T, true, false},
    {"down, 4999 ms later", {{T, VkNumpad2, 0}}, VkNumpad2, T + 4999, true, false},
    {"down, 5000 ms later", {{T, VkNumpad2, 0}}, VkNumpad2, T + 5000, false, false},
    {"repeat pushes the window on",
     {{T, VkNumpad2, 0}, {T + 4000, VkNumpad2, 0}},
     VkNumpad2,
     T + 8999,
     true,
     false},
    // Just released for 100 ms after a key-up, strictly; never held after it.
    {"up, same tick", {{T, VkNumpad1, 0}, {T + 30, VkNumpad1, 1}}, VkNumpad1, T + 30, false, true},
    {"up, 99 ms later",
     {{T, VkNumpad1, 0}, {T + 30, VkNumpad1, 1}},
     VkNumpad1,
     T + 129,
     false,
     true},
    {"up, 100 ms later",
     {{T, VkNumpad1, 0}, {T + 30, VkNumpad1, 1}},
     VkNumpad1,
     T + 130,
     false,
     false},
    {"is-up-now 0x80 counts as up", {{T, VkNumpad1, 0x80}}, VkNumpad1, T + 50, false, true},
    // Key codes: 254 is stored, 255 and above are not.
    {"code 254 stored", {{T, 254, 0}}, 254, T + 1, true, false},
    {"code 255 ignored", {{T, 255, 0}}, 255, T + 1, false, false},
    // Alt is stored but looked at by nobody.
    {"backspace with alt is held", {{T, VkBack, 0, 1}}, VkBack, T + 10, true, false},
    // A message stamped just before the counter wraps ages like any other.
    {"down before the wrap, held across it",
     {{NearWrap, VkNumpad8, 0}},
     VkNumpad8,
     NearWrap + 4999,
     true,
     false},
    {"down before the wrap, expires after it",
     {{NearWrap, VkNumpad8, 0}},
     VkNumpad8,
     NearWrap + 5000,
     false,
     false},
    {"up before the wrap, released across it",
     {{NearWrap + 200, VkNumpad1, 1}},
     VkNumpad1,
     NearWrap + 299,
     false,
     true},
    {"up before the wrap, expires after it",
     {{NearWrap + 200, VkNumpad1, 1}},
     VkNumpad1,
     NearWrap + 300,
     false,
     false},
    // Another key's message changes nothing for this one.
    {"other key", {{T, VkNumpad2, 0}}, VkNumpad8, T + 1, false, false},
};

class KeyTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyTable, ReadsAsExpected) {
    reset_table();
    const Case& c = GetParam();
    for (const Message& m : c.messages) send(m);
    fake_host::tick = c.at;
    EXPECT_EQ(is_key_held(c.key), c.held);
    EXPECT_EQ(is_key_just_released(c.key), c.just_released);
}

std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
    std::string n = param_info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyTable, ::testing::ValuesIn(cases), case_name);

TEST(KeyTable, StoresTheMessageFieldsUnchanged) {
    reset_table();
    fake_host::tick = T;
    on_keyboard_message(VkBack, 3, 14, 1, 0x20, 0x40, 0x80);
    const KeyRecord& r = KeyStateTable[VkBack];
    EXPECT_EQ(r.tick.load(), T);
    EXPECT_EQ(r.with_alt.load(), 0x20);
    EXPECT_EQ(r.was_down_before.load(), 0x40);
    EXPECT_EQ(r.is_up_now.load(), 0x80);
}

TEST(KeyTable, IgnoresCodesFrom255Up) {
    reset_table();
    fake_host::tick = T;
    for (DWORD key : {255u, 256u, 0x1000u, 0xFFFFFFFFu}) on_keyboard_message(key, 1, 0, 0, 0, 0, 0);
    for (DWORD k = 0; k < KeyCount; ++k) {
        EXPECT_FALSE(KeyStateTable[k].stamped.load()) << k;
        EXPECT_EQ(KeyStateTable[k].tick.load(), 0u) << k;
    }
}

TEST(KeyTable, ClearForgetsTheMessageUntilTheNextOne) {
    reset_table();
    send({T, VkNumpad5, 0, 1});
    clear_key_record(VkNumpad5);
    EXPECT_FALSE(KeyStateTable[VkNumpad5].stamped.load());
    for (std::uint32_t at : {0u, 1u, 4999u, T, T + 1}) {
        fake_host::tick = at;
        EXPECT_FALSE(is_key_held(VkNumpad5)) << at;
        EXPECT_FALSE(is_key_just_released(VkNumpad5)) << at;
    }
    send({T + 10, VkNumpad5, 0});
    EXPECT_TRUE(is_key_held(VkNumpad5));
}

TEST(KeyTable, ConsumingAReleaseActsOnItOnce) {
    reset_table();
    send({T, VkNumpad1, 1});
    fake_host::tick = T + 20;
    EXPECT_TRUE(consume_key_release(VkNumpad1));
    EXPECT_FALSE(consume_key_release(VkNumpad1));
    EXPECT_FALSE(is_key_just_released(VkNumpad1));
}

} // namespace
