// The About box (see about.h).
#include "shell/about.h"

#include "base/app.h"
#include "base/bytes.h"
#include "base/mem.h"
#include "base/trace.h"
#include "base/util.h"
#include "present/dib.h"
#include "present/pal.h"

#include <cstring>

using namespace win;

namespace {

// Indexes of the layout's values.
constexpr int kClientWidth = 0, kClientHeight = 1, kPictureLeft = 2, kPictureTop = 3, kTextX = 4, kTextY = 5,
              kClosingDelay = 16, kLayoutValues = 17;

// State of the box, shared by about_box_show and the window procedure. closing is set before the
// window exists, WM_CREATE fills the rest and WM_DESTROY drops the layout. layout points into
// layout_resource, so the two are set and cleared together.
struct AboutState {
    int closing = 0;
    HGLOBAL layout_resource = nullptr;
    const uint8_t* layout = nullptr;
    DWORD layout_size = 0;
    DWORD created = 0;
};
AboutState about;

// Reads a signed little-endian 16-bit value, or 0 when no layout is loaded or the index lies past
// its end. Index 16 takes bytes 32 and 33, so it needs a size of at least 34.
int layout_value(int index) {
    if (!about.layout || static_cast<DWORD>(index * 2 + 2) > about.layout_size) return 0;
    return static_cast<int16_t>(get_le16(about.layout + index * 2));
}

void load_layout() {
    HINSTANCE instance = app_instance();
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(ABOUT_LAYOUT_ID), MAKEINTRESOURCEA(ABOUT_LAYOUT_TYPE));
    about.layout_resource = found ? LoadResource(instance, found) : nullptr;
    about.layout = about.layout_resource ? static_cast<const uint8_t*>(LockResource(about.layout_resource)) : nullptr;
    about.layout_size = about.layout ? SizeofResource(instance, found) : 0;
    if (about.layout_size < kLayoutValues * 2) {
        if (about.layout_resource) FreeResource(about.layout_resource);
        // Resets everything but closing, which the timer still reads. With layout null, paint
        // draws nothing, WM_CREATE leaves the window's size alone and the closing delay reads as
        // 0.
        about = AboutState{about.closing};
        util_beep_default();
    }
}

void free_layout() {
    if (about.layout_resource) FreeResource(about.layout_resource);
    about.layout_resource = nullptr;
    about.layout = nullptr;
    about.layout_size = 0;
}

// A bitmap resource as a packed bitmap the caller frees, or none.
MemHandle load_picture(int id) {
    HINSTANCE instance = app_instance();
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(RT_BITMAP));
    HGLOBAL resource = found ? LoadResource(instance, found) : nullptr;
    const void* bytes = resource ? LockResource(resource) : nullptr;
    // The bytes are copied before the resource is released, so the caller's block does not depend
    // on it.
    MemHandle packed = bytes ? mem_alloc_copy(bytes, SizeofResource(instance, found)) : nullptr;
    if (resource) FreeResource(resource);
    return packed;
}

// The piece's palette when one is current, else one built from the picture's colours;
// answers the palette made here (to delete), or none.
HPALETTE select_palette(HDC dc, MemHandle packed) {
    if (pal_get_current()) {
        pal_select_into_dc(dc);
        return nullptr;
    }
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(packed));
    BITMAPINFOHEADER h{};
    HPALETTE palette = nullptr;
    if (dib_read_header(bytes, GlobalSize(packed), &h)) {
        // The colour table is taken from just behind the header, biSize bytes in. Its block is
        // needed only until pal_build has made the palette.
        if (MemHandle table = dib_palette_block(bytes + h.biSize, dib_get_color_count(&h))) {
            pal_build(table, 1, &palette);
            mem_free(table);
        }
    }
    GlobalUnlock(packed);
    if (palette) {
        SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
    }
    return palette;
}

void paint(HWND hwnd, HDC dc) {
    if (!about.layout) return;
    RECT client;
    GetClientRect(hwnd, &client);
    // The picture's area runs from the layout's corner to the bottom right of the client area. The
    // version text is drawn after it and so lies on top.
    RECT area{layout_value(kPictureLeft), layout_value(kPictureTop), client.right, client.bottom};
    about_draw_picture(dc, area);
    char version[64] = {};
    util_version_text(version, sizeof version);
    HGDIOBJ old_font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    int old_mode = SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, layout_value(kTextX), layout_value(kTextY), version, static_cast<int>(std::strlen(version)));
    SetBkMode(dc, old_mode);
    SelectObject(dc, old_font);
}

void close_box(HWND hwnd) { EndDialog(hwnd, 0); }

} // namespace

void about_draw_picture(HDC dc, const RECT& area) {
    // Depth is bits per pixel times planes: 1 bit in 4 planes gives 4 and picks the 16-colour
    // picture, 8 bits in 1 plane gives 8 and picks the other.
    const bool deep = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) >= 8;
    MemHandle packed = load_picture(deep ? ABOUT_BITMAP_8BIT : ABOUT_BITMAP_4BIT);
    if (!packed) return;
    if (!deep) FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HPALETTE own = select_palette(dc, packed);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(packed));
    BITMAPINFOHEADER h{};
    const bool read = dib_read_header(bytes, GlobalSize(packed), &h) != 0;
    GlobalUnlock(packed);
    if (read) {
        // A top-down bitmap has a negative biHeight, so its sign is dropped for the size.
        const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        // An area from 10 to 310 and a width of 200 give x = 60; a picture wider than the area
        // starts left of it.
        const int x = area.left + (area.right - area.left - width) / 2;
        const int y = area.top + (area.bottom - area.top - height) / 2;
        RECT source{0, 0, width, height};
        RECT destination{x, y, x + width, y + height};
        dib_draw(dc, packed, &source, &destination, SRCCOPY);
    }
    if (own) {
        // A palette must not be deleted while a DC still has it selected, so the stock one takes
        // its place first.
        SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
        DeleteObject(own);
    }
    mem_free(packed);
}

LRESULT about_box_wnd_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        load_layout();
        if (about.layout) {
            // The layout gives the client size, so the frame is added on both sides: 300 with a
            // frame of 3 makes 306, and on a screen 1024 wide the left edge is 359.
            const int width = layout_value(kClientWidth) + 2 * GetSystemMetrics(SM_CXDLGFRAME);
            const int height = layout_value(kClientHeight) + 2 * GetSystemMetrics(SM_CYDLGFRAME);
            SetWindowPos(hwnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                         (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        SetTimer(hwnd, ABOUT_TIMER_ID, ABOUT_TIMER_MS, nullptr);
        // Set after load_layout, which clears this field when the layout is missing or too short.
        about.created = GetTickCount();
        SetFocus(hwnd);
        return 0;
    }
    case WM_DESTROY:
        free_layout();
        KillTimer(hwnd, ABOUT_TIMER_ID);
        return 0;
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        paint(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Asks for all keys, so that the dialog manager does not keep Tab, Enter, Esc or the arrows
    // and they arrive as WM_KEYDOWN.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    case WM_TIMER:
        // The timer keeps running, so the delay is checked every 3 seconds: with a delay of 5 the
        // tick at 3 seconds is passed over and the one at 6 closes the box. The unsigned
        // difference stays right when the tick count wraps.
        if (about.closing && GetTickCount() - about.created < static_cast<DWORD>(layout_value(kClosingDelay)) * 1000)
            return 0;
        close_box(hwnd);
        return 0;
    case WM_KEYDOWN:
    case WM_COMMAND:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: close_box(hwnd); return 0;
    default: return DefDlgProcA(hwnd, message, wParam, lParam);
    }
}

void about_box_show(int closing) {
    HINSTANCE instance = app_instance();
    WNDCLASSA wc{};
    if (!GetClassInfoA(instance, ABOUT_CLASS, &wc)) {
        wc.lpfnWndProc = about_box_wnd_proc;
        // DefDlgProcA keeps its own dialog data in these extra bytes, so a class that calls it
        // must reserve them.
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = ABOUT_CLASS;
        if (!RegisterClassA(&wc)) {
            util_beep_default();
            return;
        }
    }
    // Must come before DialogBoxParamA, which creates the window and returns only once the box has
    // closed.
    about.closing = closing;
    trace(TraceChannel::shell, closing ? "about box, closing" : "about box");
    if (DialogBoxParamA(instance, MAKEINTRESOURCEA(ABOUT_DIALOG_ID), app_main_window(), nullptr, 0) == -1)
        util_beep_default();
}
