// random.h: the plug-in's pseudo-random generator, the C runtime's linear
// congruential one, so the sequence is the same on every platform and build.
//
//   seed_random(seed)   state = seed
//   next_random()       state = state * 214013 + 2531011; (state >> 16) & 0x7FFF
#pragma once

#include <cstdint>

void seed_random(std::uint32_t seed);
int next_random();
