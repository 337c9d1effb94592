// Kernel services of the platform layer: the module, folders and drives, time,
// last-error values, the program's resources, global atoms, the debugger and the
// floating-point control word.
#pragma once

#include "platform/types.h"

#include <string>

namespace win {

// --- module and folders ------------------------------------------------------------
HINSTANCE GetModuleHandleA(LPCSTR module_name);
// The program file as a Windows path (Z:\...). Answers the length copied, 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// The folder of the player's own files (its drivers and its Kitlets folder) as a Windows
// path ending in a backslash: the program's folder in a build tree; PREFIX/lib/quillora/
// for a program installed as PREFIX/bin/quillora-player, when that folder exists. Answers
// the length copied, 0 on failure (the last error set).
DWORD GetPlayerFilesFolderA(LPSTR buffer, DWORD size);
// "C:\WINDOWS" and "C:\WINDOWS\SYSTEM" under the drive mapping; the folders are created
// when missing. Answer the length, or the size needed when the buffer is too small.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);

// --- time ----------------------------------------------------------------------------
DWORD GetTickCount();
void Sleep(DWORD ms);

// --- last error ----------------------------------------------------------------------
DWORD GetLastError();
void SetLastError(DWORD code);
// The Windows code for a POSIX errno value.
DWORD error_from_errno(int err);

// The system's description of a system error code, for FORMAT_MESSAGE_FROM_SYSTEM (with
// FORMAT_MESSAGE_IGNORE_INSERTS; no other source or flag is offered): a sentence ending in
// CR LF, copied into `buffer` with its terminating zero. Answers the characters stored, or
// 0 (ERROR_MR_MID_NOT_FOUND) for a code the system has no text for, or
// ERROR_INSUFFICIENT_BUFFER when the buffer is too small.
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id, LPSTR buffer, DWORD size,
                     void* arguments);

// --- resources -----------------------------------------------------------------------
constexpr int RT_CURSOR = 1;
constexpr int RT_BITMAP = 2;
constexpr int RT_ICON = 3;
constexpr int RT_MENU = 4;
constexpr int RT_DIALOG = 5;
constexpr int RT_STRING = 6;
constexpr int RT_ACCELERATOR = 9;
constexpr int RT_RCDATA = 10;
constexpr int RT_GROUP_CURSOR = 12;
constexpr int RT_GROUP_ICON = 14;
constexpr int RT_VERSION = 16;

// Types and names are integer resources (MAKEINTRESOURCEA) or strings ("#123" is 123).
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);

// --- global atoms ----------------------------------------------------------------------
ATOM GlobalAddAtomA(LPCSTR name);
ATOM GlobalFindAtomA(LPCSTR name);
ATOM GlobalDeleteAtom(ATOM atom);
UINT GlobalGetAtomNameA(ATOM atom, LPSTR buffer, int size);

// --- debugging -------------------------------------------------------------------------
BOOL IsDebuggerPresent();
void DebugBreak();
void OutputDebugStringA(LPCSTR text);

// --- checksums -------------------------------------------------------------------------
// The CRC-32 of `length` bytes (the reflected IEEE polynomial that zip files use), going
// on from the CRC of the bytes before them (0 for none).
DWORD RtlComputeCrc32(DWORD crc, const BYTE* bytes, INT length);

// --- floating point --------------------------------------------------------------------
constexpr UINT MCW_EM = 0x0008001F;  // every exception bit, denormal included
constexpr UINT EM_INVALID = 0x10;
constexpr UINT EM_DENORMAL = 0x80000;
constexpr UINT EM_ZERODIVIDE = 0x08;
constexpr UINT EM_OVERFLOW = 0x04;
constexpr UINT EM_UNDERFLOW = 0x02;
constexpr UINT EM_INEXACT = 0x01;
// Sets the bits of `mask` in the floating-point control word to `value` (a set bit masks
// that exception) and answers the new control word.
UINT _controlfp(UINT value, UINT mask);

} // namespace win
