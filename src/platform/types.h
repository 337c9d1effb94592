// Basic types, handles and structures of the platform layer (namespace win).
// The names, values and layouts are those of the Windows interface that the system's
// code is written against; they are declared here from the documented behaviour.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using CHAR = char;
using UCHAR = unsigned char;
using ATOM = uint16_t;
using COLORREF = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;
using ULONG_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;

// BOOL is a 32-bit integer, so a nonzero result other than 1 is still true yet differs from TRUE;
// test against FALSE or zero instead.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
// The count includes the terminating null, so a buffer of this size holds at most 259 characters
// of path.
constexpr int MAX_PATH = 260;

// Handles are opaque typed ids (see handles.h): a pointer to an incomplete type of its
// own, so that handles of different kinds do not mix, and NULL is "no handle".
#define QL_DECLARE_HANDLE(name) \
    struct name##__;            \
    using name = name##__*
QL_DECLARE_HANDLE(HWND);
QL_DECLARE_HANDLE(HINSTANCE);
QL_DECLARE_HANDLE(HDC);
// The trailing underscore keeps this typed handle apart from HGDIOBJ below, which is a plain void
// pointer: a bitmap, brush, pen or font converts to that implicitly, but coming back needs a cast.
QL_DECLARE_HANDLE(HGDIOBJ_);
QL_DECLARE_HANDLE(HBITMAP);
QL_DECLARE_HANDLE(HBRUSH);
QL_DECLARE_HANDLE(HPEN);
QL_DECLARE_HANDLE(HFONT);
QL_DECLARE_HANDLE(HPALETTE);
QL_DECLARE_HANDLE(HRGN);
// HCURSOR is an alias of this type, so the compiler cannot tell icons from cursors and no overload
// can separate them.
QL_DECLARE_HANDLE(HICON);
QL_DECLARE_HANDLE(HMENU);
QL_DECLARE_HANDLE(HRSRC);
QL_DECLARE_HANDLE(HGLOBAL);
QL_DECLARE_HANDLE(HKEY);
QL_DECLARE_HANDLE(HACCEL);
#undef QL_DECLARE_HANDLE
using HANDLE = void*;
using HGDIOBJ = void*;
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HLOCAL = HGLOBAL;

struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
// By Windows convention right and bottom lie just outside the area, so the width is right - left
// with no 1 added.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// The size and position members run cy, cx, y, x, the reverse of the usual argument order, so a
// positional initializer must follow that order.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

inline WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// Both halves are masked first, so a negative lo cannot spill into hi: (-1, 2) gives 0x0002FFFF.
// The step through DWORD keeps the upper half of a 64-bit LPARAM zero even when hi is negative.
inline LPARAM MAKELPARAM(int lo, int hi) {
    return static_cast<LPARAM>(static_cast<DWORD>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
inline WPARAM MAKEWPARAM(int lo, int hi) {
    return static_cast<WPARAM>(static_cast<DWORD>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
// The cast to SHORT restores the sign: a low word of 0xFFFF gives -1, where LOWORD alone would
// give 65535. Coordinates can be negative, so positions should be unpacked with this pair.
inline int GET_X_LPARAM(LPARAM l) { return static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l))); }
inline int GET_Y_LPARAM(LPARAM l) { return static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l))); }
// Red sits in the lowest byte, so RGB(255, 128, 0) is 0x000080FF. Components are masked, not
// clamped: 256 becomes 0.
constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
// The id travels as the pointer's value, so the result must not be dereferenced. Only 16 bits
// survive: 70000 becomes 4464.
inline LPCSTR MAKEINTRESOURCEA(int id) {
    return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(id)));
}
// A null pointer also passes this test, as id 0, so callers that treat null separately must check
// for it first.
inline bool IS_INTRESOURCE(LPCSTR p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

// System error codes the callers branch on.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
// Memory shortage has two codes, this one and ERROR_OUTOFMEMORY, so code that tests for it may
// need both.
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
// The same number is SE_STARTED in the shell's answers, where it means success; the two sets of
// values must not be mixed.
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_INVALID_LEVEL = 124;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
// This is not the value ShellExecuteA and WinExec answer for a Windows program; theirs is
// SE_ERR_BAD_FORMAT, 11.
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
// The values from here on are not in ascending order, so look through the whole list before adding
// a code.
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_SHARING_BUFFER_EXCEEDED = 36;
constexpr DWORD ERROR_DISK_CORRUPT = 1393;
constexpr DWORD ERROR_INVALID_ACCESS = 12;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;
constexpr DWORD ERROR_OPEN_FAILED = 110;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;

} // namespace win
