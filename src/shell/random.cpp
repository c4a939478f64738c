// random.cpp: linear congruential generator with the C runtime's constants.
#include "shell/random.h"

namespace {
std::uint32_t random_state = 1; // the C runtime's state before any seed
}

void seed_random(std::uint32_t seed) {
    random_state = seed;
}

int next_random() {
    random_state = random_state * 214013u + 2531011u;
    return static_cast<int>((random_state >> 16) & 0x7FFFu);
}
