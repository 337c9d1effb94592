// The static control: text, icons, rectangles and frames.
#include "platform/user/controls.h"

namespace win::ctl {

namespace {

// Extra bytes: 0 the font, 8 the icon.
constexpr int kIcon = 8;

// Types drawn as icons, rectangles, frames or etched lines finish inside the switch; the rest
// leave it and are drawn as text.
void paint(HWND hwnd, HDC dc) {
    RECT r;
    GetClientRect(hwnd, &r);
    DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    DWORD type = style & SS_TYPEMASK;
    HBRUSH back = colors(hwnd, dc, WM_CTLCOLORSTATIC);
    switch (type) {
    case SS_ICON: {
        FillRect(dc, &r, back);
        HICON icon = reinterpret_cast<HICON>(GetWindowLongPtrA(hwnd, kIcon));
        // With no icon set, only the background shows.
        if (icon) DrawIcon(dc, r.left, r.top, icon);
        return;
    }
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT: {
        int c = type == SS_BLACKRECT ? COLOR_WINDOWFRAME : type == SS_GRAYRECT ? COLOR_BTNSHADOW : COLOR_WINDOW;
        FillRect(dc, &r, GetSysColorBrush(c));
        return;
    }
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME: {
        int c = type == SS_BLACKFRAME ? COLOR_WINDOWFRAME : type == SS_GRAYFRAME ? COLOR_BTNSHADOW : COLOR_WINDOW;
        FillRect(dc, &r, back);
        FrameRect(dc, &r, GetSysColorBrush(c));
        return;
    }
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT:
    case SS_ETCHEDFRAME: {
        FillRect(dc, &r, back);
        UINT sides = type == SS_ETCHEDHORZ ? BF_TOP : type == SS_ETCHEDVERT ? BF_LEFT : BF_RECT;
        if (type != SS_ETCHEDFRAME) {
            // A line two pixels wide: the shadow, then the highlight below or to its right.
            RECT line = r;
            if (type == SS_ETCHEDHORZ) line.bottom = line.top + 2;
            else line.right = line.left + 2;
            DrawEdge(dc, &line, EDGE_ETCHED, sides);
        } else {
            DrawEdge(dc, &r, EDGE_ETCHED, sides);
        }
        return;
    }
    default: break;
    }
    FillRect(dc, &r, back);
    // Longer text is cut to 2047 characters and the terminator.
    char text[2048];
    GetWindowTextA(hwnd, text, sizeof text);
    HGDIOBJ old = SelectObject(dc, font_of(hwnd));
    SetBkMode(dc, TRANSPARENT);
    UINT format = 0;
    // Left, right and centered text wraps at words; the remaining types take a single line, which
    // also opens the way to host_text below.
    if (type == SS_CENTER) format |= DT_CENTER | DT_WORDBREAK;
    else if (type == SS_RIGHT) format |= DT_RIGHT | DT_WORDBREAK;
    else if (type == SS_LEFT) format |= DT_WORDBREAK;
    else format |= DT_SINGLELINE;
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    // Done after colors(), so a disabled control is gray whatever text colour that call left in
    // dc.
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    // A line that names host files shows the host's spelling of it.
    const wm::Window* w = wm::get(hwnd);
    // Wrapped types draw the window text even if host_text is set. The host branch passes 0 and
    // not format, so DT_NOPREFIX has no effect on it.
    if (w && !w->host_text.empty() && (format & DT_SINGLELINE)) DrawTextHost(dc, w->host_text, &r, 0);
    else DrawTextA(dc, text, -1, &r, format);
    // Puts the earlier font back, so the control's font doesn't stay selected in dc.
    SelectObject(dc, old);
}

} // namespace

LRESULT static_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result;
    // Font messages are tried first; result is read only when font_message says it handled one.
    if (font_message(hwnd, message, wParam, lParam, &result)) return result;
    switch (message) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    // Lets mouse input pass through to the window underneath, such as the parent dialog.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_PAINT: return paint_message(hwnd, [&](HDC dc) { paint(hwnd, dc); });
    // Each path in paint fills the whole client area itself, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_SETTEXT: {
        // The default handling stores the text first; the repaint then reads it back with
        // GetWindowTextA.
        LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case STM_SETICON: {
        // The previous icon goes back to the sender; nothing here destroys it.
        LONG_PTR old = SetWindowLongPtrA(hwnd, kIcon, static_cast<LONG_PTR>(wParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    case STM_GETICON: return GetWindowLongPtrA(hwnd, kIcon);
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace win::ctl
