// random.h: the soak's pseudo-random source. The 64-bit Mersenne twister is fixed
// by the language standard, and the helpers below use only its raw output, so a
// seed gives the same input on every platform and standard library.
#pragma once

#include <array>
#include <cstdint>
#include <random>

namespace sim::soak {

class SoakRandom {
  public:
    explicit SoakRandom(std::uint64_t seed) : engine_(seed) {}

    std::uint64_t next() { return engine_(); }
    // 0 .. n-1 (0 when n is 0)
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : engine_() % n; }
    // lo .. hi, both included
    std::int64_t range(std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo) + 1));
    }
    // true with a probability of per_mille / 1000
    bool chance(unsigned per_mille) { return below(1000) < per_mille; }
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[below(N)];
    }

  private:
    std::mt19937_64 engine_;
};

} // namespace sim::soak
