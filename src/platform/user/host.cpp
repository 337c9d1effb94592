// What a desktop backend shows of the virtual screen: the main window's client area with
// its menu bar (the desktop's window manager frames it), or before the main window is laid
// out the client area of the top-level window on top. While a backend shows only that
// area, the other top-level windows are kept wholly inside it, so none is ever out of sight.
#include "platform/kernel/drives.h"
#include "platform/screen.h"
#include "platform/user/user.h"
#include "platform/user/wm.h"

#include <algorithm>
#include <cstdlib>

namespace win::wm {

namespace {

bool keep_inside = false;

bool shown(const Window* w) { return w && (w->style & WS_VISIBLE) && !w->destroying; }

// The main window's client area with its menu bar, in screen coordinates; false while
// the window is hidden, minimized or parked wholly off the screen.
bool main_area(RECT* area) {
    const Window* m = get(main_window());
    if (!shown(m) || (m->style & WS_MINIMIZE)) return false;
    RECT r = client_screen_rect(*m);
    r.top -= menu_bar_height(*m);
    const RECT screen_rect{0, 0, screen().width, screen().height};
    RECT on_screen;
    if (r.right <= r.left || r.bottom <= r.top || !IntersectRect(&on_screen, &r, &screen_rect)) return false;
    *area = on_screen;
    return true;
}

// Moves a rectangle by the least distance that brings it inside `bounds`; one larger
// than the bounds is aligned with their top-left corner.
RECT pushed_inside(RECT r, const RECT& bounds) {
    int dx = 0, dy = 0;
    if (r.right > bounds.right) dx = bounds.right - r.right;
    if (r.left + dx < bounds.left) dx = bounds.left - r.left;
    if (r.bottom > bounds.bottom) dy = bounds.bottom - r.bottom;
    if (r.top + dy < bounds.top) dy = bounds.top - r.top;
    OffsetRect(&r, dx, dy);
    return r;
}

// Whether the window is centred on the screen across and down (within a pixel): by its
// whole rect, or down by the part below its caption bar, as a presentation is centred.
void centred_on_screen(const Window& w, bool centred[2]) {
    const int sw = screen().width, sh = screen().height;
    const RECT& r = w.rect;
    centred[0] = std::abs(r.left + r.right - sw) <= 1;
    const int caption = (w.style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) - 1 : 0;
    centred[1] = std::abs(r.top + r.bottom - sh) <= 1 ||
                 (caption > 0 && std::abs(r.top + caption + r.bottom - sh) <= 1);
}

} // namespace

bool host_view(HostView* view) {
    HWND main = main_window();
    RECT area{};
    const RECT screen_rect{0, 0, screen().width, screen().height};
    if (main_area(&area)) {
        const Window* m = get(main);
        view->area = area;
        view->main = true;
        view->decorated = (m->style & WS_CAPTION) == WS_CAPTION;
        view->title = m->host_text.empty() ? utf8_from_ansi(m->text) : m->host_text;
        view->window = main;
        centred_on_screen(*m, view->centred);
        // A full-screen stage starts just outside the screen's top-left corner, its frame
        // and caption beyond the screen's edges.
        view->full_screen = m->rect.left < 0 && m->rect.top < 0 && m->rect.right >= screen_rect.right &&
                            m->rect.bottom >= screen_rect.bottom;
        return true;
    }
    // The window on top that has a caption of its own, else the one on top.
    const Window* subject = nullptr;
    for (HWND h : top_levels()) {
        const Window* w = get(h);
        if (h == main || !shown(w)) continue;
        if (!subject) subject = w;
        if ((w->style & WS_CAPTION) == WS_CAPTION) {
            subject = w;
            break;
        }
    }
    if (!subject) return false;
    view->area = client_screen_rect(*subject);
    // The pop-ups above it (a combo box's list) are shown with it.
    for (HWND h : top_levels()) {
        if (h == subject->self) break;
        const Window* w = get(h);
        if (h != main && shown(w) && (w->style & WS_CAPTION) != WS_CAPTION)
            UnionRect(&view->area, &view->area, &w->rect);
    }
    if (!IntersectRect(&view->area, &view->area, &screen_rect)) return false;
    view->title = subject->host_text.empty() ? utf8_from_ansi(subject->text) : subject->host_text;
    view->main = false;
    view->decorated = true;
    view->window = subject->self;
    centred_on_screen(*subject, view->centred);
    view->full_screen = false;
    return true;
}

void keep_windows_inside_main(bool on) { keep_inside = on; }

void keep_inside_main() {
    RECT area;
    if (!keep_inside || !main_area(&area)) return;
    const std::vector<HWND> tops = top_levels();
    const HWND main = main_window();
    for (HWND h : tops) {
        const Window* w = get(h);
        if (h == main || !shown(w)) continue;
        RECT inside = pushed_inside(w->rect, area);
        if (!EqualRect(&inside, &w->rect))
            SetWindowPos(h, nullptr, inside.left, inside.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

} // namespace win::wm
