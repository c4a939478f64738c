// draw_natives.h: the hashes of the drawing natives that rows and the status line use.
#pragma once

#include "shell/host_api.h"

namespace draw_natives {

inline constexpr UINT64 GetScreenResolution = 0x888D57E407E63624; // (out width, out height)
inline constexpr UINT64 SetTextFont = 0x66E0276CC5F6B9DA;         // (font)
inline constexpr UINT64 SetTextScale = 0x07C837F9A01C34C9;        // (x, y)
inline constexpr UINT64 SetTextColour = 0xBE6B23FFA53FB442;       // (r, g, b, a)
inline constexpr UINT64 SetTextCentre = 0xC02F4DBFB51D988B;       // (on)
inline constexpr UINT64 SetTextDropShadow = 0x465C84BC39F1C351;   // five integers
inline constexpr UINT64 SetTextOutline = 0x441603240D202FA6;      // five integers; draws nothing
inline constexpr UINT64 SetTextOutlineBlack = 0x2513DFB0FB8400FE; // (): a black outline
inline constexpr UINT64 SetTextWrap = 0x63145D9C883A1A70;         // (start, end)
inline constexpr UINT64 BeginDrawText = 0x25FBB336DF1804CB;       // ("STRING")
inline constexpr UINT64 AddTextString = 0x6C188BE134E074AA;       // (text)
inline constexpr UINT64 EndDrawText = 0xCD015E5BB0D96A57;         // (x, y, 0)
inline constexpr UINT64 BeginMeasureText = 0x521FB041D93DD0E4;    // ("STRING")
inline constexpr UINT64 EndMeasureTextLines = 0x9040DFB09BE75706; // (x, y) -> line count
inline constexpr UINT64 GetTextLineHeight = 0xDB88A37483346780;   // (scale, font) -> height
inline constexpr UINT64 DrawRect = 0x3A618A217E5154F0;            // (cx, cy, w, h, r, g, b, a, 0)

} // namespace draw_natives
