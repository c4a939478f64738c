// Model loading: requests, load time, models that never load or are missing,
// release at the end of a frame, and creation that needs a loaded model.
#include "world_fixture.h"

namespace world_test {
namespace {

using ModelsTest = WorldTest;

struct LoadCase {
    int world_default;
    int model_frames; // -1: the world's default
    // Counts next_frame() calls after the request; 0 means the request itself leaves the model
    // loaded within the same frame.
    int frames_until_loaded;
};

// The model's own count wins over the world's unless it is -1: {2, 4, 4} needs four frames
// although the world says two, and {2, 0, 0} shows that 0 is a real override and not another way
// to say "default".
TEST_F(ModelsTest, ALoadCompletesAfterItsFrames) {
    const LoadCase cases[] = {{2, -1, 2}, {1, -1, 1}, {5, -1, 5}, {0, -1, 0}, {2, 4, 4}, {2, 0, 0}};
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.world_default << " / " << c.model_frames);
        start();
        // Has to follow start(), which replaces the whole world and with it any settings and model
        // info changed for the previous case.
        world.settings.load_frames = c.world_default;
        world.model_info_by_name("FIRETRUK")->load_frames = c.model_frames;
        const std::uint32_t truck = hash("FIRETRUK");
        // Holds for the zero-frame cases too: it is the request that loads the model, not the
        // zero.
        EXPECT_FALSE(call_bool(native::ModelLoaded, truck));
        call(native::RequestModel, truck);
        // For {5, -1, 5} the model must read as unloaded in rounds 0 to 4 and as loaded after the
        // fifth next_frame(). With 0 frames the body is skipped and the check below runs in the
        // frame of the request.
        for (int frame = 0; frame < c.frames_until_loaded; ++frame) {
            EXPECT_FALSE(call_bool(native::ModelLoaded, truck)) << "frame " << frame;
            call(native::RequestModel, truck); // asking again does not restart the load
            next_frame();
        }
        EXPECT_TRUE(call_bool(native::ModelLoaded, truck));
        next_frame(3);
        EXPECT_TRUE(call_bool(native::ModelLoaded, truck)); // stays until released
    }
}

// Three different reasons for not loading must look the same to a caller that polls ModelLoaded: a
// load that never ends, a known model absent from the data, and a name the world doesn't know.
TEST_F(ModelsTest, NeverLoadingMissingAndUnknownModelsStayUnloaded) {
    world.model_info_by_name("s_m_y_fireman_01")->never_loads = true;
    world.model_info_by_name("asea")->in_data = false;
    for (const char* name : {"s_m_y_fireman_01", "asea", "no_such_model"})
        call(native::RequestModel, hash(name));
    // Far longer than a default load, which the creation cases below show to take two frames, so a
    // merely slow load can't pass for one that never ends.
    next_frame(50);
    for (const char* name : {"s_m_y_fireman_01", "asea", "no_such_model"})
        EXPECT_FALSE(call_bool(native::ModelLoaded, hash(name))) << name;
    // The request is recorded even though it can't finish, which tells a load that hangs from a
    // request that was ignored.
    EXPECT_TRUE(world.model_state(hash("s_m_y_fireman_01")).requested);
}

// Releasing only marks the model; the unload happens when next_frame() ends the frame, so code
// that still uses the model later in the same frame keeps working.
TEST_F(ModelsTest, AReleasedModelUnloadsAtTheEndOfTheFrame) {
    load("POLMAV");
    call(native::ReleaseModel, hash("POLMAV"));
    EXPECT_TRUE(call_bool(native::ModelLoaded, hash("POLMAV"))); // still this frame
    next_frame();
    EXPECT_FALSE(call_bool(native::ModelLoaded, hash("POLMAV")));
}

TEST_F(ModelsTest, ARequestAfterTheReleaseKeepsTheModel) {
    load("POLMAV");
    call(native::ReleaseModel, hash("POLMAV"));
    // The later call wins within a frame: this request withdraws the pending release before the
    // end of the frame can act on it.
    call(native::RequestModel, hash("POLMAV"));
    next_frame();
    EXPECT_TRUE(call_bool(native::ModelLoaded, hash("POLMAV")));
}

// A release isn't lost while something uses the model. It waits, and takes effect once the last
// user is gone.
TEST_F(ModelsTest, AModelInUseStaysLoadedUntilItsLastUserIsGone) {
    load("s_m_y_fireman_01");
    call(native::SetPlayerModel, 0, hash("s_m_y_fireman_01"));
    call(native::ReleaseModel, hash("s_m_y_fireman_01"));
    // Passes three ends of frame, so the model has to survive repeated unload passes and not just
    // the first.
    next_frame(3);
    EXPECT_TRUE(world.model_loaded(hash("s_m_y_fireman_01")));
    // The player is put back into the standard model: the firefighter is unused now.
    call(native::SetPlayerModel, 0, hash("player_zero"));
    // No second ReleaseModel is needed here: the one made three frames ago is still pending and is
    // carried out at this end of frame.
    next_frame();
    EXPECT_FALSE(world.model_loaded(hash("s_m_y_fireman_01")));
}

TEST_F(ModelsTest, AReleasedVehicleModelStaysForTheVehicleMadeOfIt) {
    load("FIRETRUK");
    // The handle is dropped on purpose: the vehicle's existence in the world keeps the model, not
    // anything the caller holds.
    call_int(native::CreateVehicle, hash("FIRETRUK"), 1.0f, 2.0f, 3.0f, 0.0f, true, true, false);
    call(native::ReleaseModel, hash("FIRETRUK"));
    next_frame(2);
    EXPECT_TRUE(world.model_loaded(hash("FIRETRUK")));
}

TEST_F(ModelsTest, ReleasingAModelNeverRequestedDoesNothing) {
    call(native::ReleaseModel, hash("POLMAV"));
    call(native::ReleaseModel, hash("no_such_model"));
    next_frame();
    EXPECT_FALSE(world.model_loaded(hash("POLMAV")));
    // Releasing an unknown hash must not create a state entry for it as a side effect.
    EXPECT_EQ(world.find_model_state(hash("no_such_model")), nullptr);
}

// Other tests switch the player to player_zero without calling load() and depend on this.
TEST_F(ModelsTest, ThePlayersModelIsLoadedFromTheStart) {
    EXPECT_TRUE(call_bool(native::ModelLoaded, hash("player_zero")));
}

//-----------------------------------------------------------------------------
// Creation needs the model loaded
//-----------------------------------------------------------------------------

struct CreateCase {
    const char* model;
    bool character;           // create a character (else a vehicle)
    int frames_after_request; // -1: never requested
    // Whether a non-zero handle and exactly one new entity are expected.
    bool created;
};

// The cases pin both conditions: one frame after the request is too early and two are enough,
// while a fully loaded model of the wrong kind, such as asea for a character, is still refused.
TEST_F(ModelsTest, CreationNeedsALoadedModelOfTheRightKind) {
    const CreateCase cases[] = {
        {"a_f_y_tourist_01", true, -1, false},
        {"a_f_y_tourist_01", true, 1, false},
        {"a_f_y_tourist_01", true, 2, true},
        {"asea", false, -1, false},
        {"asea", false, 1, false},
        {"asea", false, 2, true},
        {"asea", true, 2, false},
        {"a_f_y_tourist_01", false, 2, false},
        {"no_such_model", true, 2, false},
        {"no_such_model", false, 2, false},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << (c.character ? " character" : " vehicle")
                                        << " after " << c.frames_after_request);
        // A fresh world for each case; otherwise asea loaded by one case would still be loaded in
        // the next.
        start();
        const std::uint32_t model = hash(c.model);
        if (c.frames_after_request >= 0) {
            call(native::RequestModel, model);
            next_frame(c.frames_after_request);
        }
        // Counts both kinds together, so an entity of the wrong kind added by a refused call would
        // show as well.
        const std::size_t before = world.characters.size() + world.vehicles.size();
        const int handle =
            c.character
                ? call_int(native::CreateCharacter, 26, model, 1.0f, 2.0f, 3.0f, 1.0f, false, true)
                : call_int(native::CreateVehicle, model, 1.0f, 2.0f, 3.0f, 0.0f, true, true, false);
        // Creation reports failure as handle 0.
        EXPECT_EQ(handle != 0, c.created);
        EXPECT_EQ(world.characters.size() + world.vehicles.size(), before + (c.created ? 1 : 0));
    }
}

TEST_F(ModelsTest, ACreatedCharacterHasItsArgumentsAndNewHandles) {
    load("s_m_y_fireman_01");
    const std::uint32_t model = hash("s_m_y_fireman_01");
    const int a = call_int(native::CreateCharacter, 26, model, 1.0f, 2.0f, 3.0f, 1.0f, false, true);
    const int b = call_int(native::CreateCharacter, 26, model, 1.0f, 2.0f, 3.0f, 1.0f, false, true);
    // Handles rise with each creation, and the player's character already has one. Stops the test
    // on failure, since the handle is dereferenced below.
    ASSERT_GT(a, player());
    EXPECT_GT(b, a);
    // Taken after both creations, so adding the second character can't leave this reference
    // dangling.
    const sim::Character& c = *world.character(a);
    EXPECT_EQ(c.model, model);
    EXPECT_EQ(c.ped_type, 26);
    EXPECT_EQ(c.heading, 1.0f);
    EXPECT_EQ(c.position.x, 1.0f);
    EXPECT_EQ(c.position.y, 2.0f);
    EXPECT_EQ(c.position.z, 3.0f);
    // Group 0 means no group; the player's own group is never 0 at the start.
    EXPECT_EQ(c.group, 0);
    EXPECT_TRUE(c.weapons.empty());
    EXPECT_EQ(world.log.back().what,
              "created character " + std::to_string(b) + " s_m_y_fireman_01 at (1.0, 2.0, 3.0)");
}

} // namespace
} // namespace world_test
