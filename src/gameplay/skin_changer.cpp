// skin_changer.cpp: choosing a skin and dressing it.
#include "gameplay/skin_changer.h"

#include "gameplay/feature_state.h"
#include "gameplay/game.h"
#include "gameplay/models.h"
#include "menu/nav.h"
#include "shell/host_api.h"
#include "shell/random.h"

namespace {

// Puts the player into the skin picked in the grid and rolls random clothing for it. The grid loop
// passes a table index to select_skin, which hands the model name to apply_skin and turns its
// result into what the loop does next. The order inside apply_skin matters: the model must be
// loaded before it is set, and must be set before its components can be tested and changed. The
// page, the item and the used mark live in the feature state, so they outlast the menu.
constexpr UINT64 IsPedComponentVariationValid = 0xE825F6B6CEA7671D;
constexpr UINT64 SetPedComponentVariation = 0x262B14F48D29DE80;

struct SkinEntry {
    const char* model_name;
    const char* display_name;
};

constexpr std::int32_t SkinPageCount = 1;
constexpr std::int32_t SkinItemsPerPage = 1;

// Page by page, SkinItemsPerPage entries each.
constexpr SkinEntry SkinTable[SkinPageCount * SkinItemsPerPage] = {
    {"s_m_y_fireman_01", "FIRE SUIT"},
};

constexpr std::int32_t ComponentCount = 12;
// Bounds the search: 12 components at 100 tries each make at most 1200 validity checks, all
// without yielding a frame.
constexpr int OutfitAttempts = 100;
constexpr int VariationChoices = 10; // drawables and textures 0..9
constexpr std::uint32_t SettleMs = 100;

// A random valid drawable and texture for each component; a component with no valid
// pick in OutfitAttempts keeps its default.
void dress_at_random() {
    for (std::int32_t component = 0; component < ComponentCount; ++component) {
        for (int attempt = 0; attempt < OutfitAttempts; ++attempt) {
            // Drawable and texture are rolled again together, because validity is tested for the
            // pair.
            const std::int32_t drawable = next_random() % VariationChoices;
            const std::int32_t texture = next_random() % VariationChoices;
            if (NativeCall<bool>(IsPedComponentVariationValid, player_character(), component,
                                 drawable, texture)) {
                NativeCall(SetPedComponentVariation, player_character(), component, drawable,
                           texture, 0);
                break;
            }
        }
    }
}

const char* skin_caption(std::int32_t index) {
    return SkinTable[index].display_name;
}

GridSelect select_skin(std::int32_t index) {
    // Failed brings the next key reading after one frame, while Applied holds the menu for
    // SelectWaitMs first.
    return apply_skin(SkinTable[index].model_name) ? GridSelect::Applied : GridSelect::Failed;
}

} // namespace

bool apply_skin(const char* model_name) {
    const Hash model = hash_name(model_name);
    // False also covers a load that ran past its time limit. Up to here the player is unchanged.
    if (!use_model(model, ModelNeeds::InDataValid)) return false;
    set_player_model(player_index(), model);
    // The character is looked up after the model change, since that change can replace the
    // character and leave an earlier handle stale.
    set_default_components(player_character());
    scriptWait(0);
    dress_at_random();
    skin_changer_used = true;
    scriptWait(SettleMs);
    release_model(model);
    return true;
}

void skin_changer_menu() {
    run_grid_menu({
        .title_format = "SKIN CHANGER   %d / %d",
        .page_count = SkinPageCount,
        .items_per_page = SkinItemsPerPage,
        .page = &skin_changer_page,
        .item = &skin_changer_item,
        .caption = skin_caption,
        .select = select_skin,
    });
}
