// feature_tick.cpp: the per-frame features.
#include "gameplay/feature_tick.h"

#include "gameplay/feature_state.h"
#include "gameplay/game.h"
#include "gameplay/models.h"
#include "menu/status.h"
#include "shell/host_api.h"

#include <optional>

namespace {

constexpr const char* DefaultPlayerModel = "player_zero";
constexpr const char* StandardPlayerModels[] = {"player_zero", "player_one", "player_two"};
constexpr std::uint32_t RestoreDelayMs = 1000;
constexpr const char* RestoreMessage = "turning to normal";

bool is_standard_player_model(Hash model) {
    for (const char* name : StandardPlayerModels) {
        if (hash_name(name) == model) return true;
    }
    return false;
}

// Yields frames until the player's character is alive and the player is not being
// arrested. The character is asked afresh each pass, as a model change replaces it;
// the player index too, unless the caller already holds it.
void hold_while_player_down(std::optional<std::int32_t> player) {
    for (;;) {
        if (entity_dead(player_character())) {
            scriptWait(0);
            continue;
        }
        if (player_being_arrested(player ? *player : player_index())) {
            scriptWait(0);
            continue;
        }
        return;
    }
}

} // namespace

void restore_player_model() {
    const std::int32_t player = player_index();
    const std::int32_t character = player_character();
    if (!entity_exists(character)) return;
    const Hash model = entity_model(character);
    if (!entity_dead(character) && !player_being_arrested(player)) return;
    if (is_standard_player_model(model)) return;

    show_status(RestoreMessage);
    scriptWait(RestoreDelayMs);
    const Hash restored = hash_name(DefaultPlayerModel);
    // A model that never loads leaves the player in the current one.
    const bool changed = load_model(restored);
    if (changed) {
        set_player_model(player_index(), restored);
        set_default_components(player_character());
        release_model(restored);
    }
    hold_while_player_down(player);
    // Nothing is drawn while the hold lasts, and a respawn outlasts the message's
    // 2500 ms: shown again now, the player sees it once up.
    if (changed) show_status(RestoreMessage);
}

void feature_tick() {
    draw_status();
    if (skin_changer_used) restore_player_model();
    hold_while_player_down(std::nullopt);
    const std::int32_t player = player_index();
    const std::int32_t character = player_character();
    const bool exists = entity_exists(character);
    if (broadcast_on_duty && exists) clear_wanted_level(player);
}
