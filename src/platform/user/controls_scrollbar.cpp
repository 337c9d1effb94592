// The scroll bar control: arrows, the page areas and the thumb, by mouse and keyboard,
// reported to the parent with WM_HSCROLL and WM_VSCROLL.
#include "platform/user/controls.h"
#include "platform/user/wm.h"

#include <algorithm>
#include <map>

namespace win::ctl {

namespace {

// Keeps one ScrollState for each scroll bar window, made at WM_NCCREATE and erased at
// WM_NCDESTROY, and answers the mouse, the keys and the SBM_ messages from it. Painting, hit
// testing and dragging take their geometry from scroll_parts, so they agree on where the thumb
// lies. A press picks a part, takes the capture and either reports at once or starts a drag. User
// input never changes pos here: the parent is told, and pos moves only when SBM_SETPOS, a range
// message or SBM_SETSCROLLINFO arrives.
std::map<HWND, wm::ScrollState> bars;

bool vertical(HWND h) { return (static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)) & SBS_VERT) != 0; }

RECT bar_rect(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    return r;
}

// Offsets count from the bar's top or left edge, and the result spans its full thickness: with
// left at 10, a horizontal 16 to 40 gives x from 26 to 50.
RECT along(const RECT& bar, bool v, int from, int to) {
    if (v) return RECT{bar.left, bar.top + from, bar.right, bar.top + to};
    return RECT{bar.left + from, bar.top, bar.left + to, bar.bottom};
}

void draw_arrow(HDC dc, RECT r, bool v, bool first, bool pressed, bool enabled) {
    fill(dc, r, GetSysColor(COLOR_BTNFACE));
    if (pressed) FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    else DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    int cx = (r.left + r.right) / 2 + (pressed ? 1 : 0), cy = (r.top + r.bottom) / 2 + (pressed ? 1 : 0);
    COLORREF ink = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    // Four strips 1, 3, 5 and 7 pixels wide make the triangle. For the first arrow d runs -2 to 1,
    // so the narrow strip is uppermost or leftmost; for the other it runs 1 to -2.
    for (int i = 0; i < 4; ++i) {
        int d = first ? i - 2 : 1 - i;  // the tip points away from the track
        if (v) fill(dc, {cx - i, cy + d, cx + i + 1, cy + d + 1}, ink);
        else fill(dc, {cx + d, cy - i, cx + d + 1, cy + i + 1}, ink);
    }
}

// MAKEWPARAM keeps only the low 16 bits of pos, so 70000 arrives as 4464. During a drag the parent
// can get the full value through SBM_GETSCROLLINFO with SIF_TRACKPOS.
void report(HWND hwnd, int code, int pos) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    SendMessageA(parent, vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(hwnd));
}

} // namespace

// The last position that still shows a full page: 0 to 99 with a page of 10 stops at 90. The
// result is never below min, which the std::clamp calls here rely on.
int scroll_max_pos(const wm::ScrollState& s) {
    if (s.page == 0) return std::max(s.min, s.max);
    return std::max(s.min, s.max - static_cast<int>(s.page) + 1);
}

bool scroll_active(const wm::ScrollState& s) { return scroll_max_pos(s) > s.min; }

// For a bar 16 across and 200 long, range 0 to 99, page 10 and pos 45: arrows 16, track 168, thumb
// 168 * 10 / 100 = 16, and thumb_at 16 + 152 * 45 / 90 = 92.
ScrollParts scroll_parts(const RECT& bar, bool v, const wm::ScrollState& s, int pos) {
    ScrollParts g;
    g.length = v ? bar.bottom - bar.top : bar.right - bar.left;
    int across = v ? bar.right - bar.left : bar.bottom - bar.top;
    // A bar too short for square arrows splits its length between them, leaving little or no
    // track.
    g.arrow = std::min(across, g.length / 2);
    int track = std::max(0, g.length - 2 * g.arrow);
    // With a page size the thumb shows how much of the whole a page is.
    int thumb = std::max(8, across);
    // Worked out in 64 bits, since a range may cover nearly all int values.
    long long span = static_cast<long long>(s.max) - s.min + 1;
    if (s.page > 0 && span > 0) thumb = std::max<int>(8, static_cast<int>(track * static_cast<long long>(s.page) / span));
    g.thumb = std::min(track, thumb);
    int range = scroll_max_pos(s) - s.min;
    pos = std::clamp(pos, s.min, scroll_max_pos(s));
    // A range of zero would divide by zero; the thumb then rests against the first arrow.
    g.thumb_at = g.arrow + (range > 0 ? static_cast<int>(static_cast<long long>(track - g.thumb) * (pos - s.min) / range) : 0);
    return g;
}

void draw_scroll_bar(HDC dc, const RECT& bar, bool v, const wm::ScrollState& s, bool enabled) {
    // During a drag pos stays put until the parent sets it, so the thumb is drawn from track_pos
    // to follow the mouse.
    int pos = s.pressed == SB_THUMBTRACK ? s.track_pos : s.pos;
    ScrollParts g = scroll_parts(bar, v, s, pos);
    bool active = enabled && scroll_active(s);
    fill(dc, along(bar, v, g.arrow, g.length - g.arrow), GetSysColor(COLOR_SCROLLBAR));
    if (s.pressed == SB_PAGEUP) fill(dc, along(bar, v, g.arrow, g.thumb_at), GetSysColor(COLOR_3DDKSHADOW));
    if (s.pressed == SB_PAGEDOWN) fill(dc, along(bar, v, g.thumb_at + g.thumb, g.length - g.arrow), GetSysColor(COLOR_3DDKSHADOW));
    draw_arrow(dc, along(bar, v, 0, g.arrow), v, true, s.pressed == SB_LINEUP, active);
    draw_arrow(dc, along(bar, v, g.length - g.arrow, g.length), v, false, s.pressed == SB_LINEDOWN, active);
    if (active) {
        RECT t = along(bar, v, g.thumb_at, g.thumb_at + g.thumb);
        fill(dc, t, GetSysColor(COLOR_BTNFACE));
        DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
    }
}

// The result serves both as the pressed part and as the code sent to the parent. With the numbers
// at scroll_parts, 16 to 91 is page up, 92 to 107 the thumb and 108 to 183 page down. When nothing
// can scroll, the track gives -1 but the arrows still answer.
int scroll_part_at(const RECT& bar, bool v, const wm::ScrollState& s, POINT p) {
    if (!PtInRect(&bar, p)) return -1;
    int at = v ? p.y - bar.top : p.x - bar.left;
    ScrollParts g = scroll_parts(bar, v, s, s.pos);
    if (at < g.arrow) return SB_LINEUP;
    if (at >= g.length - g.arrow) return SB_LINEDOWN;
    if (!scroll_active(s)) return -1;
    if (at < g.thumb_at) return SB_PAGEUP;
    if (at >= g.thumb_at + g.thumb) return SB_PAGEDOWN;
    return SB_THUMBTRACK;
}

// Reverses the thumb_at formula. Here track leaves out the thumb: in the same example, a mouse at
// 100 with drag_offset 8 gives k = 76 and position 90 * 76 / 152 = 45.
int scroll_drag_pos(const RECT& bar, bool v, const wm::ScrollState& s, POINT p) {
    int at = v ? p.y - bar.top : p.x - bar.left;
    ScrollParts g = scroll_parts(bar, v, s, s.pos);
    int track = g.length - 2 * g.arrow - g.thumb;
    int k = std::clamp(at - s.drag_offset - g.arrow, 0, std::max(0, track));
    int range = scroll_max_pos(s) - s.min;
    return track > 0 ? s.min + static_cast<int>(static_cast<long long>(range) * k / track) : s.min;
}

LRESULT scrollbar_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        bars[hwnd] = wm::ScrollState{};
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    auto found = bars.find(hwnd);
    // Without an entry, before WM_NCCREATE or after WM_NCDESTROY, there is no state to work on.
    if (found == bars.end()) return DefWindowProcA(hwnd, message, wParam, lParam);
    wm::ScrollState& b = found->second;
    RECT bar = bar_rect(hwnd);
    bool v = vertical(hwnd);
    switch (message) {
    case WM_NCDESTROY: bars.erase(found); return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_PAINT: return paint_message(hwnd, [&](HDC dc) { draw_scroll_bar(dc, bar, v, b, IsWindowEnabled(hwnd) != 0); });
    // Painting covers the arrows and the whole track, so there is nothing to erase first.
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click and must scroll like the first.
    case WM_LBUTTONDBLCLK: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        b.pressed = scroll_part_at(bar, v, b, p);
        if (b.pressed < 0) return 0;
        if (b.pressed == SB_THUMBTRACK) {
            // Remembers where on the thumb it was gripped, so it doesn't jump to put its edge
            // under the mouse.
            b.drag_offset = (v ? p.y : p.x) - scroll_parts(bar, v, b, b.pos).thumb_at;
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
            int pos = scroll_drag_pos(bar, v, b, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            // Several pixels can map to one position; the parent hears only of real changes.
            if (pos != b.track_pos) {
                b.track_pos = pos;
                InvalidateRect(hwnd, nullptr, TRUE);
                report(hwnd, SB_THUMBTRACK, pos);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        // A press that hit no part took no capture, so its release reports nothing.
        if (GetCapture() != hwnd) return 0;
        ReleaseCapture();
        // Sent while pressed still marks the drag, so a parent asking for SIF_TRACKPOS in its
        // handler gets the final track_pos.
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
        b.pos = std::clamp(static_cast<int>(static_cast<intptr_t>(wParam)), b.min, scroll_max_pos(b));
        if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    case SBM_GETPOS: return b.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        b.min = static_cast<int>(static_cast<intptr_t>(wParam));
        // A maximum below the minimum collapses the range to the single value min.
        b.max = std::max(b.min, static_cast<int>(lParam));
        b.pos = std::clamp(b.pos, b.min, scroll_max_pos(b));
        if (message == SBM_SETRANGEREDRAW) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case SBM_SETSCROLLINFO: {
        const SCROLLINFO* si = reinterpret_cast<const SCROLLINFO*>(lParam);
        if (!si) return b.pos;
        if (si->fMask & SIF_RANGE) {
            b.min = si->nMin;
            b.max = std::max(si->nMin, si->nMax);
        }
        // Comes after the range, as the page is capped at its size: a page of 50 in 0 to 9 is
        // stored as 10.
        if (si->fMask & SIF_PAGE) b.page = static_cast<UINT>(std::min<long long>(si->nPage, static_cast<long long>(b.max) - b.min + 1));
        if (si->fMask & SIF_POS) b.pos = si->nPos;
        // Needed even without SIF_POS, since a new range or page can leave the old position out of
        // bounds.
        b.pos = std::clamp(b.pos, b.min, scroll_max_pos(b));
        if (wParam) InvalidateRect(hwnd, nullptr, TRUE);
        return b.pos;
    }
    case SBM_GETSCROLLINFO: {
        SCROLLINFO* si = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!si) return FALSE;
        if (si->fMask & SIF_RANGE) {
            si->nMin = b.min;
            si->nMax = b.max;
        }
        if (si->fMask & SIF_PAGE) si->nPage = b.page;
        if (si->fMask & SIF_POS) si->nPos = b.pos;
        if (si->fMask & SIF_TRACKPOS) si->nTrackPos = b.pressed == SB_THUMBTRACK ? b.track_pos : b.pos;
        return TRUE;
    }
    case SBM_GETRANGE:
        if (wParam) *reinterpret_cast<INT*>(wParam) = b.min;
        if (lParam) *reinterpret_cast<INT*>(lParam) = b.max;
        return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace win::ctl
