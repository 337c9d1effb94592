// The presentation window's layout for the piece.
#include "present/wnd.h"

#include "base/app.h"
#include "base/util.h"
#include "present/menu.h"
#include "present/rect.h"

#include <cstdlib>

using namespace win;

namespace {

// The system's caption metrics as they were when the main window was created, and
// whether a piece's forced values are in place.
struct CaptionMetrics {
    bool saved = false;
    int caption_height = 0;
    int menu_height = 0;
    int border_width = 0;
};
CaptionMetrics saved_metrics;
bool metrics_overridden = false;

// The window is maximized over the task bar; the minimum/maximum adjustment is left out
// while it is being maximized for that.
bool covering_taskbar = false;
bool maximizing_to_cover = false;

NodeId piece_node() {
    int world = nd_running_world();
    return world ? nd_id(world, 1) : 0;
}

int option(NodeSelector selector) {
    NodeId node = piece_node();
    return node ? nd_property(node, selector) : 0;
}

int setting() { return option(WND_OPT_SCREEN_SIZE); }

// Item 21 of the piece node, its sizes made positive. An item shorter than four values is
// no stored rect.
bool read_stored_rect(WndStoredRect* out) {
    NodeId node = piece_node();
    if (!node) return false;
    uint16_t length = 0;
    const uint8_t* item = nd_group_item_find(node, WND_STORED_RECT_ITEM, &length);
    if (!item) return false;
    bool ok = length >= WND_STORED_RECT_SIZE;
    if (ok) {
        WND_STORED_RECT_LAYOUT.decode(item, *out);
        out->width = std::abs(out->width);
        out->height = std::abs(out->height);
    }
    nd_group_item_release(node, WND_STORED_RECT_ITEM, 0, item);
    return ok;
}

int screen_width() { return GetSystemMetrics(SM_CXSCREEN); }
int screen_height() { return GetSystemMetrics(SM_CYSCREEN); }
int caption_height() { return GetSystemMetrics(SM_CYCAPTION); }
int frame_width() { return GetSystemMetrics(SM_CXFRAME); }
int frame_height() { return GetSystemMetrics(SM_CYFRAME); }

bool has_caption(HWND window) {
    return (static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_CAPTION) == WS_CAPTION;
}

bool get_nonclient(NONCLIENTMETRICSA* m) {
    *m = NONCLIENTMETRICSA{};
    m->cbSize = sizeof *m;
    return SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof *m, m, 0) != 0;
}

void set_nonclient(NONCLIENTMETRICSA* m) { SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, sizeof *m, m, 0); }

// The window rect centred on the screen by the part below its caption bar (when it
// shows one and the piece keeps its title bar), kept reachable within the main window;
// the main window itself, which reachability is measured against, is kept on the screen.
RECT centred_rect(HWND window, RECT rect) {
    int allowance = has_caption(window) && !option(WND_OPT_NO_TITLE_BAR) ? caption_height() - 1 : 0;
    rect.top += allowance;
    rect_center_on(POINT{screen_width() / 2, screen_height() / 2}, &rect);
    if (window == app_main_window()) wnd_keep_on_screen(&rect);
    else wnd_keep_reachable(&rect, 1);
    rect.top -= allowance;
    return rect;
}

// The height of an always-on-top task bar that does not hide itself: what it takes from
// the work area. The virtual screen has none, so the work area is all of it.
int taskbar_height() {
    RECT work{};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) return 0;
    return screen_height() - (work.bottom - work.top);
}

} // namespace

void wnd_on_create(HWND window) {
    NONCLIENTMETRICSA m;
    if (util_is_new_shell() && !metrics_overridden && get_nonclient(&m))
        saved_metrics = CaptionMetrics{true, m.iCaptionHeight, m.iMenuHeight, m.iBorderWidth};
    SetWindowPos(window, nullptr, -150, -150, 50, 50, SWP_NOZORDER | SWP_NOACTIVATE);
}

int wnd_get_menu_height() { return GetSystemMetrics(SM_CYMENU) + 1; }

SIZE wnd_get_screen_size(int value) {
    switch (value) {
    case 0: return {512, 342};
    case 1: return {screen_width(), screen_height()};
    case 2: {
        WndStoredRect stored;
        if (read_stored_rect(&stored)) return {stored.width, stored.height};
        return wnd_get_screen_size(3);
    }
    case 3:
    case 10:
    case 11:
    case 12: return {640, 480};
    case 4: return {640, 350};
    case 5: return {800, 600};
    case 6: return {1024, 768};
    case 7: return {512, 384};
    case 8:
    case 9: return {640, 400};
    case 13: return {640, 870};
    case 14: return {832, 624};
    case 15: return {1152, 870};
    default: {
        RECT client{0, 0, 0, 0};
        if (HWND main = app_main_window()) GetClientRect(main, &client);
        return {client.right - 2 * frame_width(), client.bottom - 2 * frame_height()};
    }
    }
}

bool wnd_get_stage_rect(int value, RECT* out) {
    WndStoredRect stored;
    if (read_stored_rect(&stored)) {
        SIZE size = value == 2 ? SIZE{stored.width, stored.height} : wnd_get_screen_size(value);
        *out = RECT{stored.left, stored.top, stored.left + size.cx, stored.top + size.cy};
        return true;
    }
    SIZE size = wnd_get_screen_size(value == 2 ? 3 : value);
    *out = RECT{0, 0, size.cx, size.cy};
    return false;
}

void wnd_get_layout_rect(RECT* out) {
    const int value = setting();
    const bool stored = wnd_get_stage_rect(value, out);
    // Without a stored rect the stage starts just outside the client area's top-left
    // corner (0, 0), as a full-screen stage does.
    if (!stored || wnd_is_full_screen()) rect_move_to(-1, -1, out);
    if (!(value == 2 && stored) && option(WND_OPT_NO_TITLE_BAR)) out->bottom -= caption_height() - 1;
}

void wnd_get_presentation_rect(RECT* out) {
    wnd_get_layout_rect(out);
    if (option(WND_OPT_MENU_BAR) && (option(WND_OPT_NO_TITLE_BAR) || setting() != 1))
        out->bottom -= wnd_get_menu_height();
}

bool wnd_is_full_screen() {
    const int value = setting();
    if (value == 2) return false;
    RECT stage;
    wnd_get_stage_rect(value, &stage);
    return stage.bottom - stage.top >= screen_height() - caption_height() - 5;
}

bool wnd_is_caption_offscreen() {
    if (!wnd_is_full_screen()) return false;
    RECT layout;
    wnd_get_layout_rect(&layout);
    return layout.top < caption_height() + wnd_get_menu_height() - 2;
}

void wnd_layout_presentation(HWND window, int only_if_changed, bool paused) {
    if (!IsWindow(window)) return;
    if (IsIconic(window)) return;
    // The piece's menu bar is shown for the menu-bar and menu-overlay options, else hidden.
    const bool overlay = option(WND_OPT_MENU_OVERLAY) != 0;
    menu_show_bar(option(WND_OPT_MENU_BAR) || overlay ? menu_piece_bar() : nullptr, overlay);

    // The title bar follows the piece's option first, so that the window rect is worked
    // out for the frame the window really has.
    const bool no_title = option(WND_OPT_NO_TITLE_BAR) != 0;
    wnd_show_title_bar(window, no_title ? 0 : 1);
    const DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    const bool allowance = !no_title && (style & WS_CAPTION) == WS_CAPTION;
    const bool has_menu = GetMenu(window) != nullptr;

    RECT layout;
    wnd_get_layout_rect(&layout);
    RECT stage;
    const bool stored = wnd_get_stage_rect(setting(), &stage);
    const int sw = screen_width(), sh = screen_height();
    const int menu_height = wnd_get_menu_height();
    RECT r;
    if (wnd_is_full_screen()) {
        const int width = stage.right - stage.left, height = stage.bottom - stage.top;
        int x = layout.left, y = layout.top;
        if (width == sw) x = paused ? 0 : -1;
        if (height == sh) y = paused ? 0 : -1;
        if (no_title) y = paused ? -menu_height : -1;
        r = paused ? wnd_rect_for_client_at(style, false, x, y, width, height)
                   : wnd_rect_for_client(style, false, x, y, width, height);
    } else {
        int height = layout.bottom - layout.top;
        if (option(WND_OPT_MENU_BAR)) height -= option(WND_OPT_MENU_OVERLAY) ? menu_height - 1 : menu_height;
        r = wnd_rect_for_client(style, option(WND_OPT_MENU_BAR) && has_menu, layout.left, layout.top,
                                layout.right - layout.left, height);
    }
    // The caption bar lies above the place worked out for the frame.
    if (allowance) OffsetRect(&r, 0, -(caption_height() - 1));

    bool centre = false;
    if (r.right - r.left < sw || r.bottom - r.top < sh) {
        centre = option(WND_OPT_CENTRE) || !stored;
    } else if (no_title && util_is_new_shell()) {
        // Covering the whole screen with the frame outside it.
        const int fw = frame_width(), fh = frame_height();
        r = RECT{1 - fw, 1 - fh, 1 - fw + sw + fw, 1 - fh + sh + fh};
    }
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (only_if_changed) {
        RECT now;
        RECT target = centre ? centred_rect(window, r) : r;
        if (GetWindowRect(window, &now) && EqualRect(&now, &target)) return;
    }
    if (!centre) wnd_move(window, r.left, r.top);
    wnd_resize(window, width, height);
    if (centre) wnd_centre(window);
    if (no_title) wnd_cover_taskbar(window);
}

void wnd_centre(HWND window) {
    RECT rect;
    if (!GetWindowRect(window, &rect)) return;
    RECT centred = centred_rect(window, rect);
    wnd_move(window, centred.left, centred.top);
}

void wnd_centre_on_screen(HWND window) {
    RECT rect;
    if (!GetWindowRect(window, &rect)) return;
    SetWindowPos(window, nullptr, (screen_width() - (rect.right - rect.left)) / 2,
                 (screen_height() - (rect.bottom - rect.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void wnd_on_display_change(HWND window) {
    if (option(WND_OPT_CENTRE)) wnd_centre(window);
}

void wnd_on_get_min_max_info(MINMAXINFO* info) {
    if (!info || maximizing_to_cover) return;
    const int sw = screen_width(), sh = screen_height();
    const int fw = frame_width(), fh = frame_height();
    const int caption = caption_height(), menu = wnd_get_menu_height();
    info->ptMaxSize.x = sw + 2 * fw;
    info->ptMaxPosition.x = -fw;
    if (covering_taskbar) {
        info->ptMaxSize.y = sh + 2 * fh;
        info->ptMaxPosition.y = -fh;
    } else {
        // Frame, caption and menu bar above the screen: the window ends at its bottom.
        info->ptMaxSize.y = 2 * fh + caption + menu + sh - 1;
        info->ptMaxPosition.y = -fh - (menu + caption + fh - 1);
    }
    info->ptMinTrackSize = POINT{WND_MIN_TRACK_WIDTH, WND_MIN_TRACK_HEIGHT};
    info->ptMaxTrackSize = info->ptMaxSize;
}

// The presentation rect follows the client area through the engine's window handler,
// which sees WM_SIZE first. What is left here is an object active in place following the
// client area, and there is none without the embedding layer.
void wnd_on_size(HWND) {}

void wnd_on_move(HWND) {}

void wnd_show_title_bar(HWND window, int show) {
    if (!IsWindow(window)) return;
    const DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    const bool has_frame = (style & WS_DLGFRAME) != 0;
    const bool has_menu = GetMenu(window) != nullptr;
    if (show ? has_frame : (!has_frame || has_menu)) return;
    const DWORD changed = show ? style | WS_DLGFRAME | WS_SYSMENU : style & ~(WS_DLGFRAME | WS_SYSMENU);
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(changed));
    if (IsIconic(window)) return;
    // The frame grows or shrinks around the client area, which keeps its place.
    RECT r = wnd_rect_for_client_at(changed, has_menu, origin.x, origin.y, client.right, client.bottom);
    SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void wnd_override_caption_metrics() {
    if (!util_is_new_shell()) return;
    if (!option(WND_OPT_CAPTION_METRICS)) {
        wnd_restore_caption_metrics();
        return;
    }
    // Without the metrics of before there would be nothing to put back.
    NONCLIENTMETRICSA m;
    if (!saved_metrics.saved || !get_nonclient(&m)) return;
    if (m.iCaptionHeight == WND_FORCED_CAPTION_HEIGHT && m.iMenuHeight == WND_FORCED_MENU_HEIGHT &&
        m.iBorderWidth == WND_FORCED_BORDER_WIDTH)
        return;
    m.iCaptionHeight = WND_FORCED_CAPTION_HEIGHT;
    m.iMenuHeight = WND_FORCED_MENU_HEIGHT;
    m.iBorderWidth = WND_FORCED_BORDER_WIDTH;
    set_nonclient(&m);
    metrics_overridden = true;
}

void wnd_restore_caption_metrics() {
    if (!metrics_overridden) return;
    metrics_overridden = false;
    NONCLIENTMETRICSA m;
    if (!get_nonclient(&m)) return;
    // What someone else changed since stays as they left it.
    if (m.iCaptionHeight == WND_FORCED_CAPTION_HEIGHT) m.iCaptionHeight = saved_metrics.caption_height;
    if (m.iMenuHeight == WND_FORCED_MENU_HEIGHT) m.iMenuHeight = saved_metrics.menu_height;
    if (m.iBorderWidth == WND_FORCED_BORDER_WIDTH) m.iBorderWidth = saved_metrics.border_width;
    set_nonclient(&m);
}

void wnd_cover_taskbar(HWND window) {
    if (covering_taskbar || !option(WND_OPT_NO_TITLE_BAR) || !util_is_new_shell() || !IsWindow(window)) return;
    const int bar = taskbar_height();
    RECT rect;
    if (bar <= 0 || !GetWindowRect(window, &rect) || screen_height() - bar >= rect.bottom - rect.top) return;
    SetWindowLongA(window, GWL_STYLE, GetWindowLongA(window, GWL_STYLE) | static_cast<LONG>(WS_MAXIMIZEBOX));
    maximizing_to_cover = true;
    ShowWindow(window, SW_SHOWMAXIMIZED);
    maximizing_to_cover = false;
    covering_taskbar = true;
}

void wnd_uncover_taskbar(HWND window) {
    if (!covering_taskbar || !IsWindow(window)) return;
    covering_taskbar = false;
    ShowWindow(window, SW_SHOWNORMAL);
    SetWindowLongA(window, GWL_STYLE, GetWindowLongA(window, GWL_STYLE) & ~static_cast<LONG>(WS_MAXIMIZEBOX));
}

void wnd_client_to_screen(POINT* point, int flag) {
    HWND main = app_main_window();
    RECT window;
    if (!flag || !point || !main || !GetWindowRect(main, &window)) return;
    RECT insets = wnd_get_frame_insets(main);
    point->x += window.left + insets.left;
    point->y += window.top + insets.top;
}

void wnd_client_to_screen(RECT* rect, int flag) {
    if (!rect) return;
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    wnd_client_to_screen(&a, flag);
    wnd_client_to_screen(&b, flag);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

bool wnd_get_icon_rect(NodeId icon, uint16_t item, RECT* out, int to_screen, int both_corners) {
    uint16_t length = 0;
    const uint8_t* data = nd_group_item_find(icon, item, &length);
    if (!data) return false;
    const bool ok = length >= RECT16_LAYOUT.size;
    RECT r{};
    if (ok) r = RECT16_LAYOUT.read(data);
    nd_group_item_release(icon, item, 0, data);
    if (!ok) return false;
    if (to_screen) {
        POINT top_left{r.left, r.top};
        wnd_client_to_screen(&top_left, 1);
        r.left = top_left.x;
        r.top = top_left.y;
        if (both_corners) {
            POINT bottom_right{r.right, r.bottom};
            wnd_client_to_screen(&bottom_right, 1);
            r.right = bottom_right.x;
            r.bottom = bottom_right.y;
        }
    }
    *out = r;
    return true;
}

void wnd_keep_on_screen(RECT* rect) {
    const int sw = screen_width(), sh = screen_height();
    if (rect->bottom > sh) OffsetRect(rect, 0, sh - rect->bottom);
    if (rect->right > sw) OffsetRect(rect, sw - rect->right, 0);
    if (rect->top < 0) OffsetRect(rect, 0, -rect->top);
    if (rect->left < 0) OffsetRect(rect, -rect->left, 0);
}

RECT wnd_rect_for_client(DWORD style, bool menu, int x, int y, int width, int height) {
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, style, menu ? TRUE : FALSE);
    OffsetRect(&r, x - r.left, y - r.top);
    return r;
}

RECT wnd_rect_for_client_at(DWORD style, bool menu, int x, int y, int width, int height) {
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, style, menu ? TRUE : FALSE);
    OffsetRect(&r, x, y);
    return r;
}

RECT wnd_get_frame_insets(HWND window) {
    RECT outer{}, client{};
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) return RECT{0, 0, 0, 0};
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return RECT{origin.x - outer.left, origin.y - outer.top, outer.right - (origin.x + client.right),
                outer.bottom - (origin.y + client.bottom)};
}

void wnd_move(HWND window, int x, int y) {
    for (int tries = 0; tries < 5; ++tries) {
        SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT now;
        if (!GetWindowRect(window, &now) || (now.left == x && now.top == y) || !util_is_new_shell()) return;
    }
}

void wnd_resize(HWND window, int width, int height) {
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
