// native_replay.cpp: recording a frame's native calls and answering them again.
#include "native_replay.h"

#include <benchmark/benchmark.h>

namespace {
// Turns traced native calls into argument slots that point at the recording's own copies, then
// runs them through their handlers again, so a recording must outlive its replays and a copied one
// still points into the original.
constexpr std::uint64_t AddTextString = 0x6C188BE134E074AA;

template <typename T>
T* pointer_in(std::uint64_t slot) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(slot));
}
template <typename T>
std::uint64_t slot_of(const T* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}
} // namespace

void FrameRecording::native_call(std::uint64_t, std::uint32_t, const sim::NativeSpec& native,
                                 const std::uint64_t* args, int count, const sim::NativeResult&) {
    RecordedCall call;
    call.hash = native.hash;
    for (int k = 0; k < count; ++k) {
        const char kind = native.args[k];
        if (kind == 's') {
            const char* text = pointer_in<const char>(args[k]);
            if (!text) {
                call.slots.push_back(0);
                continue;
            }
            // A deque's elements stay put as it grows; short strings hold their characters inside
            // the object, so moving one would break earlier slots.
            texts_.emplace_back(text);
            call.slots.push_back(slot_of(texts_.back().c_str()));
            if (native.hash == AddTextString && first_text.empty()) first_text = text;
        } else if (kind == 'o' || kind == 'r') {
            const std::int32_t* value = pointer_in<const std::int32_t>(args[k]);
            // A null pointer still gets a slot of its own, holding 0, whereas a null text stays 0.
            ints_.push_back(value ? *value : 0);
            call.slots.push_back(slot_of(&ints_.back()));
        } else {
            call.slots.push_back(args[k]);
        }
    }
    calls.push_back(std::move(call));
}

bool replay_frame(sim::World& world, const FrameRecording& recording) {
    for (const RecordedCall& call : recording.calls) {
        const sim::NativeSpec* native = sim::find_native(call.hash);
        // Calls before an unknown hash have already acted on the world.
        if (!native) return false;
        sim::NativeResult result;
        const sim::NativeArgs args{call.slots.data(), static_cast<int>(call.slots.size())};
        // Anything a handler writes through a pointer slot stays in the recording for the next
        // replay.
        native->fn(world, args, result);
        benchmark::DoNotOptimize(result);
    }
    return true;
}
