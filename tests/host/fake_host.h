// fake_host.h: the host operations the shell's units use, recorded for tests.
#pragma once

#include <cstdint>
#include <vector>

namespace fake_host {
extern std::uint32_t tick;                // what GetTickCount returns
extern std::uint64_t init_hash;           // last nativeInit
extern std::vector<std::uint64_t> pushed; // slots since then
extern std::uint64_t result[3];           // what nativeCall returns
extern int calls;                         // nativeCall count
} // namespace fake_host
