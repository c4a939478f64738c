// checker.cpp: the soak's invariants, checked as the frame runs and after it.
#include "soak/checker.h"

#include "model/plugin_model.h"
#include "simulation.h"
#include "soak/heap.h"
#include "soak/screen_rules.h"
#include "world/native_hashes.h"
#include "world/natives.h"

#include <cstdio>
#include <cstring>

namespace sim::soak {

namespace {

//-----------------------------------------------------------------------------
// The natives the checks watch
//-----------------------------------------------------------------------------

using namespace sim::native;

// Calls of the idle frame: drawing, the feature tick's questions, the broadcast.
// Any other call means an action is under way, which may set the status line.
constexpr std::uint64_t IdleNatives[] = {
    ScreenResolution, TextFont,    TextScale,         TextColour,        TextCentre,
    TextDropShadow,   TextOutline, TextOutlineBlack,  TextWrap,          BeginDrawnText,
    AddLiteralString, DrawText,    BeginMeasuredText, MeasuredLineCount, LineHeight,
    DrawRect,         PlayerIndex, PlayerCharacter,   BeingArrested,     ClearWantedLevel,
    EntityExists,     EntityDead,  EntityModel,
};

// Keys and times, from the model of the plug-in.
constexpr std::uint32_t SelectKey = model::SelectKey;
constexpr std::uint32_t HotKey = model::MenuHotkey;
constexpr const auto& HeldKeys = model::MenuKeys;
constexpr std::uint32_t HeldMs = model::KeyHeldMs;
constexpr std::uint32_t ReleasedMs = model::KeyReleasedMs;
constexpr std::uint32_t StatusMs = model::StatusShowMs;
constexpr std::uint32_t ModelWaitMs = model::ModelLoadLimitMs;

// Bounds of the memory check.
constexpr int EntitiesPerSelect = 2;        // a call: its incident and its blip
constexpr std::size_t MaxDrawItems = 64;    // the largest menu is 12 items
constexpr std::int64_t HeapSlack = 1 << 20; // allocator noise and estimate error
// Serves twice: as the gap between heap samples and as the warm-up that must pass before a sample
// may become the baseline.
constexpr std::uint32_t HeapSampleMs = 60'000;

// A hash missing from the list counts as an action and restarts the status line's allowed time, so
// a new drawing or per-frame native must be added here or check_screen would let stale messages
// pass.
bool idle_native(std::uint64_t hash) {
    for (std::uint64_t h : IdleNatives)
        if (h == hash) return true;
    return false;
}

// Alpha is ignored. check_screen uses this to recognise the selected row, whose text is drawn in
// black.
bool black(const Rgba& c) {
    return c.r == 0 && c.g == 0 && c.b == 0;
}

std::string quoted(std::string_view s) {
    std::string q(1, '\'');
    q.append(s);
    q.push_back('\'');
    return q;
}

} // namespace

//-----------------------------------------------------------------------------
// Keys, as the player pressed them
//-----------------------------------------------------------------------------

bool InvariantChecker::held(std::uint32_t key, std::uint32_t now) const {
    // The stamped test matters because an untouched entry has tick 0 and is_up_now 0, which would
    // read as a key pressed at the start of the run. The unsigned subtraction still gives the
    // right age when the tick counter wraps. The key is not range-checked, so callers must pass
    // one below the array's size.
    const KeySeen& k = keys_[key];
    return k.stamped && k.is_up_now == 0 && now - k.tick < HeldMs;
}

bool InvariantChecker::just_released(std::uint32_t key, std::uint32_t now) const {
    const KeySeen& k = keys_[key];
    return k.stamped && k.is_up_now != 0 && now - k.tick < ReleasedMs;
}

// Only the latest message per key is kept, so a press followed by a release before the next sound
// reads as released, not held.
void InvariantChecker::key_message(std::uint64_t, std::uint32_t tick, const KeyMessage& msg) {
    if (msg.key >= keys_.size()) return; // no key of the keyboard: nothing may change
    keys_[msg.key] = {true, tick, msg.is_up_now};
}

//-----------------------------------------------------------------------------
// During the frame
//-----------------------------------------------------------------------------

void InvariantChecker::host_event(std::uint64_t frame, std::uint32_t tick, const char* name,
                                  std::int64_t arg) {
    frame_ = frame;
    tick_ = tick;
    if (std::strcmp(name, "scriptWait") == 0 && arg == model::RestorePauseMs) {
        // The restore's pause: "turning to normal" was just set.
        have_action_ = true;
        last_action_tick_ = tick;
        // Lets the next SetPlayerModel through without a select. It is cleared by that call, or in
        // native_call when a model wait ends unloaded.
        restore_active_ = true;
    } else if (std::strcmp(name, "scriptReturned") == 0) {
        fail("host-contract", "the script function returned; it must run until unloaded");
    }
}

void InvariantChecker::world_event(std::uint64_t, std::uint32_t, const std::string& what) {
    // Raises the entity allowance in check_memory by one for each entry.
    if (what.starts_with("enter-vehicle")) ++vehicles_entered_;
}

// Runs for every PlaySound call and decides from the keys whether that sound opens a select. The
// changes that follow are judged by user_change against this decision, so the sound has to come
// before the action it announces.
void InvariantChecker::nav_sound(std::uint32_t tick) {
    ++stats_.nav_steps;
    bool any = just_released(HotKey, tick);
    for (std::uint32_t k : HeldKeys) any = any || held(k, tick);
    if (!any)
        fail("nav-needs-key", "a navigation sound played with no menu key held and no recent "
                              "release of numeric keypad 1");
    // Recomputed at each sound, so a sound played without the select key held also closes an
    // earlier select. The entity count restarts with it, giving each select its own budget.
    select_active_ = held(SelectKey, tick);
    select_entities_ = 0;
    if (select_active_) ++stats_.selects;
}

void InvariantChecker::user_change(const char* what, std::uint32_t) {
    if (select_active_) return;
    fail("user-action", std::string(what) + " with no select of the user under way");
}

void InvariantChecker::native_call(std::uint64_t frame, std::uint32_t tick,
                                   const NativeSpec& native, const std::uint64_t* args, int count,
                                   const NativeResult& result) {
    // Stored before any check runs, because fail takes the frame and tick from these members and
    // not from its arguments.
    frame_ = frame;
    tick_ = tick;
    if (!idle_native(native.hash)) {
        have_action_ = true;
        last_action_tick_ = tick;
    }
    // A model wait is the request followed by nothing but polls of its load.
    if (native.hash == RequestModel && count >= 1) {
        // A new request replaces the wait in progress and restarts its time, with the model taken
        // as not loaded until a poll says otherwise.
        model_wait_ = ModelWait{static_cast<std::uint32_t>(args[0]), tick, false};
    } else if (native.hash == ModelLoaded) {
        // A poll with no request before it opens no wait. The latest answer overwrites the
        // previous one.
        if (model_wait_) model_wait_->loaded = static_cast<std::uint32_t>(result.slots[0]) != 0;
    } else {
        // The restore's wait ended without the model: it gave up (keeping the request).
        if (model_wait_ && !model_wait_->loaded) restore_active_ = false;
        // Any native other than a request or a poll ends the wait, drawing included, so a wait
        // survives to check_model_wait only while the script does nothing but poll.
        model_wait_.reset();
    }
    // Shared by the natives that create something. A zero handle means nothing was made, so it
    // neither needs a select nor uses up the budget. With a budget of 2, the third success raises
    // the count to 3 and fails.
    const auto entity = [&](const char* what) {
        if (static_cast<std::uint32_t>(result.slots[0]) == 0) return; // creation failed
        ++stats_.entities_created;
        user_change(what, tick);
        if (++select_entities_ > EntitiesPerSelect)
            fail("user-action", "one select created " + std::to_string(select_entities_) +
                                    " entities; no action creates more than " +
                                    std::to_string(EntitiesPerSelect));
    };
    switch (native.hash) {
    case PlaySound: nav_sound(tick); break;
    case CreateCharacter: entity("a character was created"); break;
    case CreateVehicle: entity("a vehicle was created"); break;
    case StartFire: entity("a fire was started"); break;
    case AddBlip: entity("a blip was added"); break;
    case GiveWeapon:
    case GiveWeaponWithAmmo: user_change("a weapon was given", tick); break;
    case ExplodeVehicle: user_change("a vehicle was blown up", tick); break;
    case PrimaryColour:
    case SecondaryColour: user_change("a vehicle was painted", tick); break;
    case SetWantedLevel: user_change("the wanted level was set", tick); break;
    case SetPlayerModel:
        ++model_changes_;
        if (!restore_active_) user_change("the player's model was changed", tick);
        // The hold must be copied from restore_active_ before that is cleared. Clearing it makes
        // the exemption good for one model change: a second one needs another restore pause or a
        // select.
        restore_holding_ = restore_active_;
        restore_active_ = false;
        break;
    case BeingArrested:
        // The restore's hold ends once the player is up, and shows its message again.
        if (restore_holding_ && static_cast<std::uint32_t>(result.slots[0]) == 0) {
            // BeingArrested is on the idle list, so the action time is not refreshed above. It is
            // refreshed here, once, because the hold flag is dropped at the same moment; later
            // idle polls leave the status line's age running.
            restore_holding_ = false;
            have_action_ = true;
            last_action_tick_ = tick;
        }
        break;
    case RequestModel:
    case ModelLoaded:
        // Applies to the request and to every poll, so waiting on a model that is not in the
        // game's data is caught even when the request itself was not seen.
        if (count >= 1 && !world_->model_in_data(static_cast<std::uint32_t>(args[0]))) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "the script %s model 0x%08X, which the game lacks",
                          native.hash == RequestModel ? "requested" : "waits on",
                          static_cast<unsigned>(args[0]));
            fail("missing-model-wait", buf);
        }
        break;
    default: break;
    }
}

//-----------------------------------------------------------------------------
// After the frame
//-----------------------------------------------------------------------------

void InvariantChecker::fail(const char* check, std::string message) {
    // The first failure wins, since later ones may only be consequences of it. Callers can
    // therefore go on after a failure without overwriting the report.
    if (failure_) return;
    // The offset is not known while the frame runs, so it stays 0 until end_frame fills it in.
    failure_ = Failure{check, std::move(message), frame_, tick_, 0};
}

bool InvariantChecker::end_frame(Simulation& sim) {
    const VirtualClock& clock = sim.clock();
    return end_frame(FrameEnd{clock.frame(), clock.now(), clock.elapsed(),
                              sim.faulted() ? &sim.fault() : nullptr});
}

// Failures noted during the frame come first, then the host's fault, then the checks on the
// finished frame. The screen check is last because it also moves state on: it remembers the menu
// and closes the select.
bool InvariantChecker::end_frame(const FrameEnd& end) {
    frame_ = end.frame;
    tick_ = end.tick;
    ++stats_.frames;
    if (!started_) {
        started_ = true;
        // Taken at the end of the first frame, so characters and vehicles made during that frame
        // belong to the baseline. Fires and blips are left out, and must be explained by the
        // user's actions.
        start_entities_ = world_->characters.size() + world_->vehicles.size();
    }
    if (end.fault) fail("host-contract", *end.fault);
    if (!failure_) check_model_wait();
    if (!failure_) check_refused();
    if (!failure_) check_memory(end.offset);
    if (!failure_) check_screen();
    if (failure_ && failure_->offset == 0) failure_->offset = end.offset;
    return !failure_;
}

// Call it after Simulation::finish, so that a fault raised while the plug-in detaches is seen too.
bool InvariantChecker::after_finish(const Simulation& sim) {
    if (sim.faulted()) fail("host-contract", sim.fault());
    return !failure_;
}

// The script answers keys again at the latest in the first frame 5000 ms after it
// asked for a model, loaded or not.
void InvariantChecker::check_model_wait() {
    if (!model_wait_) return;
    const std::uint32_t waited = tick_ - model_wait_->since;
    // A wait begun at tick 1000 passes at 5999, having lasted 4999 ms, and fails at 6000 if it is
    // still open. The loaded flag is not consulted: a loaded model that the script goes on polling
    // breaks the limit as well.
    if (waited < ModelWaitMs) return;
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "the script has waited %u ms for model 0x%08X to load; it must give up and "
                  "answer keys again within %u ms",
                  static_cast<unsigned>(waited), static_cast<unsigned>(model_wait_->model),
                  static_cast<unsigned>(ModelWaitMs));
    fail("model-wait-limit", buf);
}

// The game ignores a weapon or a sound it lacks, so such a call is lost in the game.
void InvariantChecker::check_refused() {
    if (world_->calls_ignored == 0) return;
    std::string what = "the script made a call the game ignores";
    // Searched from the newest entry back, so the message names the latest refusal. Without a
    // matching entry the general wording stands.
    for (auto it = world_->log.rbegin(); it != world_->log.rend(); ++it)
        if (it->what.starts_with("no such ")) {
            what += ": " + it->what;
            break;
        }
    fail("game-refuses", std::move(what));
}

void InvariantChecker::check_screen() {
    const std::vector<DrawItem>& items = world_->last_draw_list;
    // Rows (left-aligned texts) in drawing order, their rectangles, the status texts.
    const DrawnText* rows[MaxDrawItems];
    std::size_t row_count = 0, rects = 0;
    const DrawnText* status = nullptr;
    for (const DrawItem& item : items) {
        if (item.kind == DrawItem::Rect) {
            ++rects;
            continue;
        }
        // Centring is what tells a status message from a menu text. The pointers kept here refer
        // into the world's draw list, which must not change while this check runs.
        if (item.text.style.centre) {
            if (status)
                return fail("status-line",
                            "two status messages on screen: " + quoted(status->text) + " and " +
                                quoted(item.text.text));
            status = &item.text;
        } else if (row_count < MaxDrawItems) {
            rows[row_count++] = &item.text;
        }
    }

    if (status) {
        ++stats_.status_frames;
        if (!is_status_message(status->text))
            return fail("status-line", quoted(status->text) + " is not a whole status message");
        if (!have_action_)
            return fail("status-line", quoted(status->text) + " shown before any action");
        // The age is counted from the last call that could have set the message. With a limit of
        // 2500 ms and an action at tick 10000, the text may still show at 12499 but not at 12500.
        const std::uint32_t age = tick_ - last_action_tick_;
        if (age >= StatusMs)
            return fail("status-line", quoted(status->text) + " still on screen " +
                                           std::to_string(age) +
                                           " ms after the last action that could set it");
    }

    // A frame without menu text leaves last_menu_ and select_active_ as they were, so an action
    // that spans several frames keeps its select until a menu is drawn again.
    if (row_count == 0) {
        if (rects != 0) fail("menu-complete", "rectangles drawn with no menu text");
        return;
    }
    ++stats_.menu_frames;
    const MenuRule* menu = find_menu_by_title(rows[0]->text);
    if (!menu)
        return fail("menu-complete", "the first menu text of the frame, " + quoted(rows[0]->text) +
                                         ", is no menu title");
    for (std::size_t i = 1; i < row_count; ++i)
        if (const MenuRule* other = find_menu_by_title(rows[i]->text))
            return fail("one-menu", "two menus on screen: " + quoted(menu->title) + " and " +
                                        quoted(other->title));
    // The title counts as a text and needs its own rectangle: a menu of 5 rows draws 6 texts and 6
    // rectangles.
    if (rects != row_count)
        return fail("menu-complete", std::to_string(row_count) + " menu texts but " +
                                         std::to_string(rects) + " rectangles in menu " +
                                         quoted(menu->title));

    // Every row exactly once.
    bool seen[16] = {};
    std::size_t selected = 0, selected_at = 0, selected_row = 0;
    // Starts after the title. Each text claims the first matching row not yet taken, so a text
    // drawn twice finds no free row and fails. The seen array is indexed by row number, so a menu
    // of more than 16 rows would need a larger one.
    for (std::size_t i = 1; i < row_count; ++i) {
        std::size_t r = 0;
        while (r < menu->rows.size() && (seen[r] || !row_matches(*menu, r, rows[i]->text))) ++r;
        if (r == menu->rows.size())
            return fail("menu-complete", quoted(rows[i]->text) + " is not a row of menu " +
                                             quoted(menu->title) + ", or is drawn twice");
        seen[r] = true;
        if (black(rows[i]->style.colour)) {
            ++selected;
            // Two positions are kept: the place in drawing order, for the rule that the selected
            // row comes last, and the row's index in the menu, for the message.
            selected_at = i;
            selected_row = r;
        }
    }
    for (std::size_t r = 0; r < menu->rows.size(); ++r)
        if (!seen[r])
            return fail("menu-complete", "menu " + quoted(menu->title) + " drawn without row " +
                                             quoted(menu->rows[r]));
    if (selected != 1)
        return fail("selected-row", "menu " + quoted(menu->title) + " shows " +
                                        std::to_string(selected) + " selected rows");
    if (!menu->grid && selected_at != row_count - 1)
        return fail("selected-row", "the selected row " + quoted(menu->rows[selected_row]) +
                                        " is not drawn over its neighbours (last)");
    if (menu->grid) {
        int page = 0, pages = 0;
        // The counter is parsed first, and the later tests run only if that succeeded. For a grid
        // of 3 pages, page 0, page 4 or a total other than 3 fails.
        if (!grid_counter(*menu, rows[0]->text, page, pages) || pages != menu->pages || page < 1 ||
            page > pages)
            return fail("selected-row", "grid title " + quoted(rows[0]->text) +
                                            " shows a page outside 1 / " +
                                            std::to_string(menu->pages));
    }
    // Opening a sub-menu and switching a flag need a select.
    if (menu != last_menu_ && menu->parent && menu->parent == last_menu_ && !select_active_)
        return fail("select-needs-key", "menu " + quoted(menu->title) + " opened from " +
                                            quoted(menu->parent->title) +
                                            " with no select (numeric keypad 5 not held)");
    // Updated only after the comparison above, which looks at one direction: from a menu to its
    // own child. Going back to the parent needs no select.
    last_menu_ = menu;
    if (menu->flag_row >= 0) {
        for (std::size_t i = 1; i < row_count; ++i) {
            if (!row_matches(*menu, static_cast<std::size_t>(menu->flag_row), rows[i]->text))
                continue;
            // An empty caption means the switch has not been drawn yet, so its first state is
            // accepted as it is. The caption is kept while other menus are shown, so a change made
            // in between is noticed on return.
            if (!last_flag_caption_.empty() && rows[i]->text != last_flag_caption_ &&
                !select_active_)
                return fail("select-needs-key", quoted(rows[i]->text) +
                                                    " switched with no select (numeric keypad 5 "
                                                    "not held)");
            last_flag_caption_ = rows[i]->text;
        }
    }
    // A title frame ends any action: the menu is back in its loop.
    select_active_ = false;
}

void InvariantChecker::check_memory(std::uint32_t offset) {
    if (world_->last_draw_list.size() > MaxDrawItems)
        return fail("memory", "the frame drew " + std::to_string(world_->last_draw_list.size()) +
                                  " items; the largest screen has fewer than " +
                                  std::to_string(MaxDrawItems));
    const std::size_t entities = world_->characters.size() + world_->vehicles.size() +
                                 world_->fires.size() + world_->blips.size();
    // With 3 entities at the start, 2 selects, 1 model change and 1 vehicle entered, the limit is
    // 3 + 4 + 1 + 1 = 9. Nothing is subtracted when entities go away, so this is an upper bound
    // and not an expected count.
    const std::uint64_t allowed =
        start_entities_ + EntitiesPerSelect * stats_.selects + model_changes_ + vehicles_entered_;
    if (entities > allowed)
        return fail("memory", "the world holds " + std::to_string(entities) +
                                  " entities; the user's actions explain at most " +
                                  std::to_string(allowed));
    if (world_->models.size() > world_->catalogue.size())
        return fail("memory", "the world keeps state for " + std::to_string(world_->models.size()) +
                                  " models; the catalogue has " +
                                  std::to_string(world_->catalogue.size()));
    if (world_->group_members.size() > world_->characters.size())
        return fail("memory", "the player's group lists more members than there are characters");

    // The heap, less the world's records, sampled once a minute of game time.
    if (offset < next_heap_sample_) return;
    // Counted from this frame's offset and not from the planned time, so a long frame does not
    // cause several samples in a row.
    next_heap_sample_ = offset + HeapSampleMs;
    const std::int64_t live = live_heap_bytes();
    // A negative figure means there is no measurement: the sample is skipped and not counted, and
    // the next try comes a minute later.
    if (live < 0) return;
    ++stats_.heap_samples;
    // The world's own records, such as its log, may grow as the run goes on, so their estimated
    // size is taken out before looking for a leak.
    const std::int64_t rest = live - world_footprint(*world_);
    if (!heap_baseline_) {
        if (offset >= HeapSampleMs) heap_baseline_ = rest; // after a minute of warming up
        return;
    }
    // The baseline never moves, so slow growth adds up. A leak of 10 KiB a minute reaches
    // 1,054,720 bytes at the 103rd sample after the baseline and passes the slack of 1,048,576.
    if (rest > *heap_baseline_ + HeapSlack)
        fail("memory", "the heap outside the world's records grew by " +
                           std::to_string(rest - *heap_baseline_) +
                           " bytes since the first minute");
}

} // namespace sim::soak
