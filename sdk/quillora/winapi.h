/* Headers for code outside the player: user-code libraries, the libraries of DLL display
 * objects, and later plug-ins and drivers. Such code is an ELF shared object (keeping its
 * Windows file extension: .ucd, .u32, .dll) loaded into the player's process; it calls
 * the player through the Windows-named functions declared here, which the player exports
 * (the list beside this header, exports.list, names every one), and is built against
 * these headers alone (the CMake function quillora_outside_module).
 *
 * This header declares those functions with the player's own 64-bit layouts: handles
 * and WPARAM/LPARAM/LRESULT are pointer-sized, LONG and DWORD are 32 bits. */
#ifndef QUILLORA_WINAPI_H
#define QUILLORA_WINAPI_H

#include <stddef.h>
#include <stdint.h>

/* Marks the entry points a library exports (its other symbols stay hidden). */
#ifndef QUILLORA_EXPORT
#define QUILLORA_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int32_t LONG;
typedef int32_t BOOL;
typedef uint16_t ATOM;
typedef uint32_t COLORREF;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t UINT_PTR;
typedef size_t SIZE_T;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;

/* Handles are opaque and pointer-sized; 0 is no handle. */
#define QUILLORA_HANDLE(name) \
    struct name##__;          \
    typedef struct name##__* name
QUILLORA_HANDLE(HWND);
QUILLORA_HANDLE(HINSTANCE);
QUILLORA_HANDLE(HDC);
QUILLORA_HANDLE(HBITMAP);
QUILLORA_HANDLE(HBRUSH);
QUILLORA_HANDLE(HPEN);
QUILLORA_HANDLE(HFONT);
QUILLORA_HANDLE(HPALETTE);
QUILLORA_HANDLE(HICON);
QUILLORA_HANDLE(HMENU);
QUILLORA_HANDLE(HRSRC);
QUILLORA_HANDLE(HGLOBAL);
QUILLORA_HANDLE(HWAVEOUT);
#undef QUILLORA_HANDLE
typedef void* HANDLE;
typedef void* HGDIOBJ;
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;

/* Helpers and constants are functions and enumerations rather than macros, so that the
 * header can stand beside other declarations of the same names. */
static inline LPCSTR MAKEINTRESOURCEA(WORD id) { return (LPCSTR)(uintptr_t)id; }
static inline COLORREF RGB(BYTE r, BYTE g, BYTE b) { return (COLORREF)(r | (g << 8) | ((DWORD)b << 16)); }
static inline WORD LOWORD(uintptr_t v) { return (WORD)(v & 0xFFFF); }
static inline WORD HIWORD(uintptr_t v) { return (WORD)((v >> 16) & 0xFFFF); }

typedef struct POINT {
    LONG x;
    LONG y;
} POINT;

typedef struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

typedef struct WNDCLASSA {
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
} WNDCLASSA;

typedef struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT;

typedef struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

typedef struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO;

typedef struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY;

typedef struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
} LOGPALETTE;

/* --- global memory: movable blocks reached through handles ------------------------- */
enum {
    GMEM_FIXED = 0x0000,
    GMEM_MOVEABLE = 0x0002,
    GMEM_ZEROINIT = 0x0040,
    GMEM_DISCARDABLE = 0x0100,
    GMEM_DISCARDED = 0x4000,
    GMEM_INVALID_HANDLE = 0x8000,
    GHND = (GMEM_MOVEABLE | GMEM_ZEROINIT)
};

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);
HGLOBAL GlobalFree(HGLOBAL block);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
UINT GlobalFlags(HGLOBAL block);
HGLOBAL GlobalHandle(LPCVOID pointer);

/* --- messages, windows and classes -------------------------------------------------- */
enum {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_PAINT = 0x000F,
    WM_TIMER = 0x0113,
    WM_USER = 0x0400,
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    CS_VREDRAW = 0x0001,
    CS_HREDRAW = 0x0002,
    SW_HIDE = 0,
    SW_SHOW = 5
};

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE instance);
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
/* Ends the modal dialog whose procedure runs, with its result. */
BOOL EndDialog(HWND dialog, intptr_t result);
BOOL IsWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);

/* --- menus -------------------------------------------------------------------------- */
enum { MF_STRING = 0x0000, MF_POPUP = 0x0010, WM_COMMAND = 0x0111 };

HMENU CreateMenu(void);
HMENU CreatePopupMenu(void);
/* Destroys the menu and the popups it holds. */
BOOL DestroyMenu(HMENU menu);
/* `item` is the command id, or the popup's HMENU with MF_POPUP. */
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text);

/* --- timers ------------------------------------------------------------------------- */
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

/* --- device contexts and drawing ----------------------------------------------------- */
enum {
    SRCCOPY = 0x00CC0020,
    TRANSPARENT = 1,
    OPAQUE = 2,
    PS_SOLID = 0,
    WHITE_BRUSH = 0,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
    BI_RGB = 0,
    DIB_RGB_COLORS = 0,
    DIB_PAL_COLORS = 1
};

HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
BOOL LineTo(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
int StretchDIBits(HDC hdc, int x, int y, int width, int height, int sx, int sy, int swidth, int sheight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

/* --- palettes ----------------------------------------------------------------------- */
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL force_background);
UINT RealizePalette(HDC hdc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* in);

/* --- profile strings ---------------------------------------------------------------- */
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file_name);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file_name);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name);
DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size);
UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT default_value);
BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value);

/* --- libraries and their resources -------------------------------------------------- */
/* GetProcAddress takes a name, or an ordinal (MAKEINTRESOURCEA) of the module's ordinal
 * table; FindResourceA finds the resources of the module's resource table (module.h). */
HMODULE LoadLibraryA(LPCSTR file_name);
BOOL FreeLibrary(HMODULE module);
void* GetProcAddress(HMODULE module, LPCSTR name);
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
DWORD GetLastError(void);

/* --- files -------------------------------------------------------------------------- */
/* Files are named by Windows paths, as the player names them (a movie driver's file). */
enum {
    GENERIC_READ = (int)0x80000000,
    FILE_SHARE_READ = 1,
    OPEN_EXISTING = 3,
    FILE_BEGIN = 0,
    FILE_CURRENT = 1,
    FILE_END = 2
};
/* CreateFileA's answer for a file it cannot open. */
static HANDLE const INVALID_HANDLE_VALUE = (HANDLE)(intptr_t)-1;
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                   HANDLE template_file);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, DWORD* done, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
DWORD GetFileSize(HANDLE file, DWORD* size_high);
BOOL CloseHandle(HANDLE handle);

/* --- wave output ---------------------------------------------------------------------- */
/* The player mixes every open device into its one sound output; blocks written to a
 * device are marked WHDR_DONE once played. Callbacks are not offered (0). */
typedef UINT MMRESULT;
enum { WAVE_MAPPER = -1, WAVE_FORMAT_PCM = 1, MMSYSERR_NOERROR = 0, WHDR_DONE = 1, WHDR_PREPARED = 2 };
#pragma pack(push, 1)
typedef struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
} WAVEFORMATEX;
#pragma pack(pop)
typedef struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    uintptr_t dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    struct WAVEHDR* lpNext;
    uintptr_t reserved;
} WAVEHDR;
MMRESULT waveOutOpen(HWAVEOUT* out, UINT device, const WAVEFORMATEX* format, uintptr_t callback, uintptr_t instance,
                     DWORD flags);
MMRESULT waveOutClose(HWAVEOUT device);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutReset(HWAVEOUT device);

/* --- time --------------------------------------------------------------------------- */
DWORD timeGetTime(void);
DWORD GetTickCount(void);

/* --- the session ---------------------------------------------------------------------- */
/* Nonzero once the session is ending (the player was told to end): work that could take
 * long stops, so that the player ends at once. */
BOOL IsSessionEnding(void);

#ifdef __cplusplus
}
#endif

#endif
