// module_posix.cpp: the plug-in as a shared object. The stand-in host calls its
// entry point itself, as the system loader does on Windows.
#include "host/module.h"

#include <dlfcn.h>

#include <cstdint>

namespace sim {

namespace {
using EntryPoint = int (*)(void* module, std::uint32_t reason, void* reserved);
constexpr std::uint32_t ProcessDetach = 0;
constexpr std::uint32_t ProcessAttach = 1;
} // namespace

struct Module::Impl {
    void* handle = nullptr;
    EntryPoint entry = nullptr;
};

std::unique_ptr<Module> Module::open(const std::string& path, std::string& error) {
    // A bare name is the file in the current folder, not one on the library search path.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_LOCAL: nothing of one load is seen by the next.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // The loader's text starts with the path: the message names it once.
        const char* text = dlerror();
        std::string why = text ? text : "unknown error";
        if (why.starts_with(file + ": ")) why.erase(0, file.size() + 2);
        error = "cannot load " + path + ": " + why;
        return nullptr;
    }
    auto entry = reinterpret_cast<EntryPoint>(dlsym(handle, "DllMain"));
    if (!entry) {
        dlclose(handle);
        error = path + " has no library entry point (DllMain)";
        return nullptr;
    }
    if (!entry(handle, ProcessAttach, nullptr)) {
        dlclose(handle);
        error = path + ": the library entry point refused process attach";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->handle = handle;
    impl->entry = entry;
    return std::unique_ptr<Module>(new Module(std::move(impl)));
}

Module::Module(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Module::~Module() {
    impl_->entry(impl_->handle, ProcessDetach, nullptr);
    dlclose(impl_->handle);
}

} // namespace sim
