// world_fixture.h: a started world and a way to call its natives by hash, with
// arguments packed into slots the way the plug-in pushes them.
#pragma once

#include "world/natives.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace world_test {

// The natives, by what they do.
namespace native {
constexpr std::uint64_t ScreenResolution = 0x888D57E407E63624;
constexpr std::uint64_t TextFont = 0x66E0276CC5F6B9DA;
constexpr std::uint64_t TextScale = 0x07C837F9A01C34C9;
constexpr std::uint64_t TextColour = 0xBE6B23FFA53FB442;
constexpr std::uint64_t TextCentre = 0xC02F4DBFB51D988B;
constexpr std::uint64_t TextShadow = 0x465C84BC39F1C351;
constexpr std::uint64_t TextOutline = 0x441603240D202FA6;
constexpr std::uint64_t TextWrap = 0x63145D9C883A1A70;
constexpr std::uint64_t BeginText = 0x25FBB336DF1804CB;
constexpr std::uint64_t AddString = 0x6C188BE134E074AA;
constexpr std::uint64_t DrawText = 0xCD015E5BB0D96A57;
constexpr std::uint64_t BeginMeasure = 0x521FB041D93DD0E4;
constexpr std::uint64_t MeasureLines = 0x9040DFB09BE75706;
constexpr std::uint64_t LineHeight = 0xDB88A37483346780;
constexpr std::uint64_t Rect = 0x3A618A217E5154F0;
constexpr std::uint64_t Sound = 0x67C540AA08E4A6F5;
constexpr std::uint64_t PlayerIndex = 0x4F8644AF03D0E0D6;
constexpr std::uint64_t PlayerCharacter = 0xD80958FC74E988A6;
constexpr std::uint64_t BeingArrested = 0x388A47C51ABDAC8E;
constexpr std::uint64_t SetPlayerModel = 0x00A1CADD00108836;
constexpr std::uint64_t ClearWanted = 0xB302540597885499;
constexpr std::uint64_t SetWanted = 0x39FF19C64EF7DA5B;
constexpr std::uint64_t Exists = 0x7239B21A38F536BA;
constexpr std::uint64_t Dead = 0x5F9532F3B5CC2551;
constexpr std::uint64_t EntityModel = 0x9F47B058362C84B5;
constexpr std::uint64_t Offset = 0x1899F328B0E12848;
constexpr std::uint64_t DefaultClothing = 0x45EEE61580806D63;
constexpr std::uint64_t ClothingValid = 0xE825F6B6CEA7671D;
constexpr std::uint64_t SetClothing = 0x262B14F48D29DE80;
constexpr std::uint64_t GiveWeaponAmmo = 0xB282DC6EBD803C75;
constexpr std::uint64_t GiveWeapon = 0xBF0FD6E56C964FCB;
constexpr std::uint64_t CreateCharacter = 0xD49F9B0955C367DE;
constexpr std::uint64_t CreateVehicle = 0xAF35D0D2583051B0;
constexpr std::uint64_t StartFire = 0x6B83617E04503888;
constexpr std::uint64_t Explode = 0xBA71116ADF5B514C;
constexpr std::uint64_t AddBlip = 0x5A039BB0BCA604B6;
constexpr std::uint64_t BlipColour = 0x03D7FB09E75D6B7E;
constexpr std::uint64_t BlipRoute = 0x4F7D8A9BFB0B43E9;
constexpr std::uint64_t GroupOf = 0xF162E133B4E7A675;
constexpr std::uint64_t MaySwitchWeapons = 0xED7F7EFE9FABF340;
constexpr std::uint64_t CombatAbility = 0xC7622C0D36B2FDA8;
constexpr std::uint64_t KeepInGroup = 0x3DBFC55D5C9BB447;
constexpr std::uint64_t JoinGroup = 0x9F3480FE65DB31B5;
constexpr std::uint64_t InAnyVehicle = 0x997ABD671D25CA0B;
constexpr std::uint64_t VehicleInUse = 0x6094AD011A2EA87D;
constexpr std::uint64_t PrimaryColour = 0x7141766F91D15BEA;
constexpr std::uint64_t PrimaryIsCustom = 0xF095C0405307B21B;
constexpr std::uint64_t SecondaryColour = 0x36CED73BFED89754;
constexpr std::uint64_t OnGround = 0x49733E92263139D1;
constexpr std::uint64_t VehicleReleased = 0x629BFA74418D6239;
constexpr std::uint64_t HashOfName = 0xD24D37CC275948CC;
constexpr std::uint64_t ModelInData = 0x35B9E0803292B641;
constexpr std::uint64_t ModelValid = 0xC0296A2EDF545E92;
constexpr std::uint64_t ModelIsVehicle = 0x19AAC8F07BFEC53E;
constexpr std::uint64_t RequestModel = 0x963D27A58DF860AC;
constexpr std::uint64_t ModelLoaded = 0x98A4EB5D89A0C952;
constexpr std::uint64_t ReleaseModel = 0xE532F5D78798DAAB;
} // namespace native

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
