// alloc_count.h: heap allocations made by anything in the process, the plug-in
// included, counted by replacing the global operator new and interposing malloc.
//
//   alloc_count_enabled()   false in sanitizer builds, whose runtime owns malloc
//   allocations()           allocations so far (operator new and the malloc family)
#pragma once

#include <cstdint>

bool alloc_count_enabled();
std::uint64_t allocations();
