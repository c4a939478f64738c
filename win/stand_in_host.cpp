// stand_in_host.cpp: the stand-in ScriptHookV.dll. It exports the host's eight
// operations under the host's decorated names (ScriptHookV.def) and passes every
// call on to the program that loaded it: the simulator keeps the host and the
// game, and exports the same operations under their plain names.
#include <windows.h>

#include <cstdint>
#include <cstdio>

//-----------------------------------------------------------------------------
// The program's operations
//-----------------------------------------------------------------------------

namespace {

using ScriptFunction = void (*)();
using KeyboardHandler = void (*)(DWORD, WORD, BYTE, BOOL, BOOL, BOOL, BOOL);

struct Operations {
    void (*script_register)(HMODULE, ScriptFunction) = nullptr;
    void (*script_unregister)(ScriptFunction) = nullptr;
    void (*keyboard_register)(KeyboardHandler) = nullptr;
    void (*keyboard_unregister)(KeyboardHandler) = nullptr;
    void (*script_wait)(DWORD) = nullptr;
    void (*native_init)(std::uint64_t) = nullptr;
    void (*native_push)(std::uint64_t) = nullptr;
    std::uint64_t* (*native_call)() = nullptr;
};

Operations program;

template <class Function>
bool bind(HMODULE exe, const char* name, Function& slot) {
    // Through an object pointer: the exported address has no prototype of its own.
    slot = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(exe, name)));
    if (!slot) std::fprintf(stderr, "ScriptHookV.dll: the program exports no %s\n", name);
    return slot != nullptr;
}

bool bind_program() {
    HMODULE exe = GetModuleHandleW(nullptr);
    bool ok = bind(exe, "scriptRegister", program.script_register);
    ok = bind(exe, "scriptUnregister", program.script_unregister) && ok;
    ok = bind(exe, "keyboardHandlerRegister", program.keyboard_register) && ok;
    ok = bind(exe, "keyboardHandlerUnregister", program.keyboard_unregister) && ok;
    ok = bind(exe, "scriptWait", program.script_wait) && ok;
    ok = bind(exe, "nativeInit", program.native_init) && ok;
    ok = bind(exe, "nativePush64", program.native_push) && ok;
    ok = bind(exe, "nativeCall", program.native_call) && ok;
    return ok;
}

} // namespace

//-----------------------------------------------------------------------------
// The exported operations (decorated export names in ScriptHookV.def)
//-----------------------------------------------------------------------------

extern "C" {
void scriptRegister(HMODULE module, ScriptFunction script) {
    program.script_register(module, script);
}
void scriptUnregister(ScriptFunction script) {
    program.script_unregister(script);
}
void keyboardHandlerRegister(KeyboardHandler handler) {
    program.keyboard_register(handler);
}
void keyboardHandlerUnregister(KeyboardHandler handler) {
    program.keyboard_unregister(handler);
}
void scriptWait(DWORD ms) {
    program.script_wait(ms);
}
void nativeInit(std::uint64_t hash) {
    program.native_init(hash);
}
void nativePush64(std::uint64_t value) {
    program.native_push(value);
}
std::uint64_t* nativeCall() {
    return program.native_call();
}
}

//-----------------------------------------------------------------------------
// Library entry point
//-----------------------------------------------------------------------------

// A program without the operations cannot host a plug-in: refuse to load.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) return bind_program() ? TRUE : FALSE;
    return TRUE;
}
