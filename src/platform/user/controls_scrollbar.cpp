// The scroll bar control: arrows, the page areas and the thumb, by mouse and keyboard,
// reported to the parent with WM_HSCROLL and WM_VSCROLL.
#include "platform/user/controls.h"

#include <algorithm>
#include <map>

namespace win::ctl {

namespace {

struct ScrollBar {
    int min = 0, max = 100, pos = 0;
    int pressed = -1;      // the part held down (SB_LINEUP ...), or SB_THUMBTRACK while dragging
    int drag_offset = 0;   // where in the thumb it was taken
    int track_pos = 0;
};

std::map<HWND, ScrollBar> bars;

bool vertical(HWND h) { return (static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)) & SBS_VERT) != 0; }

struct Geometry {
    int length;    // along the bar
    int arrow;     // the size of each arrow button
    int thumb_at;  // the thumb's start along the bar
    int thumb;     // the thumb's length
};

Geometry geometry(HWND hwnd, const ScrollBar& b, int pos) {
    RECT r;
    GetClientRect(hwnd, &r);
    bool v = vertical(hwnd);
    Geometry g;
    g.length = v ? r.bottom : r.right;
    int across = v ? r.right : r.bottom;
    g.arrow = std::min(across, g.length / 2);
    int track = std::max(0, g.length - 2 * g.arrow);
    g.thumb = std::min(track, std::max(8, across));
    int range = b.max - b.min;
    g.thumb_at = g.arrow + (range > 0 ? (track - g.thumb) * (pos - b.min) / range : 0);
    return g;
}

RECT along(HWND hwnd, int from, int to) {
    RECT r;
    GetClientRect(hwnd, &r);
    if (vertical(hwnd)) return RECT{0, from, r.right, to};
    return RECT{from, 0, to, r.bottom};
}

void draw_arrow(HDC dc, RECT r, bool v, bool first, bool pressed) {
    fill(dc, r, GetSysColor(COLOR_BTNFACE));
    if (pressed) FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    else DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    int cx = (r.left + r.right) / 2 + (pressed ? 1 : 0), cy = (r.top + r.bottom) / 2 + (pressed ? 1 : 0);
    COLORREF ink = GetSysColor(COLOR_BTNTEXT);
    for (int i = 0; i < 4; ++i) {
        int d = first ? i - 2 : 1 - i;  // the tip points away from the track
        if (v) fill(dc, {cx - i, cy + d, cx + i + 1, cy + d + 1}, ink);
        else fill(dc, {cx + d, cy - i, cx + d + 1, cy + i + 1}, ink);
    }
}

void paint(HWND hwnd, ScrollBar& b, HDC dc) {
    bool v = vertical(hwnd);
    int pos = b.pressed == SB_THUMBTRACK ? b.track_pos : b.pos;
    Geometry g = geometry(hwnd, b, pos);
    fill(dc, along(hwnd, g.arrow, g.length - g.arrow), GetSysColor(COLOR_SCROLLBAR));
    if (b.pressed == SB_PAGEUP) fill(dc, along(hwnd, g.arrow, g.thumb_at), GetSysColor(COLOR_3DDKSHADOW));
    if (b.pressed == SB_PAGEDOWN)
        fill(dc, along(hwnd, g.thumb_at + g.thumb, g.length - g.arrow), GetSysColor(COLOR_3DDKSHADOW));
    draw_arrow(dc, along(hwnd, 0, g.arrow), v, true, b.pressed == SB_LINEUP);
    draw_arrow(dc, along(hwnd, g.length - g.arrow, g.length), v, false, b.pressed == SB_LINEDOWN);
    if (b.max > b.min && IsWindowEnabled(hwnd)) {
        RECT t = along(hwnd, g.thumb_at, g.thumb_at + g.thumb);
        fill(dc, t, GetSysColor(COLOR_BTNFACE));
        DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
    }
}

void report(HWND hwnd, int code, int pos) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    SendMessageA(parent, vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(hwnd));
}

int part_at(HWND hwnd, const ScrollBar& b, LPARAM lParam, int* along_pos) {
    int p = vertical(hwnd) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
    *along_pos = p;
    Geometry g = geometry(hwnd, b, b.pos);
    if (p < g.arrow) return SB_LINEUP;
    if (p >= g.length - g.arrow) return SB_LINEDOWN;
    if (p < g.thumb_at) return SB_PAGEUP;
    if (p >= g.thumb_at + g.thumb) return SB_PAGEDOWN;
    return SB_THUMBTRACK;
}

} // namespace

LRESULT scrollbar_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        bars[hwnd] = ScrollBar{};
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    auto found = bars.find(hwnd);
    if (found == bars.end()) return DefWindowProcA(hwnd, message, wParam, lParam);
    ScrollBar& b = found->second;
    switch (message) {
    case WM_NCDESTROY: bars.erase(found); return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_PAINT: return paint_message(hwnd, [&](HDC dc) { paint(hwnd, b, dc); });
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        int p;
        b.pressed = part_at(hwnd, b, lParam, &p);
        if (b.pressed == SB_THUMBTRACK) {
            b.drag_offset = p - geometry(hwnd, b, b.pos).thumb_at;
            b.track_pos = b.pos;
        } else {
            report(hwnd, b.pressed, 0);
        }
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (GetCapture() == hwnd && b.pressed == SB_THUMBTRACK) {
            int p = vertical(hwnd) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
            Geometry g = geometry(hwnd, b, b.pos);
            int track = g.length - 2 * g.arrow - g.thumb;
            int at = std::clamp(p - b.drag_offset - g.arrow, 0, std::max(0, track));
            int pos = track > 0 ? b.min + (b.max - b.min) * at / track : b.min;
            if (pos != b.track_pos) {
                b.track_pos = pos;
                InvalidateRect(hwnd, nullptr, TRUE);
                report(hwnd, SB_THUMBTRACK, pos);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() != hwnd) return 0;
        ReleaseCapture();
        if (b.pressed == SB_THUMBTRACK) report(hwnd, SB_THUMBPOSITION, b.track_pos);
        b.pressed = -1;
        report(hwnd, SB_ENDSCROLL, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_KEYDOWN: {
        int code = -1;
        switch (static_cast<int>(wParam)) {
        case VK_UP:
        case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN:
        case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: return 0;
        }
        report(hwnd, code, 0);
        report(hwnd, SB_ENDSCROLL, 0);
        return 0;
    }
    case SBM_SETPOS: {
        int old = b.pos;
        b.pos = std::clamp(static_cast<int>(static_cast<intptr_t>(wParam)), b.min, std::max(b.min, b.max));
        if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    case SBM_GETPOS: return b.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        b.min = static_cast<int>(static_cast<intptr_t>(wParam));
        b.max = std::max(b.min, static_cast<int>(lParam));
        b.pos = std::clamp(b.pos, b.min, b.max);
        if (message == SBM_SETRANGEREDRAW) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case SBM_GETRANGE:
        if (wParam) *reinterpret_cast<INT*>(wParam) = b.min;
        if (lParam) *reinterpret_cast<INT*>(lParam) = b.max;
        return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace win::ctl
