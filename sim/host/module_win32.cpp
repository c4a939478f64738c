// module_win32.cpp: the plug-in as a Windows DLL. The system loader runs its
// entry point (attach in LoadLibrary, detach in FreeLibrary) and resolves its
// host imports to ScriptHookV.dll; its GetTickCount import is then pointed at
// this program's exported virtual clock, as the dynamic linker does elsewhere.
#include "host/module.h"

#include <windows.h>

#include <cstring>

namespace sim {

struct Module::Impl {
    HMODULE handle = nullptr;
};

//-----------------------------------------------------------------------------
// Helpers
//-----------------------------------------------------------------------------

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string system_message(DWORD code) {
    char* buffer = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string message = n ? std::string(buffer, n) : "error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

template <class T>
T* at_rva(HMODULE module, DWORD rva) {
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + rva);
}

// The import address table slot through which the module calls dll!name, or
// null when it does not import it by that name.
void** find_import(HMODULE module, const char* dll, const char* name) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = at_rva<const IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return nullptr;
    for (auto* desc = at_rva<const IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress);
         desc->Name != 0; ++desc) {
        if (_stricmp(at_rva<const char>(module, desc->Name), dll) != 0) continue;
        // The lookup table keeps the names; the address table has been bound.
        const DWORD lookup = desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk;
        auto* names = at_rva<const IMAGE_THUNK_DATA>(module, lookup);
        auto* slots = at_rva<IMAGE_THUNK_DATA>(module, desc->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* by_name = at_rva<const IMAGE_IMPORT_BY_NAME>(
                module, static_cast<DWORD>(names->u1.AddressOfData));
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

bool patch_slot(void** slot, void* target) {
    DWORD old_protection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old_protection)) return false;
    *slot = target;
    VirtualProtect(slot, sizeof *slot, old_protection, &old_protection);
    return true;
}

// The plug-in reads the program's virtual clock instead of the system's.
bool redirect_clock(HMODULE module, std::string& error) {
    void** slot = find_import(module, "KERNEL32.dll", "GetTickCount");
    if (!slot) return true; // it never reads the clock
    auto* clock =
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "GetTickCount"));
    if (!clock) {
        error = "this program exports no GetTickCount for the plug-in's clock";
        return false;
    }
    if (!patch_slot(slot, clock)) {
        error = "cannot point the plug-in's GetTickCount at the virtual clock: " +
                system_message(GetLastError());
        return false;
    }
    return true;
}

} // namespace

//-----------------------------------------------------------------------------
// Module
//-----------------------------------------------------------------------------

std::unique_ptr<Module> Module::open(const std::string& path, std::string& error) {
    const std::wstring wide = widen(path);
    // No error boxes: a missing library is reported as an error of this call.
    const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // Loading runs process attach. A bare name is looked for beside this program;
    // a path's imports (the host library) are looked for beside the plug-in first,
    // as in the game's folder.
    HMODULE handle = nullptr;
    if (path.find_first_of("/\\") == std::string::npos) {
        handle = LoadLibraryW(wide.c_str());
    } else {
        wchar_t full[MAX_PATH];
        const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
        if (n > 0 && n < MAX_PATH)
            handle = LoadLibraryExW(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        else
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
    }
    const DWORD code = GetLastError();
    SetErrorMode(old_mode);
    if (!handle) {
        error = "cannot load " + path + ": " + system_message(code);
        if (code == ERROR_MOD_NOT_FOUND &&
            GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
            error += " (a library it imports is missing: is ScriptHookV.dll beside it?)";
        return nullptr;
    }
    if (!redirect_clock(handle, error)) {
        FreeLibrary(handle);
        error = path + ": " + error;
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->handle = handle;
    return std::unique_ptr<Module>(new Module(std::move(impl)));
}

Module::Module(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Module::~Module() {
    FreeLibrary(impl_->handle); // runs process detach, then unloads
}

} // namespace sim
