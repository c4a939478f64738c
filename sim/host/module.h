// module.h: loading the plug-in module. open() loads it and runs its entry point
// with process attach (the system loader does so on Windows); close() runs it
// with process detach and unloads the module, so the next open starts afresh.
#pragma once

#include <memory>
#include <string>

namespace sim {

class Module {
  public:
    static std::unique_ptr<Module> open(const std::string& path, std::string& error);
    ~Module(); // detach and unload
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    struct Impl;

  private:
    explicit Module(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace sim
