// null_host.h: a host for measuring the plug-in alone. It exports the host's eight
// operations and GetTickCount like the simulator does, loads the plug-in the same
// way and runs its script on the same kind of fiber, but answers every native at
// once from a short table of fixed results, with no world behind them.
//
//   null_host_load(path, error)   a fresh plug-in: attach registers its script
//   null_host_key(vk, up)         a keyboard message, delivered before the next frame
//   null_host_frame()             one frame: clock on, script resumed when due
//   null_host_unload()            detach, unload
//
// The fixed results keep the plug-in on its ordinary paths: the player's character
// exists and is up, models are known and load at once, the screen is 1280 x 720.
#pragma once

#include <cstdint>
#include <string>

bool null_host_load(const std::string& path, std::string& error);
void null_host_unload();

void null_host_key(std::uint32_t vk, bool up);
void null_host_frame();
// With the clock standing, frames go on but GetTickCount stays put.
void null_host_still_clock(bool still);

// Native calls answered since the load.
std::uint64_t null_host_native_calls();
// While on, the first text each frame adds is kept (off while timing).
void null_host_keep_first_text(bool keep);
const std::string& null_host_first_text(); // of the last frame, "" when none
// A broken host contract seen since the load ("" when none).
const std::string& null_host_fault();
