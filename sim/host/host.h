// host.h: the stand-in script host. It implements the host's eight operations
// for one loaded plug-in: registration, the script fiber and its waits, keyboard
// delivery and the native-call protocol, with the contract checks.
#pragma once

#include "host/clock.h"
#include "host/fiber.h"
#include "host/module.h"
#include "world/natives.h"
#include "world/world.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct KeyMessage {
    std::uint32_t key = 0;
    std::uint16_t repeats = 1;
    std::uint8_t scan_code = 0;
    int is_extended = 0;
    int with_alt = 0;
    int was_down_before = 0;
    int is_up_now = 0;
};

// Receives everything the host sees, in order. The report's trace writer and the
// tests implement it.
class TraceSink {
  public:
    virtual ~TraceSink() = default;
    // arg: the operation's millisecond or other count where it has one, else -1.
    virtual void host_event(std::uint64_t frame, std::uint32_t tick, const char* name,
                            std::int64_t arg) = 0;
    virtual void key_message(std::uint64_t frame, std::uint32_t tick, const KeyMessage& msg) = 0;
    virtual void world_event(std::uint64_t frame, std::uint32_t tick, const std::string& what) = 0;
    virtual void native_call(std::uint64_t frame, std::uint32_t tick, const NativeSpec& native,
                             const std::uint64_t* args, int count, const NativeResult& result) = 0;
};

using PluginScript = void (*)();
using PluginKeyboardHandler = void (*)(std::uint32_t, std::uint16_t, std::uint8_t, int, int, int,
                                       int);

class Host {
  public:
    Host(World& world, VirtualClock& clock);
    ~Host(); // unloads the plug-in if loaded

    void set_trace(TraceSink* trace) { trace_ = trace; }
    // Answer a native the simulated game lacks with 0 and go on (counted in
    // World::stubbed_calls), rather than stop the run with a fault.
    void set_stub_unknown(bool stub) { stub_unknown_ = stub; }

    // Load the module and run its attach; false with a message on failure.
    bool load(const std::string& path, std::string& error);
    // Run the detach and unload the module; drops the script fiber first.
    void unload();

    // One frame's host work.
    void deliver_key(const KeyMessage& msg);
    void run_script(); // resume the script if its wake tick has come

    // A broken contract stops the run: the message names what was wrong.
    bool faulted() const { return !fault_.empty(); }
    const std::string& fault() const { return fault_; }

    bool script_registered() const { return script_ != nullptr; }
    bool keyboard_registered() const { return keyboard_ != nullptr; }

    // The eight operations, as the exported functions call them.
    void op_script_register(void* module, PluginScript script);
    void op_script_unregister(PluginScript script);
    void op_keyboard_register(PluginKeyboardHandler handler);
    void op_keyboard_unregister(PluginKeyboardHandler handler);
    void op_script_wait(std::uint32_t ms);
    void op_native_init(std::uint64_t hash);
    void op_native_push(std::uint64_t value);
    std::uint64_t* op_native_call();
    std::uint32_t op_tick_count() const { return clock_.now(); }

  private:
    void set_fault(std::string message);
    void event(const char* name, std::int64_t arg = -1);

    World& world_;
    VirtualClock& clock_;
    TraceSink* trace_ = nullptr;
    bool stub_unknown_ = false;
    std::unique_ptr<Module> module_;
    PluginScript script_ = nullptr;
    PluginKeyboardHandler keyboard_ = nullptr;
    std::unique_ptr<Fiber> fiber_;
    bool waiting_ = false;        // the script is suspended in scriptWait
    std::uint32_t wait_from_ = 0; // tick of the scriptWait call
    std::uint32_t wait_ms_ = 0;
    std::uint64_t wait_frame_ = 0; // frame of the scriptWait call
    bool in_native_ = false;       // between nativeInit and nativeCall
    std::uint64_t pending_hash_ = 0;
    std::vector<std::uint64_t> pending_args_;
    NativeResult result_;
    std::string fault_;
};

// The host the exported operations act on (one at a time per process).
Host* current_host();

// A fault that is a native the simulated game lacks: the game may have it, so the
// plug-in broke no contract, and the fault's text says what to do.
bool is_unknown_native(const std::string& fault);
// A command's words for a fault: "WHO broke the host's contract: FAULT", or for an
// unknown native its text alone.
std::string fault_sentence(const std::string& who, const std::string& fault);

} // namespace sim
