// The scroll bars of windows' frames: their range, page and position, and tracking a press
// on one, which reports to the window with WM_HSCROLL or WM_VSCROLL (repeating while an
// arrow or a page area is held) until the button is released.
#include "platform/user/controls.h"
#include "platform/user/wm.h"

#include <algorithm>

namespace win {

namespace {

// Keeps the state of a window's frame scroll bars and runs the modal loop that follows a press on
// one. The range and position calls go through SetScrollInfo and GetScrollInfo, which pass SB_CTL
// on as a message and otherwise use the ScrollState inside the Window. track_scroll_bar records
// the pressed part there and sends scroll messages, but leaves it to the window to set the new
// position. Handlers of those messages may change or destroy the window, so the loop looks it up
// again each round.
constexpr UINT_PTR kRepeatTimer = 0xFFF5;
constexpr UINT kFirstDelay = 400, kRepeatDelay = 50;

wm::ScrollState* state_of(HWND hwnd, int bar) {
    wm::Window* w = wm::get(hwnd);
    if (!w || (bar != SB_HORZ && bar != SB_VERT)) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return &w->scroll[bar];
}

void redraw_frame(HWND hwnd) {
    wm::Window* w = wm::get(hwnd);
    if (w && IsWindowVisible(hwnd)) wm::mark_dirty(w->rect);
}

} // namespace

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
    if (!info) return 0;
    if (bar == SB_CTL) return static_cast<int>(SendMessageA(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    wm::ScrollState* s = state_of(hwnd, bar);
    if (!s) return 0;
    if (info->fMask & SIF_RANGE) {
        s->min = info->nMin;
        // A maximum below the minimum is raised to it, so the range holds at least one value.
        s->max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) {
        // The span is counted in 64 bits because a full int range has more values than an int can
        // hold. For 0 to 99 it is 100, and a page of 150 is cut to 100.
        long long span = static_cast<long long>(s->max) - s->min + 1;
        s->page = static_cast<UINT>(std::min<long long>(info->nPage, span));
    }
    if (info->fMask & SIF_POS) s->pos = info->nPos;
    // Done whatever the mask says, since a new range or page can leave the old position out of
    // bounds.
    s->pos = std::clamp(s->pos, s->min, ctl::scroll_max_pos(*s));
    if (redraw) redraw_frame(hwnd);
    return s->pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    if (!info) return FALSE;
    if (bar == SB_CTL) return static_cast<BOOL>(SendMessageA(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    wm::ScrollState* s = state_of(hwnd, bar);
    if (!s) return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = s->min;
        info->nMax = s->max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = s->page;
    if (info->fMask & SIF_POS) info->nPos = s->pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->pressed == SB_THUMBTRACK ? s->track_pos : s->pos;
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    int old = GetScrollPos(hwnd, bar);
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
    SCROLLINFO si{sizeof si, SIF_RANGE, min, max, 0, 0, 0};
    // SetScrollInfo returns a position, and its 0 may be a failure or a real value, so the window
    // and bar are checked here.
    if (bar != SB_CTL && !state_of(hwnd, bar)) return FALSE;
    SetScrollInfo(hwnd, bar, &si, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max) {
    SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
    if (min) *min = si.nMin;
    if (max) *max = si.nMax;
    return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    wm::Window* w = wm::get(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    DWORD bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : bar == SB_BOTH ? WS_HSCROLL | WS_VSCROLL : 0;
    if (!bits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD style = show ? (w->style | bits) : (w->style & ~bits);
    if (style == w->style) return TRUE;
    w->style = style;
    // SWP_FRAMECHANGED has the client area worked out again for the new style; the other flags
    // keep place, size, order and activation.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

namespace wm {

void track_scroll_bar(HWND hwnd, int bar, POINT screen_pt) {
    Window* w = get(hwnd);
    RECT r;
    if (!w || !scroll_bar_rect(*w, bar, &r)) return;
    bool v = bar == SB_VERT;
    UINT message = v ? WM_VSCROLL : WM_HSCROLL;
    // Looks the window up on each call, since it may move during the loop.
    auto local = [hwnd](POINT pt) {
        Window* cur = get(hwnd);
        return cur ? POINT{pt.x - cur->rect.left, pt.y - cur->rect.top} : pt;
    };
    ScrollState& s = w->scroll[bar];
    int part = ctl::scroll_part_at(r, v, s, local(screen_pt));
    if (part < 0) return;
    s.pressed = part;
    if (part == SB_THUMBTRACK) {
        POINT p = local(screen_pt);
        // Remembers where the thumb was gripped: a press 40 pixels along the bar with the thumb at
        // 32 gives 8.
        s.drag_offset = (v ? p.y - r.top : p.x - r.left) - ctl::scroll_parts(r, v, s, s.pos).thumb_at;
        s.track_pos = s.pos;
    } else {
        // An arrow or page area acts once at the press, then waits the longer first delay before
        // repeating.
        SendMessageA(hwnd, message, MAKEWPARAM(part, 0), 0);
        SetTimer(hwnd, kRepeatTimer, kFirstDelay, nullptr);
    }
    redraw_frame(hwnd);
    SetCapture(hwnd);
    POINT mouse = screen_pt;
    queue::ModalLoop modal;
    // Losing the capture ends the tracking just as releasing the button does.
    while (IsWindow(hwnd) && GetCapture() == hwnd) {
        MSG m;
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            // WM_QUIT is posted again so that the outer message loop sees it too.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        w = get(hwnd);
        // The bar may have been hidden or moved since the last round, so its rectangle is fetched
        // anew.
        if (!w || !scroll_bar_rect(*w, bar, &r)) break;
        ScrollState& st = w->scroll[bar];
        if (m.message == WM_LBUTTONUP) break;
        if (m.message == WM_MOUSEMOVE) {
            mouse = m.pt;
            if (part == SB_THUMBTRACK) {
                int pos = ctl::scroll_drag_pos(r, v, st, local(mouse));
                if (pos != st.track_pos) {
                    st.track_pos = pos;
                    redraw_frame(hwnd);
                    // The message carries only the low 16 bits: 70000 arrives as 4464. The full
                    // value can be read with SIF_TRACKPOS during the drag.
                    SendMessageA(hwnd, message, MAKEWPARAM(SB_THUMBTRACK, pos), 0);
                }
            }
            continue;
        }
        // Setting the timer again under the same id replaces the first delay of 400 ms with 50 ms.
        if (m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == kRepeatTimer) {
            // A held arrow or page area acts again while the mouse stays on it (a page area
            // stops once the thumb has reached the mouse).
            SetTimer(hwnd, kRepeatTimer, kRepeatDelay, nullptr);
            if (ctl::scroll_part_at(r, v, st, local(mouse)) == part) SendMessageA(hwnd, message, MAKEWPARAM(part, 0), 0);
            continue;
        }
        if ((m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) || (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST))
            continue;
        DispatchMessageA(&m);
    }
    if (!IsWindow(hwnd)) return;
    KillTimer(hwnd, kRepeatTimer);
    if (GetCapture() == hwnd) ReleaseCapture();
    w = get(hwnd);
    // Read before any further message is sent, since a handler may change the state.
    int track_pos = w->scroll[bar].track_pos;
    w->scroll[bar].pressed = -1;
    redraw_frame(hwnd);
    if (part == SB_THUMBTRACK) SendMessageA(hwnd, message, MAKEWPARAM(SB_THUMBPOSITION, track_pos), 0);
    // The handler of SB_THUMBPOSITION may have destroyed the window.
    if (IsWindow(hwnd)) SendMessageA(hwnd, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
}

} // namespace wm

} // namespace win
