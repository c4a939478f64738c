// alloc_bench: heap allocations per frame while the plug-in runs in the simulated
// game, with the main menu, a sub-menu or a grid menu open, or idle.
//
// Global operator new is replaced to count every allocation in the process: the
// simulator's, and the plug-in's, whose operator new binds to this executable's
// exported one when it is loaded. A count of zero per frame therefore shows that the
// plug-in allocates nothing per frame. The status message is the one allowed
// allocation and is not set in these runs.
#include "simulation.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

//-----------------------------------------------------------------------------
// Counting allocator
//-----------------------------------------------------------------------------

namespace {
std::atomic<std::uint64_t> allocation_count{0};

void* counted_alloc(std::size_t size, std::size_t alignment = 0) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    if (alignment == 0) return std::malloc(size);
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* counted_alloc_or_throw(std::size_t size, std::size_t alignment = 0) {
    if (void* p = counted_alloc(size, alignment)) return p;
    throw std::bad_alloc();
}
} // namespace

// Every form, so that no allocation escapes the count and every block is freed by the
// allocator that made it.
void* operator new(std::size_t size) {
    return counted_alloc_or_throw(size);
}
void* operator new[](std::size_t size) {
    return counted_alloc_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_alloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_alloc(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return counted_alloc_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return counted_alloc_or_throw(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

//-----------------------------------------------------------------------------
// Runs
//-----------------------------------------------------------------------------

namespace {

// Keys that bring the plug-in into the state to measure; the run then goes on idle
// (no key held) for as long as the benchmark wants frames.
struct Setup {
    const char* keys;
    std::uint32_t settled_ms; // offset by which the state has been reached and warmed up
};

const Setup Idle{"", 1000};
const Setup MainMenu{"at 100 tap num1\n", 1000};
const Setup DutyOptions{"at 100 tap num1\nat 500 tap num5\n", 1500};
const Setup VehicleSpawner{"at 100 tap num1\nat 500 tap num8\nat 800 tap num8\n"
                           "at 1100 tap num5\nat 1500 tap num5\n",
                           2500};

void allocations_per_frame(benchmark::State& state, const Setup& setup) {
    const std::string text = std::string(setup.keys) + "end 1000000000\n";
    sim::Simulation simulation(sim::parse_scenario(text, "alloc_bench"), CINDERLOCK_PLUGIN_PATH);
    std::string error;
    if (!simulation.start(error)) {
        state.SkipWithError(("plug-in did not start: " + error).c_str());
        return;
    }
    while (simulation.clock().elapsed() < setup.settled_ms && simulation.step()) {}

    const std::uint64_t before = allocation_count.load();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        if (!simulation.step()) {
            state.SkipWithError(("run stopped: " + simulation.fault()).c_str());
            break;
        }
        ++frames;
    }
    const std::uint64_t allocations = allocation_count.load() - before;
    state.counters["allocations_per_frame"] =
        frames == 0 ? 0.0 : static_cast<double>(allocations) / static_cast<double>(frames);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["frames"] = static_cast<double>(frames);
    simulation.finish();
}

} // namespace

BENCHMARK_CAPTURE(allocations_per_frame, idle, Idle);
BENCHMARK_CAPTURE(allocations_per_frame, main_menu_open, MainMenu);
BENCHMARK_CAPTURE(allocations_per_frame, duty_options_open, DutyOptions);
BENCHMARK_CAPTURE(allocations_per_frame, vehicle_spawner_open, VehicleSpawner);

BENCHMARK_MAIN();
