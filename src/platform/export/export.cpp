// The functions the player exports to outside code (user-code libraries, the libraries
// of DLL display objects): the C declarations of sdk/quillora/winapi.h, defined over the
// platform layer. This folder is built as an object library linked into the player (and
// into the test programs that load outside code) with the linker's dynamic list
// sdk/quillora/exports.list, so that every one of these names, and no other, is visible
// to the libraries the player loads.
#include <quillora/winapi.h>

#include "platform/win.h"

#include <cstddef>

// The declarations above must describe the platform's own layouts and values.
#define SAME_LAYOUT(T) static_assert(sizeof(::T) == sizeof(win::T) && alignof(::T) == alignof(win::T), #T)
// Equal size and alignment do not show that the fields sit in the same places, so chosen fields
// are pinned by offset as well. A mismatch stops the build with a message made from the two
// arguments, such as "RECT.bottom".
#define SAME_OFFSET(T, field) static_assert(offsetof(::T, field) == offsetof(win::T, field), #T "." #field)
SAME_LAYOUT(POINT);
SAME_LAYOUT(RECT);
SAME_OFFSET(RECT, bottom);
SAME_LAYOUT(WNDCLASSA);
// A class description mixes integers with pointers, where padding could move a field; these three
// offsets catch that on either side of the procedure, instance and name.
SAME_OFFSET(WNDCLASSA, lpfnWndProc);
SAME_OFFSET(WNDCLASSA, hInstance);
SAME_OFFSET(WNDCLASSA, lpszClassName);
SAME_LAYOUT(PAINTSTRUCT);
SAME_OFFSET(PAINTSTRUCT, rcPaint);
SAME_OFFSET(PAINTSTRUCT, rgbReserved);
SAME_LAYOUT(RGBQUAD);
SAME_LAYOUT(BITMAPINFOHEADER);
SAME_OFFSET(BITMAPINFOHEADER, biCompression);
SAME_OFFSET(BITMAPINFOHEADER, biClrImportant);
SAME_LAYOUT(BITMAPINFO);
SAME_LAYOUT(PALETTEENTRY);
SAME_LAYOUT(LOGPALETTE);
// The colours run on from this field past the declared end of the structure, so its start must
// agree or every entry would be read shifted.
SAME_OFFSET(LOGPALETTE, palPalEntry);
#undef SAME_LAYOUT
#undef SAME_OFFSET
// Message parameters and results are passed on by ordinary integer conversion, which would cut off
// a pointer carried in them without an error if one side's type were narrower.
static_assert(sizeof(HWND) == sizeof(win::HWND) && sizeof(WPARAM) == sizeof(win::WPARAM) &&
              sizeof(LPARAM) == sizeof(win::LPARAM) && sizeof(LRESULT) == sizeof(win::LRESULT));
// Flags are forwarded as numbers with no mapping table, so each bit must mean the same to the
// caller and the platform.
static_assert(GMEM_MOVEABLE == win::GMEM_MOVEABLE && GMEM_ZEROINIT == win::GMEM_ZEROINIT &&
              GMEM_DISCARDABLE == win::GMEM_DISCARDABLE && GMEM_DISCARDED == win::GMEM_DISCARDED &&
              GMEM_INVALID_HANDLE == win::GMEM_INVALID_HANDLE);
// A window procedure in a library compares the numbers it receives with its own constants. WM_USER
// matters too, since private messages are counted up from it: WM_USER + 1 must be the same number
// on both sides.
static_assert(WM_CREATE == win::WM_CREATE && WM_DESTROY == win::WM_DESTROY && WM_PAINT == win::WM_PAINT &&
              WM_TIMER == win::WM_TIMER && WM_USER == win::WM_USER);
static_assert(WS_CHILD == win::WS_CHILD && WS_VISIBLE == win::WS_VISIBLE &&
              CS_VREDRAW == win::CS_VREDRAW && CS_HREDRAW == win::CS_HREDRAW && SW_HIDE == win::SW_HIDE &&
              SW_SHOW == win::SW_SHOW);
// These reach the drawing calls below as raw arguments: raster operations, background modes, pen
// styles, stock object indexes and the kinds of DIB colour table.
static_assert(SRCCOPY == win::SRCCOPY && TRANSPARENT == win::TRANSPARENT && OPAQUE == win::OPAQUE &&
              PS_SOLID == win::PS_SOLID && WHITE_BRUSH == win::WHITE_BRUSH && BLACK_BRUSH == win::BLACK_BRUSH &&
              NULL_BRUSH == win::NULL_BRUSH && WHITE_PEN == win::WHITE_PEN && BLACK_PEN == win::BLACK_PEN &&
              NULL_PEN == win::NULL_PEN && BI_RGB == win::BI_RGB && DIB_RGB_COLORS == win::DIB_RGB_COLORS &&
              DIB_PAL_COLORS == win::DIB_PAL_COLORS);

namespace {

// Handles and structures pass between the two declarations unchanged.
template <class To, class From> To as(From value) { return reinterpret_cast<To>(value); }

} // namespace

extern "C" {

// --- global memory -----------------------------------------------------------------------
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return as<HGLOBAL>(win::GlobalAlloc(flags, bytes)); }
// Size comes before flags here, while GlobalAlloc takes flags first. Both are integers, so
// swapping them would still compile.
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags) {
    return as<HGLOBAL>(win::GlobalReAlloc(as<win::HGLOBAL>(block), bytes, flags));
}
HGLOBAL GlobalFree(HGLOBAL block) { return as<HGLOBAL>(win::GlobalFree(as<win::HGLOBAL>(block))); }
LPVOID GlobalLock(HGLOBAL block) { return win::GlobalLock(as<win::HGLOBAL>(block)); }
BOOL GlobalUnlock(HGLOBAL block) { return win::GlobalUnlock(as<win::HGLOBAL>(block)); }
SIZE_T GlobalSize(HGLOBAL block) { return win::GlobalSize(as<win::HGLOBAL>(block)); }
UINT GlobalFlags(HGLOBAL block) { return win::GlobalFlags(as<win::HGLOBAL>(block)); }
HGLOBAL GlobalHandle(LPCVOID pointer) { return as<HGLOBAL>(win::GlobalHandle(pointer)); }

// --- messages, windows and classes ---------------------------------------------------------
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the window handle is retyped. A structure whose address travels in lParam reaches the
    // receiver as the sender laid it out, with no conversion per message.
    return win::SendMessageA(as<win::HWND>(hwnd), message, wParam, lParam);
}
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return win::PostMessageA(as<win::HWND>(hwnd), message, wParam, lParam);
}
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return win::DefWindowProcA(as<win::HWND>(hwnd), message, wParam, lParam);
}
ATOM RegisterClassA(const WNDCLASSA* wc) {
    // Null goes on to the platform, which decides the result; the copy below would dereference it.
    if (!wc) return win::RegisterClassA(nullptr);
    // Unlike the other structures, this one is rebuilt field by field, so the order of the
    // initialisers must follow win::WNDCLASSA. The two name pointers are copied, not their text,
    // which stays in the caller's memory. The local ends with this call, so its address is good
    // only until RegisterClassA returns.
    win::WNDCLASSA own{wc->style,
                       as<win::WNDPROC>(wc->lpfnWndProc),
                       wc->cbClsExtra,
                       wc->cbWndExtra,
                       as<win::HINSTANCE>(wc->hInstance),
                       as<win::HICON>(wc->hIcon),
                       as<win::HCURSOR>(wc->hCursor),
                       as<win::HBRUSH>(wc->hbrBackground),
                       wc->lpszMenuName,
                       wc->lpszClassName};
    return win::RegisterClassA(&own);
}
BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE instance) {
    return win::UnregisterClassA(class_name, as<win::HINSTANCE>(instance));
}
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // In the Windows API the menu argument of a child window may be an integer id instead of a
    // handle. The cast never looks at the value, so either form arrives intact, and param is
    // likewise forwarded unread.
    return as<HWND>(win::CreateWindowExA(ex_style, class_name, window_name, style, x, y, width, height,
                                         as<win::HWND>(parent), as<win::HMENU>(menu), as<win::HINSTANCE>(instance),
                                         param));
}
BOOL DestroyWindow(HWND hwnd) { return win::DestroyWindow(as<win::HWND>(hwnd)); }
// The result has pointer width, so a dialog can hand back an address as well as a small number.
BOOL EndDialog(HWND dialog, intptr_t result) { return win::EndDialog(as<win::HWND>(dialog), result); }
BOOL IsWindow(HWND hwnd) { return win::IsWindow(as<win::HWND>(hwnd)); }
BOOL ShowWindow(HWND hwnd, int command) { return win::ShowWindow(as<win::HWND>(hwnd), command); }
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return win::MoveWindow(as<win::HWND>(hwnd), x, y, width, height, repaint);
}
// The platform writes directly into the caller's RECT; the layout checks above are what make this
// cast hold.
BOOL GetClientRect(HWND hwnd, RECT* rect) { return win::GetClientRect(as<win::HWND>(hwnd), as<win::RECT*>(rect)); }
BOOL GetWindowRect(HWND hwnd, RECT* rect) { return win::GetWindowRect(as<win::HWND>(hwnd), as<win::RECT*>(rect)); }
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    // A null rectangle stays null through the cast, which keeps the API's meaning of the whole
    // client area.
    return win::InvalidateRect(as<win::HWND>(hwnd), as<const win::RECT*>(rect), erase);
}
BOOL UpdateWindow(HWND hwnd) { return win::UpdateWindow(as<win::HWND>(hwnd)); }

// --- menus ---------------------------------------------------------------------------------
HMENU CreateMenu(void) { return as<HMENU>(win::CreateMenu()); }
HMENU CreatePopupMenu(void) { return as<HMENU>(win::CreatePopupMenu()); }
BOOL DestroyMenu(HMENU menu) { return win::DestroyMenu(as<win::HMENU>(menu)); }
// With a popup flag, item holds a submenu's handle as an integer. It needs no conversion, because
// the handles given out by CreatePopupMenu have the same bits as the platform's own.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text) {
    return win::AppendMenuA(as<win::HMENU>(menu), flags, item, text);
}

// --- timers --------------------------------------------------------------------------------
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    // The platform calls the library's function through its own TIMERPROC type, so parameters and
    // calling convention must match in both declarations. A null callback stays null.
    return win::SetTimer(as<win::HWND>(hwnd), id, elapse, as<win::TIMERPROC>(proc));
}
BOOL KillTimer(HWND hwnd, UINT_PTR id) { return win::KillTimer(as<win::HWND>(hwnd), id); }

// --- device contexts and drawing -------------------------------------------------------------
HDC GetDC(HWND hwnd) { return as<HDC>(win::GetDC(as<win::HWND>(hwnd))); }
int ReleaseDC(HWND hwnd, HDC hdc) { return win::ReleaseDC(as<win::HWND>(hwnd), as<win::HDC>(hdc)); }
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    // The caller's structure is filled in place, and the same one goes back to EndPaint, so
    // whatever the platform records in it during BeginPaint is still there at the end.
    return as<HDC>(win::BeginPaint(as<win::HWND>(hwnd), as<win::PAINTSTRUCT*>(ps)));
}
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    return win::EndPaint(as<win::HWND>(hwnd), as<const win::PAINTSTRUCT*>(ps));
}
HDC CreateCompatibleDC(HDC hdc) { return as<HDC>(win::CreateCompatibleDC(as<win::HDC>(hdc))); }
BOOL DeleteDC(HDC hdc) { return win::DeleteDC(as<win::HDC>(hdc)); }
// HGDIOBJ converts implicitly between the two sides, so the calls on general objects need no cast,
// while typed handles such as HBRUSH and HPEN do.
HGDIOBJ GetStockObject(int index) { return win::GetStockObject(index); }
// The return value is the object that was selected before; a caller should select it back before
// deleting its own.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) { return win::SelectObject(as<win::HDC>(hdc), object); }
BOOL DeleteObject(HGDIOBJ object) { return win::DeleteObject(object); }
HBRUSH CreateSolidBrush(COLORREF color) { return as<HBRUSH>(win::CreateSolidBrush(color)); }
HPEN CreatePen(int style, int width, COLORREF color) { return as<HPEN>(win::CreatePen(style, width, color)); }
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    return win::FillRect(as<win::HDC>(hdc), as<const win::RECT*>(rect), as<win::HBRUSH>(brush));
}
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    return win::Rectangle(as<win::HDC>(hdc), left, top, right, bottom);
}
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    return win::Ellipse(as<win::HDC>(hdc), left, top, right, bottom);
}
// The old position is optional: a null pointer passes through as null.
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) { return win::MoveToEx(as<win::HDC>(hdc), x, y, as<win::POINT*>(old)); }
BOOL LineTo(HDC hdc, int x, int y) { return win::LineTo(as<win::HDC>(hdc), x, y); }
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) { return win::SetPixel(as<win::HDC>(hdc), x, y, color); }
COLORREF GetPixel(HDC hdc, int x, int y) { return win::GetPixel(as<win::HDC>(hdc), x, y); }
COLORREF SetTextColor(HDC hdc, COLORREF color) { return win::SetTextColor(as<win::HDC>(hdc), color); }
COLORREF SetBkColor(HDC hdc, COLORREF color) { return win::SetBkColor(as<win::HDC>(hdc), color); }
int SetBkMode(HDC hdc, int mode) { return win::SetBkMode(as<win::HDC>(hdc), mode); }
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) { return win::TextOutA(as<win::HDC>(hdc), x, y, text, count); }
// Source and destination are both device contexts of the same type, so only their position in the
// list tells them apart: destination first, source after the size.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
    return win::BitBlt(as<win::HDC>(dest), x, y, width, height, as<win::HDC>(src), sx, sy, rop);
}
int StretchDIBits(HDC hdc, int x, int y, int width, int height, int sx, int sy, int swidth, int sheight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    // The description is passed by address and not copied, because a colour table may follow the
    // header beyond the declared size of BITMAPINFO. The usage value says how that table is to be
    // read, and the pixels need no cast as they are untyped.
    return win::StretchDIBits(as<win::HDC>(hdc), x, y, width, height, sx, sy, swidth, sheight, bits,
                              as<const win::BITMAPINFO*>(info), usage, rop);
}

// --- palettes --------------------------------------------------------------------------------
HPALETTE CreatePalette(const LOGPALETTE* palette) {
    // Passing the address keeps all the entries within reach. A copy of the structure would take
    // only the entries inside its declared size and lose the rest.
    return as<HPALETTE>(win::CreatePalette(as<const win::LOGPALETTE*>(palette)));
}
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL force_background) {
    return as<HPALETTE>(win::SelectPalette(as<win::HDC>(hdc), as<win::HPALETTE>(palette), force_background));
}
UINT RealizePalette(HDC hdc) { return win::RealizePalette(as<win::HDC>(hdc)); }
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out) {
    // The array is filled in place and must have room for count entries. Equal element size keeps
    // the two sides in step: with four-byte entries, the eleventh starts at byte 40 for both.
    return win::GetPaletteEntries(as<win::HPALETTE>(palette), start, count, as<win::PALETTEENTRY*>(out));
}
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* in) {
    return win::SetPaletteEntries(as<win::HPALETTE>(palette), start, count, as<const win::PALETTEENTRY*>(in));
}

// --- profile strings -------------------------------------------------------------------------
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file_name) {
    // Strings and buffer are plain char pointers on both sides and pass without conversion; size
    // is the caller's promise of how much may be written.
    return win::GetPrivateProfileStringA(section, key, default_value, buffer, size, file_name);
}
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file_name) {
    // The default is signed but the result unsigned: a default of -1, when returned, arrives as
    // 4294967295 and becomes -1 again once the caller stores it in an int.
    return win::GetPrivateProfileIntA(section, key, default_value, file_name);
}
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name) {
    // Null keys and values are forwarded as they are, since in the Windows API they ask for
    // deletion and are not errors.
    return win::WritePrivateProfileStringA(section, key, value, file_name);
}
DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size) {
    return win::GetProfileStringA(section, key, default_value, buffer, size);
}
UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT default_value) {
    return win::GetProfileIntA(section, key, default_value);
}
BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value) {
    return win::WriteProfileStringA(section, key, value);
}

// --- libraries and their resources -----------------------------------------------------------
HMODULE LoadLibraryA(LPCSTR file_name) { return as<HMODULE>(win::LoadLibraryA(file_name)); }
BOOL FreeLibrary(HMODULE module) { return win::FreeLibrary(as<win::HMODULE>(module)); }
// The address comes back untyped, and the caller must cast it to the function's true signature.
void* GetProcAddress(HMODULE module, LPCSTR name) { return win::GetProcAddress(as<win::HMODULE>(module), name); }
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    // Neither name nor type is read here, so integer ids packed into the pointers, as the Windows
    // API permits, pass as well as real strings.
    return as<HRSRC>(win::FindResourceA(as<win::HMODULE>(module), name, type));
}
HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    // The middle step of reaching a resource: FindResourceA gives the HRSRC used here, and the
    // result goes to LockResource for the bytes. SizeofResource takes the HRSRC, not this handle.
    return as<HGLOBAL>(win::LoadResource(as<win::HMODULE>(module), as<win::HRSRC>(resource)));
}
LPVOID LockResource(HGLOBAL data) { return win::LockResource(as<win::HGLOBAL>(data)); }
DWORD SizeofResource(HMODULE module, HRSRC resource) {
    return win::SizeofResource(as<win::HMODULE>(module), as<win::HRSRC>(resource));
}
// The wrappers do nothing after the platform call except retype its result, so the error code of a
// failed call is still in place when the library asks for it.
DWORD GetLastError(void) { return win::GetLastError(); }

// --- files -------------------------------------------------------------------------------------
static_assert(static_cast<DWORD>(GENERIC_READ) == win::GENERIC_READ && FILE_SHARE_READ == win::FILE_SHARE_READ &&
              OPEN_EXISTING == win::OPEN_EXISTING && FILE_BEGIN == win::FILE_BEGIN && FILE_END == win::FILE_END);
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                   HANDLE template_file) {
    // The C declaration leaves security untyped, so a static_cast is enough; null stays null. File
    // handles pass without a cast.
    return win::CreateFileA(name, access, share, static_cast<win::SECURITY_ATTRIBUTES*>(security), disposition, flags,
                            template_file);
}
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, DWORD* done, void* overlapped) {
    return win::ReadFile(file, buffer, count, done, overlapped);
}
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
    // The distance is signed: -10 with FILE_END means ten bytes before the end. The high half is
    // read and written through the caller's own pointer.
    return win::SetFilePointer(file, distance, distance_high, method);
}
// The API splits the size into 32-bit halves: 5368709120 bytes are 1 in the high half and
// 1073741824 in the result.
DWORD GetFileSize(HANDLE file, DWORD* size_high) { return win::GetFileSize(file, size_high); }
BOOL CloseHandle(HANDLE handle) { return win::CloseHandle(handle); }

// --- wave output ----------------------------------------------------------------------------------
static_assert(sizeof(::WAVEFORMATEX) == sizeof(win::WAVEFORMATEX) && sizeof(::WAVEHDR) == sizeof(win::WAVEHDR) &&
              offsetof(::WAVEHDR, dwFlags) == offsetof(win::WAVEHDR, dwFlags) &&
              offsetof(::WAVEHDR, reserved) == offsetof(win::WAVEHDR, reserved));
// The casts bring both constants to one unsigned type, so a difference in signedness alone cannot
// upset the comparison.
static_assert(static_cast<UINT>(WAVE_MAPPER) == win::WAVE_MAPPER && static_cast<DWORD>(WHDR_DONE) == win::WHDR_DONE &&
              static_cast<DWORD>(WHDR_PREPARED) == win::WHDR_PREPARED);
MMRESULT waveOutOpen(HWAVEOUT* out, UINT device, const WAVEFORMATEX* format, uintptr_t callback, uintptr_t instance,
                     DWORD flags) {
    // The new device handle is written through out into the caller's variable, so here the pointer
    // to the handle is retyped, not the handle. Callback and instance are pointer-wide integers
    // and pass unread; flags tell the platform what kind of callback it has.
    return win::waveOutOpen(reinterpret_cast<win::HWAVEOUT*>(out), device, as<const win::WAVEFORMATEX*>(format), callback,
                            instance, flags);
}
MMRESULT waveOutClose(HWAVEOUT device) { return win::waveOutClose(as<win::HWAVEOUT>(device)); }
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
    // The platform gets the address of the caller's own header, not a copy, so both see the same
    // dwFlags. The header must therefore stay in place, at one address, until it is unprepared.
    return win::waveOutPrepareHeader(as<win::HWAVEOUT>(device), as<win::WAVEHDR*>(header), size);
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
    return win::waveOutUnprepareHeader(as<win::HWAVEOUT>(device), as<win::WAVEHDR*>(header), size);
}
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size) {
    // A library can watch for WHDR_DONE in the header it passed here, which works because the
    // structure is shared and the flag's value and offset are checked above.
    return win::waveOutWrite(as<win::HWAVEOUT>(device), as<win::WAVEHDR*>(header), size);
}
MMRESULT waveOutReset(HWAVEOUT device) { return win::waveOutReset(as<win::HWAVEOUT>(device)); }

// --- time ------------------------------------------------------------------------------------
DWORD timeGetTime(void) { return win::timeGetTime(); }
// A 32-bit count of milliseconds wraps after about 49.7 days, so elapsed time should be taken by
// unsigned subtraction: from 4294967290 to 10 gives 16.
DWORD GetTickCount(void) { return win::GetTickCount(); }

// --- the session -----------------------------------------------------------------------------
BOOL IsSessionEnding(void) { return win::IsSessionEnding(); }

} // extern "C"
