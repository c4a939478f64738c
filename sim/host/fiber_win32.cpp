// fiber_win32.cpp: the script fiber on Win32 fibers. The host's thread becomes a
// fiber only while it resumes the script, and is given back as a plain thread
// after. A fiber dropped before it ends is deleted with its stack, its frames not
// unwound: the plug-in carries its own C++ runtime, which a host exception must
// not cross.
#include "host/fiber.h"

#include <windows.h>

#include <stdexcept>

namespace sim {

namespace {
constexpr SIZE_T StackSize = 512 * 1024;

// The header's inline read of the thread block trips GCC's bounds check.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
void* current_fiber() {
    return GetCurrentFiber();
}
#pragma GCC diagnostic pop
} // namespace

struct Fiber::Impl {
    std::function<void()> body;
    void* self = nullptr;   // the script's fiber
    void* caller = nullptr; // the host's fiber, while the script runs
    bool finished = false;
    bool running = false;

    static void WINAPI start(void* param) {
        auto* impl = static_cast<Impl*>(param);
        impl->body();
        impl->finished = true;
        // A fiber's procedure must not return: that would end the thread.
        SwitchToFiber(impl->caller);
    }
};

Fiber::Fiber(std::function<void()> body) : impl_(std::make_unique<Impl>()) {
    impl_->body = std::move(body);
    impl_->self = CreateFiber(StackSize, &Impl::start, impl_.get());
    if (!impl_->self) throw std::runtime_error("cannot create the script fiber");
}

Fiber::~Fiber() {
    if (impl_->self) DeleteFiber(impl_->self);
}

void Fiber::resume() {
    if (impl_->finished || impl_->running) return;
    const bool converted = !IsThreadAFiber();
    impl_->caller = converted ? ConvertThreadToFiber(nullptr) : current_fiber();
    if (!impl_->caller) throw std::runtime_error("cannot run the host thread as a fiber");
    impl_->running = true;
    SwitchToFiber(impl_->self);
    impl_->running = false;
    if (converted) ConvertFiberToThread();
}

void Fiber::suspend() {
    if (impl_->running) SwitchToFiber(impl_->caller);
}

bool Fiber::finished() const {
    return impl_->finished;
}
bool Fiber::running() const {
    return impl_->running;
}

} // namespace sim
