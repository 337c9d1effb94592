// What the standard controls share: their classes, fonts, colours and notifications,
// and the 3-D edges and focus rectangles they are drawn with.
#include "platform/user/controls.h"
#include "platform/user/wm.h"

#include <cctype>
#include <cstring>

namespace win::ctl {

namespace {

// Supplies the standard controls with their window classes, font, parent notifications, colours
// and edge drawing. Registration ties each class name to its window procedure and skips names that
// already exist. Controls that use the shared font code keep the font handle at extra offset 0, so
// their classes must reserve those bytes; font_of reads it and falls back to one cached dialog
// font. For painting, colors sets defaults on the DC and then lets the parent override them, while
// DrawEdge and DrawFocusRect draw with one-pixel fills and inversions.
void add_class(const char* name, WNDPROC proc, int extra, UINT style, int background) {
    WNDCLASSA probe;
    if (GetClassInfoA(nullptr, name, &probe)) return;
    WNDCLASSA wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    wc.lpszClassName = name;
    // A class brush may be a system colour index plus one, since index 0 would otherwise read as
    // no brush. COLOR_BTNFACE (15) is stored as 16, and a background of -1 gives a null brush,
    // leaving the erasing to the control.
    wc.hbrBackground = background >= 0 ? reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(background + 1)) : nullptr;
    RegisterClassA(&wc);
}

HFONT standard_font = nullptr;

} // namespace

void register_system_classes() {
    add_class("#32770", DefDlgProcA, DLGWINDOWEXTRA, CS_SAVEBITS | CS_DBLCLKS, COLOR_BTNFACE);
    add_class("BUTTON", button_proc, 16, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, -1);
    add_class("STATIC", static_proc, 16, 0, -1);
    add_class("EDIT", edit_proc, 16, CS_DBLCLKS, -1);
    add_class("LISTBOX", listbox_proc, 16, CS_DBLCLKS, -1);
    add_class("SCROLLBAR", scrollbar_proc, 0, CS_DBLCLKS, -1);
    add_class("COMBOBOX", combobox_proc, 16, CS_DBLCLKS, -1);
}

HFONT dialog_font() {
    // The cached handle is checked on each call, so a font deleted elsewhere is created again
    // instead of being selected dead.
    if (!standard_font || GetObjectType(standard_font) != OBJ_FONT)
        standard_font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                                    VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
    return standard_font;
}

HFONT font_of(HWND hwnd) {
    HFONT f = reinterpret_cast<HFONT>(GetWindowLongPtrA(hwnd, 0));
    // A control that was never given a font holds 0 here, and a font its owner has since deleted
    // fails the type check; both get the dialog font.
    return f && GetObjectType(f) == OBJ_FONT ? f : dialog_font();
}

int font_height(HWND hwnd) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font_of(hwnd));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return tm.tmHeight > 0 ? tm.tmHeight : 13;
}

bool font_message(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_SETFONT) {
        // Only the handle is stored, so the font stays the sender's to delete.
        SetWindowLongPtrA(hwnd, 0, static_cast<LONG_PTR>(wParam));
        if (LOWORD(static_cast<uintptr_t>(lParam))) InvalidateRect(hwnd, nullptr, TRUE);
        *result = 0;
        return true;
    }
    if (message == WM_GETFONT) {
        *result = GetWindowLongPtrA(hwnd, 0);
        return true;
    }
    return false;
}

void notify(HWND hwnd, UINT code) {
    HWND parent = GetParent(hwnd);
    // Without a parent there is nobody to tell, and the notification is dropped.
    if (!parent) return;
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), static_cast<int>(code)),
                 reinterpret_cast<LPARAM>(hwnd));
}

HBRUSH default_colors(HDC hdc, UINT message) {
    bool window_colours = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    int back = window_colours ? COLOR_WINDOW : COLOR_BTNFACE;
    SetTextColor(hdc, GetSysColor(window_colours ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
    SetBkColor(hdc, GetSysColor(back));
    return GetSysColorBrush(back);
}

HBRUSH colors(HWND hwnd, HDC hdc, UINT message) {
    // The defaults go on the DC before the parent is asked, so whatever text or background colour
    // the parent sets there wins.
    HBRUSH standard = default_colors(hdc, message);
    HWND parent = GetParent(hwnd);
    if (parent) {
        LRESULT b = SendMessageA(parent, message, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd));
        HBRUSH brush = reinterpret_cast<HBRUSH>(b);
        // The answer is a plain integer from another window procedure, so it counts as a brush
        // only if GDI knows it as one. The brush stays the parent's and callers must not delete
        // it.
        if (brush && GetObjectType(brush) == OBJ_BRUSH) return brush;
    }
    return standard;
}

void fill(HDC hdc, const RECT& r, COLORREF color) {
    HBRUSH b = CreateSolidBrush(color);
    FillRect(hdc, &r, b);
    DeleteObject(b);
}

bool is_class(HWND hwnd, const char* name) {
    char buf[64];
    int n = GetClassNameA(hwnd, buf, sizeof buf);
    if (n <= 0) return false;
    size_t len = std::strlen(name);
    // Comparing lengths first rules out prefixes and keeps the loop within both strings.
    if (static_cast<size_t>(n) != len) return false;
    for (size_t i = 0; i < len; ++i)
        if (std::toupper(static_cast<unsigned char>(buf[i])) != std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

} // namespace win::ctl

namespace win {

BOOL DrawEdge(HDC hdc, RECT* rect, UINT edge, UINT flags) {
    if (!rect) return FALSE;
    RECT r = *rect;
    // Outer ring, then inner ring: each has a top-left and a bottom-right colour.
    struct Ring {
        UINT raised, sunken;
        int raised_tl, raised_br, sunken_tl, sunken_br;
    };
    // EDGE_RAISED and EDGE_SUNKEN set the same kind of bit in both rings. EDGE_ETCHED combines a
    // sunken outer ring with a raised inner one, which gives the groove around a group box.
    const Ring rings[2] = {
        {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
        {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
    };
    for (const Ring& ring : rings) {
        int tl = -1, br = -1;
        if (edge & ring.raised) {
            tl = ring.raised_tl;
            br = ring.raised_br;
        } else if (edge & ring.sunken) {
            tl = ring.sunken_tl;
            br = ring.sunken_br;
        }
        if (tl < 0) continue;
        if (r.right - r.left < 1 || r.bottom - r.top < 1) break;
        // Bottom and right are filled after top and left, so with BF_RECT the top-right and
        // bottom-left corner pixels take the bottom-right colour.
        if (flags & BF_TOP) ctl::fill(hdc, {r.left, r.top, r.right, r.top + 1}, GetSysColor(tl));
        if (flags & BF_LEFT) ctl::fill(hdc, {r.left, r.top, r.left + 1, r.bottom}, GetSysColor(tl));
        if (flags & BF_BOTTOM) ctl::fill(hdc, {r.left, r.bottom - 1, r.right, r.bottom}, GetSysColor(br));
        if (flags & BF_RIGHT) ctl::fill(hdc, {r.right - 1, r.top, r.right, r.bottom}, GetSysColor(br));
        // Only the sides that were drawn move inwards, so the second ring lies directly inside the
        // first. With BF_ADJUST the caller gets back what is left.
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_BOTTOM) --r.bottom;
        if (flags & BF_RIGHT) --r.right;
    }
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
    if (!rect) return FALSE;
    // A dotted ring, every other pixel inverted, so that drawing it twice removes it.
    const RECT& r = *rect;
    for (int x = r.left; x < r.right; ++x) {
        // Counting from the left edge keeps the dots fixed to the rectangle: with left 10 and
        // right 15, pixels 10, 12 and 14 are inverted.
        if (((x - r.left) & 1) == 0) {
            PatBlt(hdc, x, r.top, 1, 1, DSTINVERT);
            // In a rectangle one pixel high the bottom row is the top row, and inverting it twice
            // would erase the dots.
            if (r.bottom - 1 > r.top) PatBlt(hdc, x, r.bottom - 1, 1, 1, DSTINVERT);
        }
    }
    // The corner rows are left out because the horizontal loop has already covered them.
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        if (((y - r.top) & 1) == 0) {
            PatBlt(hdc, r.left, y, 1, 1, DSTINVERT);
            if (r.right - 1 > r.left) PatBlt(hdc, r.right - 1, y, 1, 1, DSTINVERT);
        }
    }
    return TRUE;
}

} // namespace win
