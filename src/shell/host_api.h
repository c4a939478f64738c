// host_api.h: everything the plug-in knows of its host.
//
// The eight operations of the script host and the system tick counter, with the
// few Windows types they use. On Windows they are imported from the host library
// and kernel32; elsewhere they are resolved from the process that loads the plug-in.
#pragma once

#include <cstdint>

//-----------------------------------------------------------------------------
// Windows types
//-----------------------------------------------------------------------------

#ifdef _WIN32
using DWORD = unsigned long; // 32 bits on Windows
#else
using DWORD = std::uint32_t; // keep 32 bits where long is 64
#endif
using WORD = unsigned short;
using BYTE = unsigned char;
using BOOL = int;
using UINT64 = std::uint64_t;
struct HINSTANCE__;
using HMODULE = HINSTANCE__*;

using ScriptFunction = void (*)();
using KeyboardHandler = void (*)(DWORD key, WORD repeats, BYTE scan_code, BOOL is_extended,
                                 BOOL is_with_alt, BOOL was_down_before, BOOL is_up_now);

//-----------------------------------------------------------------------------
// Host operations (plain names; the Windows import library maps them to the
// host's decorated names)
//-----------------------------------------------------------------------------

#ifdef _WIN32
#define CINDERLOCK_IMPORT __declspec(dllimport)
#else
#define CINDERLOCK_IMPORT
#endif

extern "C" {
CINDERLOCK_IMPORT void scriptRegister(HMODULE module, ScriptFunction script);
CINDERLOCK_IMPORT void scriptUnregister(ScriptFunction script);
CINDERLOCK_IMPORT void keyboardHandlerRegister(KeyboardHandler handler);
CINDERLOCK_IMPORT void keyboardHandlerUnregister(KeyboardHandler handler);
CINDERLOCK_IMPORT void scriptWait(DWORD ms);
CINDERLOCK_IMPORT void nativeInit(UINT64 hash);
CINDERLOCK_IMPORT void nativePush64(UINT64 value);
CINDERLOCK_IMPORT UINT64* nativeCall();

// Milliseconds since system start; wraps every 2^32 ms.
CINDERLOCK_IMPORT DWORD GetTickCount();
}

// Reasons the library entry point is called with.
inline constexpr DWORD DllProcessDetach = 0;
inline constexpr DWORD DllProcessAttach = 1;
