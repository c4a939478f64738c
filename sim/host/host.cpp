// host.cpp: the stand-in script host.
#include "host/host.h"

#include "world/hex.h"

namespace sim {

namespace {
// The exported functions at the end carry no host argument, so they reach the current host through
// this pointer. The constructor and load() set it.
Host* the_host = nullptr;
// Most argument slots one native call may push: the 32nd is accepted, the 33rd is a fault.
constexpr std::size_t MaxSlots = 32;

// How every unknown native's fault ends: what it is not, and what to do.
constexpr std::string_view UnknownNativeTail =
    " is unknown to the simulated game (the game may have it): run with --stub-unknown to "
    "answer it with 0";

} // namespace

Host* current_host() {
    return the_host;
}

// Told by its text at both ends: the argument-count faults also begin with "native ", so the
// prefix alone would not do.
bool is_unknown_native(const std::string& fault) {
    return fault.starts_with("native ") && fault.ends_with(UnknownNativeTail);
}

std::string fault_sentence(const std::string& who, const std::string& fault) {
    return is_unknown_native(fault) ? fault : who + " broke the host's contract: " + fault;
}

Host::Host(World& world, VirtualClock& clock) : world_(world), clock_(clock) {
    // Room for the slot limit from the start, so pushing arguments does not reallocate.
    pending_args_.reserve(MaxSlots);
    the_host = this;
}

Host::~Host() {
    // Unload while the_host still points here: the plug-in's detach calls back through the
    // exported unregister functions.
    unload();
    if (the_host == this) the_host = nullptr;
}

//-----------------------------------------------------------------------------
// Module
//-----------------------------------------------------------------------------

bool Host::load(const std::string& path, std::string& error) {
    // Set before the module opens, because process attach already calls the exported register
    // functions. With several hosts, the one loading becomes current.
    the_host = this;
    event("load");
    module_ = Module::open(path, error);
    // A failed open is told through error and sets no fault here.
    if (!module_) return false;
    // A missing script is a fault, yet load() still returns true because the module is in memory;
    // the caller has to look at faulted() as well.
    if (!script_) set_fault("the plug-in did not register a script at process attach");
    return true;
}

void Host::unload() {
    // Makes a second unload harmless, such as the destructor's after an explicit one.
    if (!module_) return;
    // The script stops before the module goes: its fiber is unwound here.
    fiber_.reset();
    waiting_ = false;
    module_.reset(); // process detach, then the module is unloaded
    event("unload");
    // Detach has run by now and a proper unregister has cleared these pointers, so whatever is
    // still set was left behind.
    if (script_) set_fault("the plug-in did not unregister its script at process detach");
    if (keyboard_)
        set_fault("the plug-in did not unregister its keyboard handler at process detach");
    // The pointers lead into code that is no longer loaded; nothing may call them from here on.
    script_ = nullptr;
    keyboard_ = nullptr;
}

//-----------------------------------------------------------------------------
// Frame work
//-----------------------------------------------------------------------------

void Host::deliver_key(const KeyMessage& msg) {
    // Traced before the check below, so a key shows in the trace even when no handler receives it.
    if (trace_) trace_->key_message(clock_.frame(), clock_.now(), msg);
    if (!keyboard_ || faulted()) return;
    keyboard_(msg.key, msg.repeats, msg.scan_code, msg.is_extended, msg.with_alt,
              msg.was_down_before, msg.is_up_now);
}

void Host::run_script() {
    if (!script_ || faulted()) return;
    // No fiber means the script has not started since it was registered. One that has returned
    // keeps its finished fiber with waiting_ false, so it is not started again.
    if (!fiber_) {
        PluginScript script = script_;
        fiber_ = std::make_unique<Fiber>([script] { script(); });
        event("scriptStart");
    } else {
        if (!waiting_) return;
        // Even scriptWait(0) gives up the rest of its frame; without this test a second run in the
        // same frame would resume it.
        if (clock_.frame() == wait_frame_) return; // never in the frame of the call
        // Unsigned subtraction stays right when the tick wraps: from 0xFFFFFFF0 to 0x00000010 is
        // 32 ms. At 60 frames per second a 40 ms wait made in frame 0 sees 16, 33, then 50, and
        // ends in frame 3.
        std::uint32_t elapsed = clock_.now() - wait_from_;
        if (elapsed < wait_ms_) return;
    }
    // Cleared before the resume, since the script may call scriptWait again during it and set the
    // flag anew.
    waiting_ = false;
    fiber_->resume();
    if (fiber_->finished() && !faulted()) event("scriptReturned");
}

//-----------------------------------------------------------------------------
// The eight operations
//-----------------------------------------------------------------------------

void Host::op_script_register(void*, PluginScript script) {
    event("scriptRegister");
    if (!script) return set_fault("scriptRegister was given no script function");
    if (script_) return set_fault("scriptRegister was called while a script is registered");
    script_ = script;
}

void Host::op_script_unregister(PluginScript script) {
    event("scriptUnregister");
    if (script != script_)
        return set_fault("scriptUnregister was given a function that is not the registered script");
    // Drops a suspended script, so a later registration starts on a new fiber. During unload() the
    // fiber is already gone.
    fiber_.reset();
    waiting_ = false;
    script_ = nullptr;
}

void Host::op_keyboard_register(PluginKeyboardHandler handler) {
    event("keyboardHandlerRegister");
    if (!handler) return set_fault("keyboardHandlerRegister was given no callback");
    if (keyboard_)
        return set_fault("keyboardHandlerRegister was called while a callback is registered");
    keyboard_ = handler;
}

void Host::op_keyboard_unregister(PluginKeyboardHandler handler) {
    event("keyboardHandlerUnregister");
    if (handler != keyboard_)
        return set_fault(
            "keyboardHandlerUnregister was given a callback that is not the registered one");
    keyboard_ = nullptr;
}

void Host::op_script_wait(std::uint32_t ms) {
    if (!fiber_ || !fiber_->running()) return set_fault("scriptWait was called outside the script");
    event("scriptWait", ms);
    // The whole wait is recorded before suspending, because run_script() decides from these fields
    // when to resume.
    waiting_ = true;
    wait_from_ = clock_.now();
    wait_ms_ = ms;
    wait_frame_ = clock_.frame();
    // Control comes back here when run_script() finds the wait over.
    fiber_->suspend();
}

void Host::op_native_init(std::uint64_t hash) {
    if (!fiber_ || !fiber_->running())
        return set_fault("nativeInit(" + hex64(hash) + ") was called outside the script");
    in_native_ = true; // a new init discards a pending call
    pending_hash_ = hash;
    pending_args_.clear();
}

void Host::op_native_push(std::uint64_t value) {
    if (!in_native_) return set_fault("nativePush64 was called without nativeInit");
    if (pending_args_.size() >= MaxSlots)
        return set_fault("native " + hex64(pending_hash_) + " was given more than " +
                         std::to_string(MaxSlots) + " argument slots");
    pending_args_.push_back(value);
}

std::uint64_t* Host::op_native_call() {
    // Each call starts with a fresh result, so a refused call shows nothing of the one before. The
    // returned pointer is into this member: the next call overwrites what it points at.
    result_ = NativeResult{};
    if (!in_native_) {
        set_fault("nativeCall was called without nativeInit");
        return result_.slots;
    }
    // Ends the init-push-call sequence, so a second nativeCall needs its own nativeInit.
    in_native_ = false;
    const NativeSpec* native = find_native(pending_hash_);
    if (!native && !stub_unknown_) {
        set_fault("native " + hex64(pending_hash_) + std::string(UnknownNativeTail));
        return result_.slots;
    }
    const bool stubbed = !native;
    if (stubbed) {
        // The stub then takes the same path as a known native, counted and traced alike.
        native = &stub_native(pending_hash_);
        ++world_.stubbed_calls[pending_hash_];
    }
    const int want = static_cast<int>(native->args.size());
    const int got = static_cast<int>(pending_args_.size());
    // A stub has no known signature to check against, so it accepts any number of slots.
    if (want != got && !stubbed) {
        set_fault("native " + hex64(pending_hash_) + " (" + native->role + ") takes " +
                  std::to_string(want) + " argument slots, the plug-in pushed " +
                  std::to_string(got));
        return result_.slots;
    }
    // Counts calls that are carried out, stubbed ones included; those refused above are left out.
    ++world_.native_calls;
    NativeArgs args{pending_args_.data(), got};
    native->fn(world_, args, result_);
    // Traced after the native has run, so the sink gets the filled result beside the arguments.
    if (trace_)
        trace_->native_call(clock_.frame(), clock_.now(), *native, pending_args_.data(), got,
                            result_);
    return result_.slots;
}

//-----------------------------------------------------------------------------
// Faults and events
//-----------------------------------------------------------------------------

void Host::set_fault(std::string message) {
    // The first fault is kept, as later ones may only follow from it; the trace still gets an
    // event for each.
    if (fault_.empty()) fault_ = std::move(message);
    if (trace_) trace_->host_event(clock_.frame(), clock_.now(), "contractBroken", -1);
    // A broken call never returns to the script: the run stops here.
    if (fiber_ && fiber_->running()) fiber_->suspend();
}

void Host::event(const char* name, std::int64_t arg) {
    if (trace_) trace_->host_event(clock_.frame(), clock_.now(), name, arg);
}

} // namespace sim

//-----------------------------------------------------------------------------
// The exported operations the plug-in imports
//-----------------------------------------------------------------------------

#ifdef _WIN32
#define CINDERLOCK_EXPORT __declspec(dllexport)
#else
#define CINDERLOCK_EXPORT __attribute__((visibility("default")))
#endif

using sim::current_host;

extern "C" {
// The exports have C linkage, so the plug-in finds them by plain name. Each forwards to the
// current host, which must exist by then.
CINDERLOCK_EXPORT void scriptRegister(void* module, void (*script)()) {
    current_host()->op_script_register(module, script);
}
CINDERLOCK_EXPORT void scriptUnregister(void (*script)()) {
    current_host()->op_script_unregister(script);
}
CINDERLOCK_EXPORT void keyboardHandlerRegister(sim::PluginKeyboardHandler handler) {
    current_host()->op_keyboard_register(handler);
}
CINDERLOCK_EXPORT void keyboardHandlerUnregister(sim::PluginKeyboardHandler handler) {
    current_host()->op_keyboard_unregister(handler);
}
CINDERLOCK_EXPORT void scriptWait(std::uint32_t ms) {
    current_host()->op_script_wait(ms);
}
CINDERLOCK_EXPORT void nativeInit(std::uint64_t hash) {
    current_host()->op_native_init(hash);
}
CINDERLOCK_EXPORT void nativePush64(std::uint64_t value) {
    current_host()->op_native_push(value);
}
CINDERLOCK_EXPORT std::uint64_t* nativeCall() {
    return current_host()->op_native_call();
}
// Bears the system function's name so that the plug-in's clock import reaches the virtual clock.
// It reads the same ticks that waits are measured in, and they stand still within a frame.
CINDERLOCK_EXPORT std::uint32_t GetTickCount() {
    return current_host()->op_tick_count();
}
}
