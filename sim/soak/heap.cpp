// heap.cpp: allocator statistics and the world's footprint.
#include "soak/heap.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CINDERLOCK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CINDERLOCK_ASAN 1
#endif

#if defined(CINDERLOCK_ASAN)
#include <cstddef>
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(); // the sanitizer's runtime
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sim::soak {

namespace {

// A heap block: the request rounded up to 16 bytes, plus the allocator's header.
constexpr std::int64_t block(std::int64_t bytes) {
    // A zero request stays 0, so an empty vector adds nothing. Otherwise 1 byte gives 16 + 16 =
    // 32, 16 bytes also give 32, and 17 bytes give 48.
    return bytes == 0 ? 0 : (bytes + 15) / 16 * 16 + 16;
}

std::int64_t text(const std::string& s) {
    // A capacity of 15 or less is taken to fit inside the string object, which its holder's size
    // already covers. Above that the terminator is added: a capacity of 30 is block(31), 48 bytes.
    return s.capacity() > 15 ? block(static_cast<std::int64_t>(s.capacity()) + 1) : 0;
}

template <typename T>
std::int64_t vector_block(const std::vector<T>& v) {
    return block(static_cast<std::int64_t>(v.capacity() * sizeof(T)));
}

template <typename M>
std::int64_t map_nodes(const M& m) {
    // The 32 bytes stand for a node's links and bookkeeping beside its value. Memory that the
    // values own elsewhere has to be added by the caller.
    return static_cast<std::int64_t>(m.size()) *
           block(static_cast<std::int64_t>(sizeof(typename M::value_type)) + 32);
}

std::int64_t draw_items(const std::vector<DrawItem>& items) {
    std::int64_t n = vector_block(items);
    for (const DrawItem& d : items) {
        n += text(d.text.text) + vector_block(d.text.lines);
        for (const std::string& l : d.text.lines) n += text(l);
    }
    return n;
}

} // namespace

std::int64_t live_heap_bytes() {
#if defined(CINDERLOCK_ASAN)
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
    return static_cast<std::int64_t>(mallinfo2().uordblks);
#else
    // With neither source of statistics the result is -1, which means unknown and must not be used
    // as a size.
    return -1;
#endif
}

std::int64_t world_footprint(const World& w) {
    std::int64_t n = map_nodes(w.characters) + map_nodes(w.vehicles) + map_nodes(w.catalogue) +
                     map_nodes(w.models) + map_nodes(w.weapon_catalogue) +
                     map_nodes(w.sound_catalogue);
    // The nodes and vector blocks hold the records themselves, so the loops add just the strings
    // and vectors that hang off them.
    for (const auto& [handle, c] : w.characters) n += vector_block(c.weapons);
    for (const auto& [hash, m] : w.catalogue) n += text(m.name);
    for (const auto& [hash, weapon] : w.weapon_catalogue) n += text(weapon.name);
    n += vector_block(w.fires) + vector_block(w.blips) + vector_block(w.group_members);
    n += draw_items(w.draw_list) + draw_items(w.last_draw_list) + text(w.pending_string);
    n += vector_block(w.sounds);
    for (const Sound& s : w.sounds) n += text(s.name) + text(s.set);
    n += vector_block(w.text_runs);
    for (const TextRun& r : w.text_runs) n += text(r.text);
    n += vector_block(w.log);
    for (const LogEntry& e : w.log) n += text(e.what);
    return n;
}

} // namespace sim::soak
