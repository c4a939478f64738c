// native_hashes.h: the game's natives by name, for the simulator's own tools (the
// soak's checks, the viewer's call panel) that watch for particular calls. The
// natives' slots, results and meanings are in the table (natives.cpp).
#pragma once

#include <cstdint>

namespace sim::native {

// Drawing and sound
inline constexpr std::uint64_t ScreenResolution = 0x888D57E407E63624;
// The value is the key of this native's row in the table of natives.cpp. The two lists are written
// separately, so a hash changed in one must be changed in the other, or a tool would watch for a
// call that the lookup knows under another key.
inline constexpr std::uint64_t TextFont = 0x66E0276CC5F6B9DA;
inline constexpr std::uint64_t TextScale = 0x07C837F9A01C34C9;
inline constexpr std::uint64_t TextColour = 0xBE6B23FFA53FB442;
inline constexpr std::uint64_t TextCentre = 0xC02F4DBFB51D988B;
inline constexpr std::uint64_t TextDropShadow = 0x465C84BC39F1C351;
// The call is answered but changes no setting. A tool that wants to know whether a text is
// outlined has to watch TextOutlineBlack instead.
inline constexpr std::uint64_t TextOutline = 0x441603240D202FA6;
inline constexpr std::uint64_t TextOutlineBlack = 0x2513DFB0FB8400FE;
inline constexpr std::uint64_t TextWrap = 0x63145D9C883A1A70;
inline constexpr std::uint64_t BeginDrawnText = 0x25FBB336DF1804CB;
// May come several times within one text; the strings are joined in call order, so one call need
// not hold the whole text.
inline constexpr std::uint64_t AddLiteralString = 0x6C188BE134E074AA;
// Ends the text and resets its settings, so the font, scale and colour calls seen before it belong
// to this text and not to the next.
inline constexpr std::uint64_t DrawText = 0xCD015E5BB0D96A57;
inline constexpr std::uint64_t BeginMeasuredText = 0x521FB041D93DD0E4;
// Closes what BeginMeasuredText opened and resets the text settings, just as DrawText does,
// although nothing is drawn.
inline constexpr std::uint64_t MeasuredLineCount = 0x9040DFB09BE75706;
inline constexpr std::uint64_t LineHeight = 0xDB88A37483346780;
inline constexpr std::uint64_t DrawRect = 0x3A618A217E5154F0;
inline constexpr std::uint64_t PlaySound = 0x67C540AA08E4A6F5;
// The player
inline constexpr std::uint64_t PlayerIndex = 0x4F8644AF03D0E0D6;
inline constexpr std::uint64_t PlayerCharacter = 0xD80958FC74E988A6;
inline constexpr std::uint64_t BeingArrested = 0x388A47C51ABDAC8E;
inline constexpr std::uint64_t SetPlayerModel = 0x00A1CADD00108836;
inline constexpr std::uint64_t ClearWantedLevel = 0xB302540597885499;
inline constexpr std::uint64_t SetWantedLevel = 0x39FF19C64EF7DA5B;
// Entities
inline constexpr std::uint64_t EntityExists = 0x7239B21A38F536BA;
inline constexpr std::uint64_t EntityDead = 0x5F9532F3B5CC2551;
// Answers a model hash, which has to be read as unsigned 32 bits.
inline constexpr std::uint64_t EntityModel = 0x9F47B058362C84B5;
inline constexpr std::uint64_t OffsetInWorld = 0x1899F328B0E12848;
inline constexpr std::uint64_t CreateCharacter = 0xD49F9B0955C367DE;
inline constexpr std::uint64_t CreateVehicle = 0xAF35D0D2583051B0;
inline constexpr std::uint64_t StartFire = 0x6B83617E04503888;
inline constexpr std::uint64_t AddBlip = 0x5A039BB0BCA604B6;
inline constexpr std::uint64_t BlipRoute = 0x4F7D8A9BFB0B43E9;
inline constexpr std::uint64_t BlipColour = 0x03D7FB09E75D6B7E;
// Characters
inline constexpr std::uint64_t DefaultClothing = 0x45EEE61580806D63;
inline constexpr std::uint64_t ClothingValid = 0xE825F6B6CEA7671D;
inline constexpr std::uint64_t SetClothing = 0x262B14F48D29DE80;
inline constexpr std::uint64_t GiveWeaponWithAmmo = 0xB282DC6EBD803C75;
// Gives weapons through the same code as GiveWeaponWithAmmo, so a tool that watches for weapons
// given needs both hashes.
inline constexpr std::uint64_t GiveWeapon = 0xBF0FD6E56C964FCB;
inline constexpr std::uint64_t GroupOfCharacter = 0xF162E133B4E7A675;
inline constexpr std::uint64_t MaySwitchWeapons = 0xED7F7EFE9FABF340;
inline constexpr std::uint64_t CombatAbility = 0xC7622C0D36B2FDA8;
inline constexpr std::uint64_t KeepInGroup = 0x3DBFC55D5C9BB447;
inline constexpr std::uint64_t JoinGroup = 0x9F3480FE65DB31B5;
inline constexpr std::uint64_t SitsInAnyVehicle = 0x997ABD671D25CA0B;
// Answers a vehicle handle, with 0 for none, whereas SitsInAnyVehicle answers only yes or no.
inline constexpr std::uint64_t VehicleInUse = 0x6094AD011A2EA87D;
// Vehicles
inline constexpr std::uint64_t ExplodeVehicle = 0xBA71116ADF5B514C;
// Sets a colour and has no result; the question about it is PrimaryColourIsCustom.
inline constexpr std::uint64_t PrimaryColour = 0x7141766F91D15BEA;
inline constexpr std::uint64_t PrimaryColourIsCustom = 0xF095C0405307B21B;
inline constexpr std::uint64_t SecondaryColour = 0x36CED73BFED89754;
inline constexpr std::uint64_t VehicleOnGround = 0x49733E92263139D1;
// The argument slot holds a pointer to the vehicle's handle, not the handle, so it can't be
// compared directly with what CreateVehicle answered.
inline constexpr std::uint64_t VehicleNoLongerNeeded = 0x629BFA74418D6239;
// Models
inline constexpr std::uint64_t HashOfName = 0xD24D37CC275948CC;
inline constexpr std::uint64_t ModelInData = 0x35B9E0803292B641;
inline constexpr std::uint64_t ModelValid = 0xC0296A2EDF545E92;
inline constexpr std::uint64_t ModelIsVehicle = 0x19AAC8F07BFEC53E;
inline constexpr std::uint64_t RequestModel = 0x963D27A58DF860AC;
// RequestModel has no result of its own, so this question is how a script learns whether the model
// has arrived.
inline constexpr std::uint64_t ModelLoaded = 0x98A4EB5D89A0C952;
inline constexpr std::uint64_t ReleaseModel = 0xE532F5D78798DAAB;

} // namespace sim::native
