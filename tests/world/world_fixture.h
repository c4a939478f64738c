// world_fixture.h: a started world and a way to call its natives by hash, with
// arguments packed into slots the way the plug-in pushes them.
#pragma once

#include "world/native_hashes.h"
#include "world/natives.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace world_test {

namespace native = sim::native;

// One argument slot, packed as the plug-in packs it.
inline std::uint64_t slot(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}
inline std::uint64_t slot(std::uint32_t v) {
    return v;
}
inline std::uint64_t slot(bool v) {
    return v ? 1 : 0;
}
inline std::uint64_t slot(float v) {
    return std::bit_cast<std::uint32_t>(v);
}
inline std::uint64_t slot(const char* s) {
    return reinterpret_cast<std::uintptr_t>(s);
}
inline std::uint64_t slot(std::int32_t* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}
inline std::uint64_t slot(std::nullptr_t) {
    return 0;
}

constexpr std::uint32_t StartTick = 5'000'000;
constexpr std::uint32_t FrameMs = 16;

class WorldTest : public ::testing::Test {
  public: // table-driven cases call the natives through the fixture
    void SetUp() override { start(); }

    // (Re)start with the fixture's settings; the first frame begins at once.
    void start() {
        world = sim::World{};
        world.start(settings, StartTick);
        world.begin_frame(StartTick);
    }

    // Ends this frame and begins the next.
    void next_frame(int frames = 1) {
        for (int k = 0; k < frames; ++k) {
            world.end_frame(world.tick);
            world.begin_frame(world.tick + FrameMs);
        }
    }

    template <typename... A>
    sim::NativeResult call(std::uint64_t hash, A... args) {
        const std::array<std::uint64_t, sizeof...(A) + 1> slots{slot(args)..., 0};
        const sim::NativeSpec* native = sim::find_native(hash);
        sim::NativeResult result;
        if (!native) {
            ADD_FAILURE() << "no native " << std::hex << hash;
            return result;
        }
        EXPECT_EQ(native->args.size(), sizeof...(A)) << native->role;
        ++world.native_calls;
        native->fn(world, sim::NativeArgs{slots.data(), static_cast<int>(sizeof...(A))}, result);
        return result;
    }
    template <typename... A>
    std::int32_t call_int(std::uint64_t hash, A... args) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(call(hash, args...).slots[0]));
    }
    template <typename... A>
    std::uint32_t call_hash(std::uint64_t hash, A... args) {
        return static_cast<std::uint32_t>(call(hash, args...).slots[0]);
    }
    template <typename... A>
    bool call_bool(std::uint64_t hash, A... args) {
        return static_cast<std::uint32_t>(call(hash, args...).slots[0]) != 0;
    }
    template <typename... A>
    float call_float(std::uint64_t hash, A... args) {
        return std::bit_cast<float>(static_cast<std::uint32_t>(call(hash, args...).slots[0]));
    }
    template <typename... A>
    sim::Vec3 call_vec3(std::uint64_t hash, A... args) {
        const sim::NativeResult r = call(hash, args...);
        return {std::bit_cast<float>(static_cast<std::uint32_t>(r.slots[0])),
                std::bit_cast<float>(static_cast<std::uint32_t>(r.slots[1])),
                std::bit_cast<float>(static_cast<std::uint32_t>(r.slots[2]))};
    }

    // Requests a model and runs frames until it has loaded.
    void load(const char* name) {
        const std::uint32_t model = sim::name_hash(name);
        call(native::RequestModel, model);
        for (int k = 0; k < 100 && !world.model_loaded(model); ++k) next_frame();
        ASSERT_TRUE(world.model_loaded(model)) << name;
    }

    int player() const { return world.player.character; }

    sim::WorldSettings settings;
    sim::World world;
};

inline std::uint32_t hash(const char* name) {
    return sim::name_hash(name);
}

} // namespace world_test
