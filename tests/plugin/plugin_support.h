// plugin_support.h: what the plug-in's tests share: native hashes by name, trace
// and screen queries, and the scenario lines that reach each menu.
#pragma once

#include "support/run.h"
#include "world/hash.h"
#include "world/world.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plugin_test {

using testing_support::TestRun;
using testing_support::TraceRecord;
using Records = std::vector<const TraceRecord*>;

//-----------------------------------------------------------------------------
// Natives by name
//-----------------------------------------------------------------------------

namespace native {
inline constexpr std::uint64_t ScreenResolution = 0x888D57E407E63624;
inline constexpr std::uint64_t TextFont = 0x66E0276CC5F6B9DA;
inline constexpr std::uint64_t TextScale = 0x07C837F9A01C34C9;
inline constexpr std::uint64_t TextColour = 0xBE6B23FFA53FB442;
inline constexpr std::uint64_t TextCentre = 0xC02F4DBFB51D988B;
inline constexpr std::uint64_t TextShadow = 0x465C84BC39F1C351;
inline constexpr std::uint64_t TextOutline = 0x441603240D202FA6;
inline constexpr std::uint64_t TextOutlineBlack = 0x2513DFB0FB8400FE;
inline constexpr std::uint64_t TextWrap = 0x63145D9C883A1A70;
inline constexpr std::uint64_t BeginText = 0x25FBB336DF1804CB;
inline constexpr std::uint64_t AddString = 0x6C188BE134E074AA;
inline constexpr std::uint64_t DrawText = 0xCD015E5BB0D96A57;
inline constexpr std::uint64_t BeginMeasure = 0x521FB041D93DD0E4;
inline constexpr std::uint64_t EndMeasure = 0x9040DFB09BE75706;
inline constexpr std::uint64_t LineHeight = 0xDB88A37483346780;
inline constexpr std::uint64_t Rect = 0x3A618A217E5154F0;
inline constexpr std::uint64_t Sound = 0x67C540AA08E4A6F5;
inline constexpr std::uint64_t PlayerId = 0x4F8644AF03D0E0D6;
inline constexpr std::uint64_t PlayerPed = 0xD80958FC74E988A6;
inline constexpr std::uint64_t BeingArrested = 0x388A47C51ABDAC8E;
inline constexpr std::uint64_t SetPlayerModel = 0x00A1CADD00108836;
inline constexpr std::uint64_t ClearWanted = 0xB302540597885499;
inline constexpr std::uint64_t SetWanted = 0x39FF19C64EF7DA5B;
inline constexpr std::uint64_t Exists = 0x7239B21A38F536BA;
inline constexpr std::uint64_t Dead = 0x5F9532F3B5CC2551;
inline constexpr std::uint64_t EntityModel = 0x9F47B058362C84B5;
inline constexpr std::uint64_t Offset = 0x1899F328B0E12848;
inline constexpr std::uint64_t DefaultComponents = 0x45EEE61580806D63;
inline constexpr std::uint64_t ComponentValid = 0xE825F6B6CEA7671D;
inline constexpr std::uint64_t SetComponent = 0x262B14F48D29DE80;
inline constexpr std::uint64_t GiveWeaponAmmo = 0xB282DC6EBD803C75;
inline constexpr std::uint64_t GiveWeapon = 0xBF0FD6E56C964FCB;
inline constexpr std::uint64_t CreatePed = 0xD49F9B0955C367DE;
inline constexpr std::uint64_t CreateVehicle = 0xAF35D0D2583051B0;
inline constexpr std::uint64_t StartFire = 0x6B83617E04503888;
inline constexpr std::uint64_t Explode = 0xBA71116ADF5B514C;
inline constexpr std::uint64_t AddBlip = 0x5A039BB0BCA604B6;
inline constexpr std::uint64_t BlipRoute = 0x4F7D8A9BFB0B43E9;
inline constexpr std::uint64_t BlipColour = 0x03D7FB09E75D6B7E;
inline constexpr std::uint64_t GroupIndex = 0xF162E133B4E7A675;
inline constexpr std::uint64_t CanSwitchWeapons = 0xED7F7EFE9FABF340;
inline constexpr std::uint64_t KeepInGroup = 0x3DBFC55D5C9BB447;
inline constexpr std::uint64_t CombatAbility = 0xC7622C0D36B2FDA8;
inline constexpr std::uint64_t GroupMember = 0x9F3480FE65DB31B5;
inline constexpr std::uint64_t InAnyVehicle = 0x997ABD671D25CA0B;
inline constexpr std::uint64_t VehicleUsing = 0x6094AD011A2EA87D;
inline constexpr std::uint64_t PrimaryColour = 0x7141766F91D15BEA;
inline constexpr std::uint64_t PrimaryIsCustom = 0xF095C0405307B21B;
inline constexpr std::uint64_t SecondaryColour = 0x36CED73BFED89754;
inline constexpr std::uint64_t OnGround = 0x49733E92263139D1;
inline constexpr std::uint64_t VehicleNoLongerNeeded = 0x629BFA74418D6239;
inline constexpr std::uint64_t HashName = 0xD24D37CC275948CC;
inline constexpr std::uint64_t InData = 0x35B9E0803292B641;
inline constexpr std::uint64_t Valid = 0xC0296A2EDF545E92;
inline constexpr std::uint64_t IsVehicle = 0x19AAC8F07BFEC53E;
inline constexpr std::uint64_t Request = 0x963D27A58DF860AC;
inline constexpr std::uint64_t Loaded = 0x98A4EB5D89A0C952;
inline constexpr std::uint64_t ModelNoLongerNeeded = 0xE532F5D78798DAAB;
} // namespace native

// The 21 calls of one menu row: the text, its measure, the line height, the rectangle.
extern const std::vector<std::uint64_t> RowSequence;
// The 10 calls of a live status line.
extern const std::vector<std::uint64_t> StatusSequence;
// The 7 calls of a feature tick with the player up.
extern const std::vector<std::uint64_t> IdleTickSequence;

//-----------------------------------------------------------------------------
// Trace queries
//-----------------------------------------------------------------------------

std::vector<std::uint64_t> hashes_of(const Records& calls);
// Native calls from the first call of `from` on (inclusive), in order.
Records natives_from(const TestRun& run, const TraceRecord* from);
// Native calls made in frames with ticks in [first_tick, last_tick].
Records natives_between(const TestRun& run, std::uint32_t first_tick, std::uint32_t last_tick);
// Ticks of the navigation sounds played.
std::vector<std::uint32_t> sound_ticks(TestRun& run);
// Differences between consecutive values.
std::vector<std::uint32_t> gaps(const std::vector<std::uint32_t>& ticks);
// Native calls from the last navigation sound on: the action a select started.
Records natives_from_last_sound(const TestRun& run);
// The hashes with every run of repeats of `hash` cut to one (a wait for a load).
std::vector<std::uint64_t> collapse(std::vector<std::uint64_t> hashes, std::uint64_t hash);
// Where a point given in a character's own frame lies in the world.
sim::Vec3 site_of(sim::Vec3 position, float heading_degrees, sim::Vec3 offset);
// Hash of a game name as the game computes it.
inline std::uint32_t hash_of(std::string_view name) {
    return sim::name_hash(name);
}

//-----------------------------------------------------------------------------
// Screen queries (a frame's draw list)
//-----------------------------------------------------------------------------

using DrawList = std::vector<sim::DrawItem>;

std::vector<std::string> texts_of(const DrawList& list);
// The first text drawn: the menu's title; empty when nothing is drawn.
std::string title_of(const DrawList& list);
// The caption drawn as the selected row or item (black text); empty if none.
std::string selected_of(const DrawList& list);
// The rectangle drawn right after the text `text`; null if there is none.
const sim::DrawnRect* rect_after(const DrawList& list, std::string_view text);
const sim::DrawnText* text_item(const DrawList& list, std::string_view text);
// Did any frame show this text (the world's record of texts on screen)?
const sim::TextRun* text_run(TestRun& run, std::string_view text);

//-----------------------------------------------------------------------------
// Scenarios built step by step
//-----------------------------------------------------------------------------

// Scenario text built on a running offset `now` (milliseconds from the start). Each
// step is written at `now` and moves it on; chained calls run in order.
class Steps {
  public:
    explicit Steps(std::string settings = "") : text_(std::move(settings)) {}

    Steps& tap(const char* key, std::uint32_t then = 300); // down, up 50 ms later
    Steps& hold(const char* key, std::uint32_t ms, std::uint32_t then);
    Steps& event(const std::string& what, std::uint32_t then = 0); // "at now what"
    Steps& wait(std::uint32_t ms);
    Steps& down(int rows); // numeric keypad 2, 300 ms apart
    // Opens the main menu at 100 ms; keys are read from 300 on, now = 400.
    Steps& open_main_menu();
    // Opens the main menu and selects row `row`; now = 400 ms after the select.
    Steps& open_sub_menu(int row);

    // The scenario, ending `after` ms past now.
    std::string end(std::uint32_t after = 0) const;

    std::uint32_t now = 0;

  private:
    std::string text_;
};

} // namespace plugin_test
