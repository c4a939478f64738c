// fiber_boost.cpp: the script fiber on Boost.Context. Switches are announced to
// AddressSanitizer so it follows the stack in use and to ThreadSanitizer so it
// keeps the script's history apart from the host's; a fiber dropped before it
// ends is unwound with an exception of our own, so the script's locals are freed.
#include "host/fiber.h"

#include <boost/context/fiber.hpp>
#include <boost/context/fixedsize_stack.hpp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define CINDERLOCK_ASAN 1
#else
#define CINDERLOCK_ASAN 0
#endif

// ThreadSanitizer's switches are all made by the host, around each resume: before
// it, into the script's context; after it, back. Frames then enter and leave on
// the context they belong to, even those Boost.Context runs across the jump.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define CINDERLOCK_TSAN 1
#else
#define CINDERLOCK_TSAN 0
#endif

namespace ctx = boost::context;

namespace sim {

namespace {
constexpr std::size_t StackSize = 512 * 1024;
struct FiberUnwind {}; // thrown inside the fiber to end it early
} // namespace

struct Fiber::Impl {
    std::function<void()> body;
    ctx::fiber self;   // the suspended script, while the host runs
    ctx::fiber caller; // the suspended host, while the script runs
    bool started = false;
    bool finished = false;
    bool running = false;
    bool unwinding = false;
    const void* stack_bottom = nullptr;
    std::size_t stack_size = 0;
    const void* host_bottom = nullptr;
    std::size_t host_size = 0;
#if CINDERLOCK_TSAN
    void* tsan_self = __tsan_create_fiber(0);
    ~Impl() {
        __tsan_destroy_fiber(tsan_self);
    }
#endif

    void enter() { // host to script
#if CINDERLOCK_ASAN
        void* fake = nullptr;
        __sanitizer_start_switch_fiber(&fake, stack_bottom, stack_size);
#endif
        running = true;
        started = true;
#if CINDERLOCK_TSAN
        void* host = __tsan_get_current_fiber(); // the thread that resumes it, this time
        __tsan_switch_to_fiber(tsan_self, 0);
#endif
        self = std::move(self).resume();
#if CINDERLOCK_TSAN
        __tsan_switch_to_fiber(host, 0);
#endif
        running = false;
#if CINDERLOCK_ASAN
        __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
    }

    void leave() { // script to host
#if CINDERLOCK_ASAN
        void* fake = nullptr;
        __sanitizer_start_switch_fiber(&fake, host_bottom, host_size);
#endif
        caller = std::move(caller).resume();
#if CINDERLOCK_ASAN
        __sanitizer_finish_switch_fiber(fake, &host_bottom, &host_size);
#endif
        if (unwinding) throw FiberUnwind{};
    }
};

namespace {
// fixedsize_stack that remembers where the stack lies, for the sanitizer.
struct RecordingStack {
    Fiber::Impl* impl;
    ctx::fixedsize_stack inner{StackSize};

    ctx::stack_context allocate() {
        ctx::stack_context sc = inner.allocate();
        impl->stack_bottom = static_cast<char*>(sc.sp) - sc.size;
        impl->stack_size = sc.size;
        return sc;
    }
    void deallocate(ctx::stack_context& sc) noexcept { inner.deallocate(sc); }
};
} // namespace

Fiber::Fiber(std::function<void()> body) : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    impl->body = std::move(body);
#if CINDERLOCK_TSAN
    // Boost.Context enters the new stack once as it makes it, and leaves that frame open.
    void* creator = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(impl->tsan_self, 0);
#endif
    impl->self = ctx::fiber(std::allocator_arg, RecordingStack{impl}, [impl](ctx::fiber&& host) {
#if CINDERLOCK_ASAN
        __sanitizer_finish_switch_fiber(nullptr, &impl->host_bottom, &impl->host_size);
#endif
        impl->caller = std::move(host);
        try {
            if (!impl->unwinding) impl->body();
        } catch (const FiberUnwind&) {}
        impl->finished = true;
#if CINDERLOCK_ASAN
        __sanitizer_start_switch_fiber(nullptr, impl->host_bottom, impl->host_size);
#endif
        return std::move(impl->caller);
    });
#if CINDERLOCK_TSAN
    __tsan_switch_to_fiber(creator, 0);
#endif
}

Fiber::~Fiber() {
    if (impl_->started && !impl_->finished && !impl_->running) {
        impl_->unwinding = true;
        impl_->enter();
    }
}

void Fiber::resume() {
    if (impl_->finished || impl_->running) return;
    impl_->enter();
}

void Fiber::suspend() {
    if (impl_->running) impl_->leave();
}

bool Fiber::finished() const {
    return impl_->finished;
}
bool Fiber::running() const {
    return impl_->running;
}

} // namespace sim
