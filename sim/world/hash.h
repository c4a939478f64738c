// hash.h: the game's name hash, one-at-a-time over the lower-cased name.
#pragma once

#include <cstdint>
#include <string_view>

namespace sim {

constexpr std::uint32_t name_hash(std::string_view name) {
    std::uint32_t h = 0;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        h += c;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

} // namespace sim
