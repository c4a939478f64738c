// checker_test.cpp: each soak invariant catches what it is there for, and lets
// the plug-in's correct behaviour pass. The checker is fed by hand: key
// messages, native calls and the frame's draw list.
#include "soak/checker.h"

#include "scenario/keys.h"
#include "world/hash.h"
#include "world/native_hashes.h"
#include "world/natives.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace sim;
using namespace sim::soak;
using namespace sim::native;

namespace {

// Base tick for the hand-fed messages. Ticks are written as T0 plus an offset in milliseconds, and
// end() subtracts T0 again to get the elapsed time. Being far above zero, it leaves room to place
// a key some seconds before an event without the unsigned tick wrapping.
constexpr std::uint32_t T0 = 5'000'000;

// Menu captions are 18 characters wide, so "SPAWN PARTNER" (13) gets five trailing spaces. A
// switch's state is appended after the padding. resize would also cut a caption longer than 18, so
// keep captions within that length.
const std::string Padded(const char* caption) {
    std::string s(caption);
    s.resize(18, ' ');
    return s;
}

// Feeds one checker by hand. A test queues keys, native calls and draw items, then closes the
// frame with end(). GoogleTest builds a new fixture for each test, so no key, select or failure
// carries over. The table-driven tests need that separation between their cases too, so they make
// their own World and checker.
class CheckerTest : public ::testing::Test {
  protected:
    // The checker has to know its world before the first message, because the draw list and the
    // entity tables it judges live there.
    void SetUp() override { check.attach(world); }

    // Stamps the message with the current frame number. It does not advance the frame, so several
    // keys and calls can share one until end() is called.
    void key(std::uint32_t tick, const KeyMessage& m) { check.key_message(frame, tick, m); }
    // Reports one native call as if the game had just answered it. The ASSERT leaves only this
    // helper, so the test itself runs on after an unknown hash.
    void call(std::uint32_t tick, std::uint64_t hash, std::vector<std::uint64_t> args = {},
              std::uint64_t result = 0) {
        const NativeSpec* native = find_native(hash);
        ASSERT_NE(native, nullptr);
        // Pads missing arguments with zeros up to the count in the native's spec, so a test names
        // just the ones it cares about. Extra arguments would be dropped silently.
        args.resize(native->args.size());
        NativeResult r;
        // Only the first result slot is set. For a creation it is the new entity's handle, and
        // zero stands for a creation that failed.
        r.slots[0] = result;
        check.native_call(frame, tick, *native, args.data(), static_cast<int>(args.size()), r);
    }
    // Queues a text as the plug-in would draw it. A menu row is a text followed by its rectangle,
    // and opaque black marks the selected row. A centred text is the status line and gets no
    // rectangle, which would otherwise count as part of a menu.
    void text(const std::string& s, bool selected = false, bool centred = false) {
        DrawItem item;
        item.kind = DrawItem::Text;
        item.text.text = s;
        item.text.style.centre = centred;
        if (selected) item.text.style.colour = {0, 0, 0, 255};
        world.last_draw_list.push_back(item);
        if (!centred) {
            DrawItem rect;
            rect.kind = DrawItem::Rect;
            world.last_draw_list.push_back(rect);
        }
    }
    // Draws the title and five rows, with the selected row last so that it lies on top of its
    // neighbours. With selected = 2 the order is title, rows 0, 1, 3, 4, then 2. The index must be
    // from 0 to 4, since rows[selected] is read unchecked.
    void main_menu(int selected) {
        const char* rows[] = {"ON DUTY", "EQUIPMENT", "REQUEST PARTNER", "REQUEST VEHICLE",
                              "ACCEPT CALL"};
        text("CINDERLOCK!");
        for (int i = 0; i < 5; ++i)
            if (i != selected) text(rows[i]);
        text(rows[selected], true);
    }
    // Ends the frame at tick; true when every invariant held.
    bool end(std::uint32_t tick) {
        // The frame number is used first and then stepped, so the next keys and calls belong to
        // the following frame. The null pointer says the host had no fault.
        const bool ok = check.end_frame({frame++, tick, tick - T0, nullptr});
        // Each frame draws its own list. Without this the next frame would show two menus.
        world.last_draw_list.clear();
        return ok;
    }
    // Name of the broken invariant, or "none". It can be asked in mid-frame, because some
    // invariants fail at the native call itself and do not wait for end().
    std::string broken() const { return check.failure() ? check.failure()->check : "none"; }

    // Declared before the checker attached to it, so it is destroyed after it.
    World world;
    InvariantChecker check;
    std::uint64_t frame = 0;
};

//-----------------------------------------------------------------------------
// Keys behind navigation and selects
//-----------------------------------------------------------------------------

TEST_F(CheckerTest, NavigationSoundNeedsAMenuKeyHeldOrTheHotkeyJustReleased) {
    struct Case {
        const char* name;
        // Listed oldest first, since the loop feeds them in this order: a down 300 ms before the
        // sound, then an up 100 ms before it.
        std::vector<std::pair<std::uint32_t, KeyMessage>> keys; // (ms before the sound, message)
        bool ok;
    };
    // Code 0x165 has the low byte of the select key, 0x65. A checker that cut the code to a byte
    // would take it for a select and let the sound pass.
    const KeyMessage odd_code = [] {
        KeyMessage m = key_down(0x65);
        m.key = 0x165;
        return m;
    }();
    // The limits are exclusive and tested on both sides. A down counts as held while it is under
    // 5000 ms old, so 4999 passes and 5000 fails. A hotkey release counts for under 100 ms, so 99
    // passes and 100 fails.
    const std::vector<Case> cases = {
        {"no key at all", {}, false},
        {"select held", {{10, key_down(0x65)}}, true},
        {"down held 4999 ms", {{4999, key_down(0x62)}}, true},
        {"down stuck 5000 ms", {{5000, key_down(0x62)}}, false},
        {"select released", {{300, key_down(0x65)}, {100, key_up(0x65)}}, false},
        {"hotkey released 99 ms ago", {{99, key_up(0x61)}}, true},
        {"hotkey released 100 ms ago", {{100, key_up(0x61)}}, false},
        {"code 0x165 is no select key", {{10, odd_code}}, false},
        {"an ignored key held", {{10, key_down(0x63)}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        InvariantChecker fresh;
        fresh.attach(w);
        // Ten seconds past T0, so the longest offset in the table (5000 ms) still lands after T0.
        const std::uint32_t at = T0 + 10'000;
        for (const auto& [before, m] : c.keys) fresh.key_message(0, at - before, m);
        const NativeSpec* native = find_native(PlaySound);
        const std::uint64_t args[4] = {};
        fresh.native_call(1, at, *native, args, 4, NativeResult{});
        EXPECT_EQ(!fresh.failure(), c.ok);
        if (fresh.failure()) {
            EXPECT_EQ(fresh.failure()->check, "nav-needs-key");
        }
    }
}

// No key and no sound come first, so the non-zero handle is refused at the call, before any frame
// ends.
TEST_F(CheckerTest, EntitiesComeOnlyFromASelectUnderWay) {
    call(T0, CreateVehicle, {}, 7);
    EXPECT_EQ(broken(), "user-action");
}

// The held key and the sound at T0 + 150 start a select that allows two entities. The vehicle and
// the first blip use them up, and the second blip fails.
TEST_F(CheckerTest, ASelectMayCreateTwoEntitiesAndNotAThird) {
    key(T0, key_down(0x65));
    call(T0 + 150, PlaySound);
    call(T0 + 150, CreateVehicle, {}, 7);
    call(T0 + 150, AddBlip, {}, 8);
    EXPECT_EQ(broken(), "none");
    call(T0 + 150, AddBlip, {}, 9);
    EXPECT_EQ(broken(), "user-action");
}

// Key 0x65 is still down at T0 + 167, but the main menu drawn in the frame before has closed the
// select, so the vehicle has no action to belong to.
TEST_F(CheckerTest, TheMenuDrawnAgainEndsTheSelect) {
    key(T0, key_down(0x65));
    call(T0 + 150, PlaySound);
    main_menu(0);
    EXPECT_TRUE(end(T0 + 150));
    call(T0 + 167, CreateVehicle, {}, 7);
    EXPECT_EQ(broken(), "user-action");
}

// The same call as in the test of an entity without a select, but with handle 0: nothing was made,
// so no action is needed.
TEST_F(CheckerTest, AFailedCreationIsNoEntity) {
    call(T0, CreateVehicle, {}, 0);
    EXPECT_EQ(broken(), "none");
}

// The first frame shows the main menu on ACCEPT CALL, the next one the call menu, with neither key
// nor sound between them. CALL #1 is selected and therefore drawn last, so the menu itself is well
// formed and the jump is what fails.
TEST_F(CheckerTest, SubMenuOpensOnlyFromASelect) {
    main_menu(4);
    EXPECT_TRUE(end(T0));
    text("CALL OPTIONS");
    text(Padded("CALL #2"));
    text(Padded("CALL #3"));
    text(Padded("CALL #1"), true);
    EXPECT_FALSE(end(T0 + 17));
    EXPECT_EQ(broken(), "select-needs-key");
}

TEST_F(CheckerTest, SwitchFlipsOnlyOnASelect) {
    // Draws the same menu with a chosen switch state, so two frames differ in nothing but the text
    // after the padded caption.
    const auto duty = [&](const char* state) {
        text("FIRE FIGHTER OPTIONS: ");
        text(Padded("SUIT UP"));
        text(Padded("OFF DUTY"));
        text(Padded("BROADCAST ON DUTY") + state, true);
    };
    duty(" [OFF]");
    EXPECT_TRUE(end(T0));
    key(T0, key_down(0x65));
    call(T0 + 17, PlaySound);
    duty(" [ON]");
    EXPECT_TRUE(end(T0 + 17));
    // The key is still held here, but no new navigation sound was played. A held key alone does
    // not allow the switch to flip back.
    duty(" [OFF]");
    EXPECT_FALSE(end(T0 + 34));
    EXPECT_EQ(broken(), "select-needs-key");
}

//-----------------------------------------------------------------------------
// The screen
//-----------------------------------------------------------------------------

TEST_F(CheckerTest, ACompleteMenuPasses) {
    for (int selected = 0; selected < 5; ++selected) {
        main_menu(selected);
        EXPECT_TRUE(end(T0 + static_cast<std::uint32_t>(selected) * 17));
    }
    EXPECT_EQ(check.stats().menu_frames, 5u);
}

TEST_F(CheckerTest, BrokenMenusAreCaught) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> rows; // (text, selected)
        const char* check;
    };
    // Each list breaks one thing, and the expected name tells which invariant must report it. The
    // selected row drawn second, for instance, has all its captions, so it must come out as
    // "selected-row" and not as "menu-complete". Page 2 of 1 is likewise a fault of the selection,
    // not of the rows.
    const std::vector<Case> cases = {
        {"a row missing",
         {{"CINDERLOCK!", false},
          {"ON DUTY", false},
          {"EQUIPMENT", false},
          {"REQUEST VEHICLE", false},
          {"ACCEPT CALL", true}},
         "menu-complete"},
        {"rows without a title", {{"ON DUTY", true}}, "menu-complete"},
        {"a row twice",
         {{"CINDERLOCK!", false},
          {"ON DUTY", false},
          {"ON DUTY", false},
          {"EQUIPMENT", false},
          {"REQUEST PARTNER", false},
          {"REQUEST VEHICLE", false},
          {"ACCEPT CALL", true}},
         "menu-complete"},
        {"two menus",
         {{"CINDERLOCK!", false},
          {"ON DUTY", false},
          {"EQUIPMENT", false},
          {"REQUEST PARTNER", false},
          {"REQUEST VEHICLE", false},
          {"ACCEPT CALL", true},
          {"PARTNER OPTIONS: ", false},
          {Padded("SPAWN PARTNER"), true}},
         "one-menu"},
        {"no row selected",
         {{"CINDERLOCK!", false},
          {"ON DUTY", false},
          {"EQUIPMENT", false},
          {"REQUEST PARTNER", false},
          {"REQUEST VEHICLE", false},
          {"ACCEPT CALL", false}},
         "selected-row"},
        {"selected row under its neighbours",
         {{"CINDERLOCK!", false},
          {"ON DUTY", true},
          {"EQUIPMENT", false},
          {"REQUEST PARTNER", false},
          {"REQUEST VEHICLE", false},
          {"ACCEPT CALL", false}},
         "selected-row"},
        {"grid page out of range",
         {{"SKIN CHANGER   2 / 1", false}, {"FIRE SUIT", true}},
         "selected-row"},
        {"caption not padded",
         {{"PARTNER OPTIONS: ", false}, {"SPAWN PARTNER", true}},
         "menu-complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        InvariantChecker fresh;
        fresh.attach(w);
        for (const auto& [s, selected] : c.rows) {
            text(s, selected);
            // text() writes to the fixture's world, so the list is copied to this case's own. The
            // copy after the last row holds the whole menu.
            w.last_draw_list = world.last_draw_list;
        }
        world.last_draw_list.clear();
        EXPECT_FALSE(fresh.end_frame({0, T0, 0, nullptr}));
        ASSERT_TRUE(fresh.failure());
        EXPECT_EQ(fresh.failure()->check, c.check) << fresh.failure()->message;
    }
}

TEST_F(CheckerTest, ARectangleWithoutItsTextIsAnIncompleteMenu) {
    // A complete menu has six texts and six rectangles. The seventh rectangle has no text, as if a
    // row's caption had been lost.
    main_menu(2);
    DrawItem rect;
    rect.kind = DrawItem::Rect;
    world.last_draw_list.push_back(rect);
    EXPECT_FALSE(end(T0));
    EXPECT_EQ(broken(), "menu-complete");
}

//-----------------------------------------------------------------------------
// The status line
//-----------------------------------------------------------------------------

TEST_F(CheckerTest, AMessageLastsAtMost2500MsAfterTheActionThatSetIt) {
    // The held key and its sound are the action that sets the message at T0. It may still be drawn
    // at an age of 2499 ms and must be gone at 2500. Drawing it again in between does not restart
    // the time.
    key(T0, key_down(0x65));
    call(T0, PlaySound);
    text("all equipment added", false, true);
    EXPECT_TRUE(end(T0));
    text("all equipment added", false, true);
    EXPECT_TRUE(end(T0 + 2499));
    text("all equipment added", false, true);
    EXPECT_FALSE(end(T0 + 2500));
    EXPECT_EQ(broken(), "status-line");
}

// The status line's own drawing, its black outline included, renews nothing.
TEST_F(CheckerTest, TheStatusLinesOutlineIsNoAction) {
    key(T0, key_down(0x65));
    call(T0, PlaySound);
    text("all equipment added", false, true);
    EXPECT_TRUE(end(T0));
    // If this call counted as an action, the message would be fresh again at T0 + 2500 and the
    // frame would pass.
    call(T0 + 2500, TextOutlineBlack);
    text("all equipment added", false, true);
    EXPECT_FALSE(end(T0 + 2500));
    EXPECT_EQ(broken(), "status-line");
}

TEST_F(CheckerTest, OnlyWholeMessagesOneAtATime) {
    const std::vector<std::vector<std::string>> cases = {
        {"all equipment"},                      // cut short
        {"FIRETRUK spawned", "POLMAV spawned"}, // two at once
        {"undressed "},                         // not the message
    };
    for (const auto& texts : cases) {
        World w;
        InvariantChecker fresh;
        fresh.attach(w);
        // An action at the same tick lets a new message appear, so the frame can fail only for the
        // texts themselves.
        const NativeSpec* native = find_native(RequestModel); // any action
        const std::uint64_t args[1] = {0};
        fresh.native_call(0, T0, *native, args, 1, NativeResult{});
        for (const std::string& s : texts) {
            DrawItem item;
            item.text.text = s;
            item.text.style.centre = true;
            w.last_draw_list.push_back(item);
        }
        EXPECT_FALSE(fresh.end_frame({0, T0, 0, nullptr})) << texts[0];
    }
}

TEST_F(CheckerTest, TheMessageRuleHoldsAcrossTheWrap) {
    // 256 ms before the counter wraps, so both frames below come after it. The age must be taken
    // by unsigned subtraction, which still gives 2499 and 2500. The frames are ended by hand
    // because end() would work out the elapsed time from T0.
    const std::uint32_t before_wrap = 0xFFFFFF00u;
    key(before_wrap, key_down(0x65));
    call(before_wrap, PlaySound);
    text("undressed", false, true);
    EXPECT_TRUE(check.end_frame({0, before_wrap + 2499, 100, nullptr})); // wrapped: 0x9C3
    world.last_draw_list.clear();
    text("undressed", false, true);
    EXPECT_FALSE(check.end_frame({1, before_wrap + 2500, 117, nullptr}));
    EXPECT_EQ(broken(), "status-line");
}

//-----------------------------------------------------------------------------
// Models, memory and the host
//-----------------------------------------------------------------------------

TEST_F(CheckerTest, WaitingOnAModelTheGameLacksIsCaught) {
    const std::uint32_t asea = name_hash("asea");
    // The result is 0, so the model is not loaded yet. Waiting is fine while the game's data has
    // the model. The same question fails at once when in_data is false, because the wait could not
    // end.
    call(T0, ModelLoaded, {asea});
    EXPECT_EQ(broken(), "none");
    world.model_info_by_name("asea")->in_data = false;
    call(T0, ModelLoaded, {asea});
    EXPECT_EQ(broken(), "missing-model-wait");
}

TEST_F(CheckerTest, ACallTheGameIgnoresIsCaught) {
    EXPECT_TRUE(end(T0));
    // Stands in for a refused call after a first frame without one. The note supplies the reason,
    // which the failure message repeats after its own prefix.
    world.calls_ignored = 1;
    world.note("no such weapon 0x12345678: nothing given to character 1");
    EXPECT_FALSE(end(T0 + 16));
    EXPECT_EQ(broken(), "game-refuses");
    EXPECT_EQ(check.failure()->message, "the script made a call the game ignores: no such weapon "
                                        "0x12345678: nothing given to character 1");
}

TEST_F(CheckerTest, TheDrawListIsBounded) {
    // These rectangles have no texts either, yet the expected failure is "memory" and not
    // "menu-complete": the size of the list is judged first.
    for (int i = 0; i < 70; ++i) {
        DrawItem rect;
        rect.kind = DrawItem::Rect;
        world.last_draw_list.push_back(rect);
    }
    EXPECT_FALSE(end(T0));
    EXPECT_EQ(check.failure()->check, "memory");
}

TEST_F(CheckerTest, EntitiesBeyondTheUsersActionsAreCaught) {
    EXPECT_TRUE(end(T0)); // the start: no entities
    // Put straight into the world with no creation call, so the check at the call sees nothing.
    // The entity count at the end of the frame has to catch it.
    world.vehicles[5] = Vehicle{};
    EXPECT_FALSE(end(T0 + 17));
    EXPECT_EQ(broken(), "memory");
}

TEST_F(CheckerTest, AHostFaultEndsTheRun) {
    const std::string fault = "native 0x0000000000000001 is unknown to the simulated game";
    // The fault text goes in by pointer as the frame's last field and must come out unchanged as
    // the failure message.
    EXPECT_FALSE(check.end_frame({0, T0, 0, &fault}));
    EXPECT_EQ(broken(), "host-contract");
    EXPECT_EQ(check.failure()->message, fault);
}

TEST_F(CheckerTest, TheScriptMustNotReturn) {
    // Fails as soon as the event is reported; no frame has to end first.
    check.host_event(3, T0, "scriptReturned", -1);
    EXPECT_EQ(broken(), "host-contract");
}

} // namespace
