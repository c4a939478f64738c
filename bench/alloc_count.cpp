// alloc_count.cpp: the replaced allocation functions. Each counts one allocation and
// hands the work to the C library's own allocator, so frees of any origin match.
#include "alloc_count.h"

#include <atomic>
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// With 0, everything from the malloc family down is compiled out, so nothing adds to the counter
// and allocations() stays at 0; check alloc_count_enabled() before reading that 0 as a result.
#define CINDERLOCK_COUNT_ALLOCATIONS 0
#else
#define CINDERLOCK_COUNT_ALLOCATIONS 1
#endif

namespace {
// Constant-initialized, so it is ready for allocations made before any dynamic initializer runs.
// It is never reset: a caller measures a span by subtracting two readings.
std::atomic<std::uint64_t> allocation_count{0};
} // namespace

bool alloc_count_enabled() {
    return CINDERLOCK_COUNT_ALLOCATIONS != 0;
}

std::uint64_t allocations() {
    // Relaxed is enough because the count guards no other data; only the additions themselves must
    // not be lost between threads.
    return allocation_count.load(std::memory_order_relaxed);
}

#if CINDERLOCK_COUNT_ALLOCATIONS

//-----------------------------------------------------------------------------
// The malloc family: interposed for the whole process, the loaded plug-in too
//-----------------------------------------------------------------------------

extern "C" {
// The C library's own entry points. The replacements below must forward to these, since calling
// malloc from inside malloc would recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {
// Runs inside every counted allocation, so it must not allocate itself.
void count_one() {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
}

void* aligned(std::size_t alignment, std::size_t size) {
    count_one();
    return __libc_memalign(alignment, size);
}
} // namespace

extern "C" {
void* malloc(std::size_t size) {
    count_one();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    count_one();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    // Counts calls, not new blocks: a resize that stays in place adds one too.
    count_one();
    return __libc_realloc(p, size);
}
void free(void* p) {
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
    return aligned(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return aligned(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* p = aligned(alignment, size);
    // The error is the return value, and *out is left untouched on failure.
    if (!p) return 12; // ENOMEM
    *out = p;
    return 0;
}
}

//-----------------------------------------------------------------------------
// Global operator new and delete
//-----------------------------------------------------------------------------

namespace {
void* new_block(std::size_t size) {
    count_one();
    // Goes straight to __libc_malloc, because the malloc above would count the same new twice. A
    // size of 0 becomes 1, as operator new must return a non-null pointer even then.
    if (void* p = __libc_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* new_aligned(std::size_t size, std::align_val_t alignment) {
    void* p = aligned(static_cast<std::size_t>(alignment), size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(std::size_t size) {
    return new_block(size);
}
void* operator new[](std::size_t size) {
    return new_block(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Does not use new_block, whose throw would end the program in a noexcept function; failure
    // comes back as null.
    count_one();
    return __libc_malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    count_one();
    return __libc_malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return new_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return new_aligned(size, alignment);
}

void operator delete(void* p) noexcept {
    __libc_free(p);
}
void operator delete[](void* p) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    // Blocks from __libc_memalign are released by the same __libc_free, so the alignment is not
    // needed here.
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    __libc_free(p);
}

#endif
