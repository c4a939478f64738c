// The stand-in host: registration, frames on the virtual clock, waits, keyboard
// delivery and the contract checks, seen through the trace.
#include "support/run.h"
#include "world/native_hashes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::TestRun;
using testing_support::TraceRecord;

namespace {

// Names of the host events in trace order. scriptWait is left out because it recurs as the script
// runs, which would tie an expected list to the length of the scenario.
std::vector<std::string> host_event_names(const TestRun& run) {
    std::vector<std::string> names;
    for (const TraceRecord& r : run.trace.records)
        if (r.kind == TraceRecord::Host && r.name != "scriptWait") names.push_back(r.name);
    return names;
}

// The frame in which each scriptWait was called, not the one in which it returned.
std::vector<std::uint64_t> wait_frames(const TestRun& run) {
    std::vector<std::uint64_t> frames;
    for (const TraceRecord* r : run.trace.host_events("scriptWait")) frames.push_back(r->frame);
    return frames;
}

//-----------------------------------------------------------------------------
// Registration
//-----------------------------------------------------------------------------

TEST(Host, AttachRegistersScriptThenCallbackAndDetachUnregistersInTheSameOrder) {
    TestRun run("end 100\n");
    run.run();
    // The load event comes before the registrations because the module registers from its DllMain,
    // and unload comes after both unregistrations for the same reason.
    const std::vector<std::string> expected = {
        "load",        "scriptRegister",   "keyboardHandlerRegister",
        "scriptStart", "scriptUnregister", "keyboardHandlerUnregister",
        "unload"};
    EXPECT_EQ(host_event_names(run), expected);
    EXPECT_EQ(run.trace.host_events("scriptStart").front()->frame, 0u);
}

TEST(Host, EveryRunLoadsAFreshModule) {
    // The probe counts frames in a global: a module kept loaded would carry it over.
    const std::string scenario = "at 100 tap num5\nend 200\n";
    // The key goes down in frame 6, when the probe's counter, raised at the start of each frame,
    // stands at 7. A module kept from the first run's 13 frames would report 20 in the second.
    std::int64_t seen[2] = {0, 0};
    for (std::int64_t& value : seen) {
        TestRun run(scenario, true, PROBE_PATH_keys);
        run.run();
        const auto calls = run.trace.natives(sim::native::SetWantedLevel);
        ASSERT_FALSE(calls.empty());
        // The probe pushes 0, the key and its frame counter, so the counter is argument 2.
        value = calls.front()->args[2].i;
    }
    EXPECT_EQ(seen[0], seen[1]);
}

TEST(Host, ModuleThatDoesNotUnregisterBreaksTheContract) {
    TestRun run("end 50\n", true, PROBE_PATH_no_unregister);
    run.sim->run();
    // This probe skips its unregistration at detach, so the fault is read after finish, once the
    // module has had its chance to unregister.
    run.finish();
    ASSERT_TRUE(run.sim->faulted());
    EXPECT_NE(run.sim->fault().find("did not unregister its script"), std::string::npos);
}

TEST(Host, WaitingOutsideTheScriptBreaksTheContract) {
    // The probe waits inside DllMain, before its script has been started, so the run already fails
    // while it is being set up and there is no frame to step.
    TestRun run("end 50\n", true, PROBE_PATH_wait_at_load);
    EXPECT_FALSE(run.started);
    EXPECT_NE(run.sim->fault().find("scriptWait was called outside the script"), std::string::npos);
}

//-----------------------------------------------------------------------------
// Frames and waits
//-----------------------------------------------------------------------------

TEST(Host, SixtyFramesASecondInStepsOf16And17) {
    TestRun run("end 100\n", true, PROBE_PATH_waits);
    std::vector<std::uint32_t> offsets;
    while (run.sim->step()) offsets.push_back(run.offset());
    // Frame n falls at n * 1000 / 60 ms rounded down: frame 1 at 16, frame 2 at 33, frame 4 at 66.
    // The end tick is included, which makes seven frames and not six.
    const std::vector<std::uint32_t> expected = {0, 16, 33, 50, 66, 83, 100};
    EXPECT_EQ(offsets, expected);
    EXPECT_EQ(run.sim->frames_run(), 7u);
}

TEST(Host, WaitResumesInTheFirstFrameAtLeastThatLongAfterTheCall) {
    // Settings lines put before the end statement, and the frames in which the probe must then
    // make its waits. The sixth is the first wait(0) of its endless loop.
    struct Case {
        std::string settings;
        std::vector<std::uint64_t> frames; // frames of the first six scriptWait calls
    };
    // With default frames each wait ends exactly on a frame's tick, so resuming needs "at least"
    // and not "more than". The last case starts 96 ms before the counter wraps, so wait(100),
    // called at 33 ms, ends at 133 ms on the far side.
    const std::vector<Case> cases = {
        // wait(0) at frames 0 and 1; wait(100) at 2 (33 ms) resumes at 8 (133 ms);
        // wait(1000) resumes at 68 (1133 ms); wait(17) at 69 (1150 ms).
        {"", {0, 1, 2, 8, 68, 69}},
        // Fixed 40 ms frames: 80 + 100 -> 200 (frame 5); 200 + 1000 -> frame 30.
        {"frame-ms 40\n", {0, 1, 2, 5, 30, 31}},
        // The same across the wrap of the tick counter.
        {"start-tick 4294967200\n", {0, 1, 2, 8, 68, 69}},
    };
    for (const Case& c : cases) {
        TestRun run(c.settings + "end 2000\n", true, PROBE_PATH_waits);
        run.run();
        std::vector<std::uint64_t> frames = wait_frames(run);
        // The probe goes on waiting in every frame until the end, so the list is cut to the calls
        // under test.
        frames.resize(6);
        EXPECT_EQ(frames, c.frames) << c.settings;
    }
}

TEST(Host, WaitArgumentsAppearInTheTrace) {
    TestRun run("end 2000\n", true, PROBE_PATH_waits);
    run.run();
    std::vector<std::int64_t> ms;
    // For scriptWait the record's argument is the requested time in milliseconds, whatever time
    // really passed until the script resumed.
    for (const TraceRecord* r : run.trace.host_events("scriptWait")) ms.push_back(r->arg);
    ms.resize(6);
    EXPECT_EQ(ms, (std::vector<std::int64_t>{0, 0, 100, 1000, 17, 0}));
}

//-----------------------------------------------------------------------------
// Keyboard delivery
//-----------------------------------------------------------------------------

TEST(Host, KeysAreDeliveredInTheirFrameBeforeTheScriptRuns) {
    // The tap gives a down and an up message 50 ms apart; the message statement sends a raw key
    // code with its flags.
    TestRun run("at 100 tap num5\nat 200 message 0x08 0 0 1\nend 300\n", true, PROBE_PATH_keys);
    run.run();
    std::vector<std::uint64_t> key_frames;
    for (const TraceRecord& r : run.trace.records)
        if (r.kind == TraceRecord::Key) key_frames.push_back(r.frame);
    // Down at 100, up at 150, raw Backspace at 200.
    ASSERT_EQ(key_frames, (std::vector<std::uint64_t>{6, 9, 12}));
    const auto calls = run.trace.natives(sim::native::SetWantedLevel);
    ASSERT_EQ(calls.size(), 3u);
    // The probe makes its native call when the script next runs after a key. Equal frames
    // therefore show that the key arrived first; delivery after the script would put each call one
    // frame later.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(calls[k]->frame, key_frames[k]);
    EXPECT_EQ(calls[2]->args[1].i, 0x08);
}

//-----------------------------------------------------------------------------
// Contract checks on native calls
//-----------------------------------------------------------------------------

TEST(Host, UnknownHashOrWrongSlotCountStopsTheRun) {
    // The words are fragments looked up one by one in the fault text, so a case can pin the
    // details that matter without the whole message.
    struct Case {
        const char* plugin;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {PROBE_PATH_unknown_hash,
         {"native 0x1234567890ABCDEF is unknown to the simulated game (the game may have it): "
          "run with --stub-unknown to answer it with 0"}},
        {PROBE_PATH_wrong_slots, {"0x4F8644AF03D0E0D6", "takes 0 argument slots", "pushed 1"}},
    };
    for (const Case& c : cases) {
        TestRun run("end 1000\n", true, c.plugin);
        // Both probes wait once before the bad call. Frame 0 passes cleanly and the call comes in
        // frame 1, hence two frames run.
        run.sim->run();
        ASSERT_TRUE(run.sim->faulted()) << c.plugin;
        for (const std::string& w : c.words)
            EXPECT_NE(run.sim->fault().find(w), std::string::npos) << run.sim->fault();
        // The run stops in the frame of the bad call.
        EXPECT_EQ(run.sim->frames_run(), 2u);
        run.finish();
    }
}

} // namespace
