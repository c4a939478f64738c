// fiber.h: a stackful coroutine for the script. The host resumes it; the script
// suspends itself (from scriptWait) and the host continues where it resumed it.
#pragma once

#include <functional>
#include <memory>

namespace sim {

class Fiber {
  public:
    explicit Fiber(std::function<void()> body);
    ~Fiber(); // a fiber that has not finished is dropped with its stack
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    void resume();  // from the host: run until the body suspends or ends
    void suspend(); // from the body: back to the host
    bool finished() const;
    bool running() const; // true while the body runs (between resume and suspend)

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace sim
