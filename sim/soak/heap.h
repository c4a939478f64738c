// heap.h: how much heap the process holds, and how much of it the world's own
// records account for, so that what is left (host, plug-in) can be watched.
//
//   live_heap_bytes()          bytes in use now (allocator statistics), or -1
//   world_footprint(world)     an estimate of the bytes the world's containers hold
#pragma once

#include "world/world.h"

#include <cstdint>

namespace sim::soak {

std::int64_t live_heap_bytes();
std::int64_t world_footprint(const World& world);

} // namespace sim::soak
