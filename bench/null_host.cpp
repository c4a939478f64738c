// null_host.cpp: the null host's operations, clock, script fiber and fixed answers.
#include "null_host.h"

#include "host/fiber.h"
#include "host/module.h"

#include <bit>
#include <memory>

namespace {

//-----------------------------------------------------------------------------
// Fixed answers
//-----------------------------------------------------------------------------

// A native's answer: its result slots, ready to hand back, and for two natives a
// deed besides (filling the plug-in's out arguments, noting a text).
enum class Deed : std::uint8_t { None, Resolution, Text };

struct FixedAnswer {
    std::uint64_t hash = 0;
    std::uint64_t slots[3] = {0, 0, 0};
    Deed deed = Deed::None;
};

constexpr std::uint64_t One = 1;
constexpr std::uint64_t PlayerCharacter = 1;
constexpr std::uint64_t LineHeight = std::bit_cast<std::uint32_t>(0.03f);
constexpr std::int32_t ScreenWidth = 1280;
constexpr std::int32_t ScreenHeight = 720;

// Every other native answers zero in every slot.
constexpr FixedAnswer FixedAnswers[] = {
    {0xD80958FC74E988A6, {PlayerCharacter}, Deed::None}, // PlayerPedId
    {0x7239B21A38F536BA, {One}, Deed::None},             // DoesEntityExist
    {0x35B9E0803292B641, {One}, Deed::None},             // IsModelInCdimage
    {0xC0296A2EDF545E92, {One}, Deed::None},             // IsModelValid
    {0x19AAC8F07BFEC53E, {One}, Deed::None},             // IsModelAVehicle
    {0x98A4EB5D89A0C952, {One}, Deed::None},             // HasModelLoaded
    {0xE825F6B6CEA7671D, {One}, Deed::None},             // IsPedComponentVariationValid
    {0x9040DFB09BE75706, {One}, Deed::None},             // EndMeasureTextLines: one line
    {0xDB88A37483346780, {LineHeight}, Deed::None},      // GetTextLineHeight
    {0x888D57E407E63624, {}, Deed::Resolution},          // GetScreenResolution
    {0x6C188BE134E074AA, {}, Deed::Text},                // AddTextString
};

// A direct-mapped table over the hashes' top bits: nativeInit finds the answer with one
// multiply, one load and one compare, so the null backend adds next to nothing to the
// plug-in's figure.
constexpr int TableBits = 6;
constexpr std::uint64_t TableMultiplier = 0x9E3779B97F4A7C19; // no two answers share a slot

constexpr std::size_t table_slot(std::uint64_t hash) {
    return static_cast<std::size_t>((hash * TableMultiplier) >> (64 - TableBits));
}

struct AnswerTable {
    FixedAnswer entries[1 << TableBits] = {};
    bool collision = false;
};

constexpr AnswerTable build_table() {
    AnswerTable t;
    for (const FixedAnswer& a : FixedAnswers) {
        FixedAnswer& e = t.entries[table_slot(a.hash)];
        if (e.hash != 0) t.collision = true;
        e = a;
    }
    return t;
}

static_assert(!build_table().collision, "two fixed answers share a table slot");

// Not const: nativeCall hands the plug-in a pointer to the slots, as a host does.
AnswerTable answers = build_table();
FixedAnswer zero_answer;

//-----------------------------------------------------------------------------
// State
//-----------------------------------------------------------------------------

using ScriptFunction = void (*)();
using KeyboardHandler = void (*)(std::uint32_t, std::uint16_t, std::uint8_t, int, int, int, int);

constexpr std::uint32_t StartTick = 10'000'000;
constexpr std::uint32_t FramesPerSecond = 60;
constexpr int MaxSlots = 32;

std::unique_ptr<sim::Module> module;
ScriptFunction script = nullptr;
KeyboardHandler keyboard = nullptr;
std::unique_ptr<sim::Fiber> fiber;

std::uint64_t frame = 0; // frames run
bool still_clock = false;
std::uint32_t tick = StartTick;
std::uint32_t tick_remainder = 0; // of 1000 ms over FramesPerSecond frames, carried

bool waiting = false;
std::uint32_t wait_from = 0;
std::uint32_t wait_ms = 0;
std::uint64_t wait_frame = 0;

FixedAnswer* pending = &zero_answer;
std::uint64_t slots[MaxSlots];
int slot_count = 0;
std::uint64_t native_calls = 0;

bool keep_first_text = false;
std::string first_text;
std::string fault;

void set_fault(const std::string& what) {
    if (fault.empty()) fault = what;
}

void write_int(std::uint64_t slot, std::int32_t value) {
    if (auto* p = reinterpret_cast<std::int32_t*>(static_cast<std::uintptr_t>(slot))) *p = value;
}

// Out of line, so the common call saves no registers for it.
[[gnu::noinline]] void do_deed(Deed deed) {
    if (deed == Deed::Resolution && slot_count == 2) {
        write_int(slots[0], ScreenWidth);
        write_int(slots[1], ScreenHeight);
    } else if (deed == Deed::Text && keep_first_text && first_text.empty() && slot_count == 1 &&
               slots[0] != 0) {
        first_text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(slots[0]));
    }
}

// Steps of 16 and 17 ms that keep 60 frames to the second.
void advance_clock() {
    tick_remainder += 1000;
    const std::uint32_t step = tick_remainder / FramesPerSecond;
    tick_remainder -= step * FramesPerSecond;
    tick += step;
}

} // namespace

//-----------------------------------------------------------------------------
// Driving the plug-in
//-----------------------------------------------------------------------------

bool null_host_load(const std::string& path, std::string& error) {
    null_host_unload();
    frame = 0;
    tick = StartTick;
    tick_remainder = 0;
    still_clock = waiting = false;
    native_calls = 0;
    fault.clear();
    first_text.clear();
    module = sim::Module::open(path, error);
    if (!module) return false;
    if (!script) {
        error = path + " registered no script at process attach";
        return false;
    }
    return true;
}

void null_host_unload() {
    fiber.reset(); // unwinds the script before its code goes
    waiting = false;
    module.reset();
}

void null_host_key(std::uint32_t vk, bool up) {
    if (keyboard) keyboard(vk, 1, 0, 0, 0, up ? 1 : 0, up ? 1 : 0);
}

namespace {
// The first resumption starts the script on its own fiber.
[[gnu::noinline]] void start_script() {
    fiber = std::make_unique<sim::Fiber>([] { script(); });
    fiber->resume();
}
} // namespace

void null_host_frame() {
    ++frame;
    if (!still_clock) advance_clock();
    if (keep_first_text) first_text.clear();
    if (!script) return;
    if (!fiber) return start_script();
    if (!waiting || frame == wait_frame || tick - wait_from < wait_ms) return;
    waiting = false;
    fiber->resume();
}

void null_host_still_clock(bool still) {
    still_clock = still;
}

std::uint64_t null_host_native_calls() {
    return native_calls;
}

void null_host_keep_first_text(bool keep) {
    keep_first_text = keep;
    first_text.clear();
}

const std::string& null_host_first_text() {
    return first_text;
}

const std::string& null_host_fault() {
    return fault;
}

//-----------------------------------------------------------------------------
// The exported operations the plug-in imports
//-----------------------------------------------------------------------------

#define NULL_HOST_EXPORT __attribute__((visibility("default")))

extern "C" {
NULL_HOST_EXPORT void scriptRegister(void*, ScriptFunction f) {
    script = f;
}
NULL_HOST_EXPORT void scriptUnregister(ScriptFunction f) {
    if (f != script) set_fault("scriptUnregister was given another function");
    fiber.reset();
    script = nullptr;
}
NULL_HOST_EXPORT void keyboardHandlerRegister(KeyboardHandler handler) {
    keyboard = handler;
}
NULL_HOST_EXPORT void keyboardHandlerUnregister(KeyboardHandler handler) {
    if (handler != keyboard) set_fault("keyboardHandlerUnregister was given another callback");
    keyboard = nullptr;
}
NULL_HOST_EXPORT void scriptWait(std::uint32_t ms) {
    waiting = true;
    wait_from = tick;
    wait_ms = ms;
    wait_frame = frame;
    fiber->suspend();
}
NULL_HOST_EXPORT void nativeInit(std::uint64_t hash) {
    FixedAnswer* a = &answers.entries[table_slot(hash)];
    pending = a->hash == hash ? a : &zero_answer;
    slot_count = 0;
}
NULL_HOST_EXPORT void nativePush64(std::uint64_t value) {
    if (slot_count < MaxSlots)
        slots[slot_count++] = value;
    else
        set_fault("more than 32 argument slots");
}
NULL_HOST_EXPORT std::uint64_t* nativeCall() {
    ++native_calls;
    if (pending->deed != Deed::None) do_deed(pending->deed);
    return pending->slots;
}
NULL_HOST_EXPORT std::uint32_t GetTickCount() {
    return tick;
}
}
