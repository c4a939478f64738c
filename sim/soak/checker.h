// checker.h: the invariants a soak checks in every frame of a run.
//
//   InvariantChecker check;
//   Simulation sim(scenario, plugin, &check);    it sees every host event, key and call
//   check.attach(sim.world());
//   while (sim.step()) if (!check.end_frame(sim)) break;
//   check.failure()                              the first broken invariant, if any
//
// The checks, by name:
//   host-contract        no unknown native, no wrong slot count, the script never returns
//   one-menu             at most one menu on screen
//   menu-complete        a menu on screen has its title first and every row once
//   selected-row         one row (or item) selected, inside its menu; page counter in range
//   status-line          only whole messages, one at a time, each for at most 2500 ms
//   nav-needs-key        every navigation step follows a menu key held (or the hotkey released)
//   select-needs-key     no select without numeric keypad 5 held
//   user-action          every entity created, weapon given, model or paint changed comes
//                        from a select of the user (or, for the model, from the restore)
//   missing-model-wait   the script never requests or waits on a model the game lacks
//   game-refuses         the script never gives a weapon or plays a sound the game lacks
//   model-wait-limit     a wait for a model that does not load gives up within 5000 ms, so
//                        the script answers keys again
//   memory               world containers bounded by the user's actions, the draw list by
//                        the screen, the heap not growing with time
#pragma once

#include "host/host.h"
#include "world/world.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {
class Simulation;
}

namespace sim::soak {

struct Failure {
    std::string check;   // the invariant's name
    std::string message; // what was seen
    std::uint64_t frame = 0;
    std::uint32_t tick = 0;
    std::uint32_t offset = 0; // milliseconds from the start of the run
};

struct CheckStats {
    std::uint64_t frames = 0;
    std::uint64_t nav_steps = 0;
    std::uint64_t selects = 0;
    std::uint64_t entities_created = 0;
    std::uint64_t menu_frames = 0;   // frames with a menu on screen
    std::uint64_t status_frames = 0; // frames with a status message on screen
    std::uint64_t heap_samples = 0;
};

class InvariantChecker : public TraceSink {
  public:
    void attach(World& world) { world_ = &world; }

    // TraceSink: what the host sees during the frame.
    void host_event(std::uint64_t frame, std::uint32_t tick, const char* name,
                    std::int64_t arg) override;
    void key_message(std::uint64_t frame, std::uint32_t tick, const KeyMessage& msg) override;
    void world_event(std::uint64_t frame, std::uint32_t tick, const std::string& what) override;
    void native_call(std::uint64_t frame, std::uint32_t tick, const NativeSpec& native,
                     const std::uint64_t* args, int count, const NativeResult& result) override;

    // After each step: the checks on the finished frame. False once an invariant broke.
    struct FrameEnd {
        std::uint64_t frame = 0;
        std::uint32_t tick = 0;
        std::uint32_t offset = 0;           // milliseconds from the start of the run
        const std::string* fault = nullptr; // the host's fault message, if it faulted
    };
    bool end_frame(const FrameEnd& end);
    bool end_frame(Simulation& sim);
    // After the run: the plug-in unloaded cleanly.
    bool after_finish(const Simulation& sim);

    const std::optional<Failure>& failure() const { return failure_; }
    const CheckStats& stats() const { return stats_; }

  private:
    struct KeySeen {
        bool stamped = false;
        std::uint32_t tick = 0;
        int is_up_now = 0;
    };

    void fail(const char* check, std::string message);
    bool held(std::uint32_t key, std::uint32_t now) const;
    bool just_released(std::uint32_t key, std::uint32_t now) const;
    void nav_sound(std::uint32_t tick);
    void user_change(const char* what, std::uint32_t tick);
    void check_model_wait();
    void check_refused();
    void check_screen();
    void check_memory(std::uint32_t offset);

    World* world_ = nullptr;
    std::optional<Failure> failure_;
    CheckStats stats_;
    std::array<KeySeen, 255> keys_{};
    std::uint64_t frame_ = 0;
    std::uint32_t tick_ = 0;

    bool select_active_ = false;   // a select's action may still be running
    int select_entities_ = 0;      // entities created by the current select
    bool restore_active_ = false;  // the feature tick is putting the player back
    bool restore_holding_ = false; // ...and, the model changed, holds until the player is up
    bool have_action_ = false;
    std::uint32_t last_action_tick_ = 0; // last frame that could have set the status line
    std::uint64_t model_changes_ = 0;
    struct ModelWait {
        std::uint32_t model = 0;
        std::uint32_t since = 0; // tick of the request
        bool loaded = false;     // the last poll found it loaded
    };
    std::optional<ModelWait> model_wait_; // the script is polling a model's load
    std::uint64_t vehicles_entered_ = 0;
    std::size_t start_entities_ = 0;
    bool started_ = false;

    const void* last_menu_ = nullptr; // the MenuRule last on screen
    std::string last_flag_caption_;   // the switch row as last drawn

    std::uint32_t next_heap_sample_ = 0; // offset of the next heap sample
    std::optional<std::int64_t> heap_baseline_;
};

} // namespace sim::soak
