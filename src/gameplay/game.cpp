// game.cpp: one native call per function.
#include "gameplay/game.h"

namespace {

// Wraps the game's natives so that other parts can call them with typed arguments. Each function
// passes one of these 64-bit identifiers and its arguments to NativeCall, and the template
// argument sets the result type. No state is kept and no argument is checked, so handles and
// hashes are the caller's responsibility. The player index and the character handle are both
// 32-bit integers, so the compiler will not notice if they are swapped.
constexpr UINT64 PlayerId = 0x4F8644AF03D0E0D6;
constexpr UINT64 PlayerPedId = 0xD80958FC74E988A6;
constexpr UINT64 IsPlayerBeingArrested = 0x388A47C51ABDAC8E;
constexpr UINT64 SetPlayerModel = 0x00A1CADD00108836;
constexpr UINT64 ClearPlayerWantedLevel = 0xB302540597885499;
constexpr UINT64 DoesEntityExist = 0x7239B21A38F536BA;
constexpr UINT64 IsEntityDead = 0x5F9532F3B5CC2551;
constexpr UINT64 GetEntityModel = 0x9F47B058362C84B5;
constexpr UINT64 GetOffsetFromEntityInWorldCoords = 0x1899F328B0E12848;
constexpr UINT64 SetPedDefaultComponentVariation = 0x45EEE61580806D63;
constexpr UINT64 GiveWeaponToPed = 0xBF0FD6E56C964FCB;
constexpr UINT64 GetHashKey = 0xD24D37CC275948CC;
constexpr UINT64 IsModelInCdimage = 0x35B9E0803292B641;
constexpr UINT64 IsModelValid = 0xC0296A2EDF545E92;
constexpr UINT64 IsModelAVehicle = 0x19AAC8F07BFEC53E;
constexpr UINT64 RequestModel = 0x963D27A58DF860AC;
constexpr UINT64 HasModelLoaded = 0x98A4EB5D89A0C952;
constexpr UINT64 SetModelAsNoLongerNeeded = 0xE532F5D78798DAAB;

} // namespace

//-----------------------------------------------------------------------------
// Player
//-----------------------------------------------------------------------------

std::int32_t player_index() {
    return NativeCall<std::int32_t>(PlayerId);
}
std::int32_t player_character() {
    return NativeCall<std::int32_t>(PlayerPedId);
}
bool player_being_arrested(std::int32_t player) {
    return NativeCall<bool>(IsPlayerBeingArrested, player, true);
}
// The model must already be loaded. The character is replaced, so a handle read earlier must not
// be reused: restore_player_model calls player_character() again before setting the components.
void set_player_model(std::int32_t player, Hash model) {
    NativeCall(SetPlayerModel, player, model);
}
void clear_wanted_level(std::int32_t player) {
    NativeCall(ClearPlayerWantedLevel, player);
}

//-----------------------------------------------------------------------------
// Entities
//-----------------------------------------------------------------------------

bool entity_exists(std::int32_t entity) {
    return NativeCall<bool>(DoesEntityExist, entity);
}
bool entity_dead(std::int32_t entity) {
    return NativeCall<bool>(IsEntityDead, entity, false);
}
Hash entity_model(std::int32_t entity) {
    return NativeCall<Hash>(GetEntityModel, entity);
}
// For a character at (100, 200, 30) facing north, the offset (56, 23, 0) gives (156, 223, 30).
Vector3 offset_in_world(std::int32_t entity, float x, float y, float z) {
    return NativeCall<Vector3>(GetOffsetFromEntityInWorldCoords, entity, x, y, z);
}
void set_default_components(std::int32_t character) {
    NativeCall(SetPedDefaultComponentVariation, character);
}
void give_weapon(std::int32_t character, Hash weapon, std::int32_t ammunition) {
    NativeCall(GiveWeaponToPed, character, weapon, ammunition, false, false);
}

//-----------------------------------------------------------------------------
// Models and names
//-----------------------------------------------------------------------------

Hash hash_name(const char* name) {
    // A hash comes back for any string, so getting one does not show that such a model exists;
    // model_in_data and model_valid answer that.
    return NativeCall<Hash>(GetHashKey, name);
}
bool model_in_data(Hash model) {
    return NativeCall<bool>(IsModelInCdimage, model);
}
bool model_valid(Hash model) {
    return NativeCall<bool>(IsModelValid, model);
}
bool model_is_vehicle(Hash model) {
    return NativeCall<bool>(IsModelAVehicle, model);
}
// Only starts the load. The model arrives over later frames, so the caller has to poll
// model_loaded and yield between checks.
void request_model(Hash model) {
    NativeCall(RequestModel, model);
}
bool model_loaded(Hash model) {
    return NativeCall<bool>(HasModelLoaded, model);
}
// Call this after the model has been used, as the game may unload it from then on.
void release_model(Hash model) {
    NativeCall(SetModelAsNoLongerNeeded, model);
}
