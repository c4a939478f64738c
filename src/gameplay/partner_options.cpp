// partner_options.cpp: spawning a partner.
#include "gameplay/partner_options.h"

#include "gameplay/call_options.h"
#include "gameplay/feature_state.h"
#include "gameplay/game.h"
#include "gameplay/models.h"
#include "menu/nav.h"

namespace {

constexpr UINT64 GetPedGroupIndex = 0xF162E133B4E7A675;
constexpr UINT64 SetPedCanSwitchWeapon = 0xED7F7EFE9FABF340;
constexpr UINT64 SetPedNeverLeavesGroup = 0x3DBFC55D5C9BB447;
constexpr UINT64 SetPedAsGroupMember = 0x9F3480FE65DB31B5;

constexpr const char* PartnerModel = "s_m_y_fireman_01";

constexpr MenuRow PartnerRows[] = {
    {"SPAWN PARTNER", nullptr, nullptr},
};

// A firefighter at the player's own position, stun gun with one round, no weapon
// switching, in the player's group for good. Creating a character needs its model
// loaded, so the model is made ready first; without it no partner could appear.
AfterSelect spawn_partner(std::int32_t) {
    if (!use_model(hash_name(PartnerModel), ModelNeeds::InData)) return AfterSelect::Stay;
    const std::int32_t character = player_character();
    const Vector3 at = offset_in_world(character, 0.0f, 0.0f, 0.0f);
    const Hash model = hash_name(PartnerModel);
    const auto group = NativeCall<std::int32_t>(GetPedGroupIndex, character);
    const std::int32_t partner = spawn_ped_at(model, at.x, at.y, at.z);
    NativeCall(SetPedCanSwitchWeapon, partner, false);
    give_weapon(partner, hash_name("WEAPON_STUNGUN"), 1);
    NativeCall(SetPedNeverLeavesGroup, partner, true);
    NativeCall(SetPedAsGroupMember, partner, group);
    return AfterSelect::Stay;
}

} // namespace

void partner_options_menu() {
    run_list_menu({
        .title = "PARTNER OPTIONS: ",
        .rows = PartnerRows,
        .captions = {},
        .position = &partner_options_position,
        .select = spawn_partner,
    });
}
