// The player's windows: the list of registered windows with their kinds and data, the
// window holding the mouse capture, the active-window switch and small geometry steps.
#include "present/wnd.h"

#include "base/app.h"
#include "base/wbs.h"
#include "platform/platform.h"
#include "present/woid.h"

#include <algorithm>

using namespace win;

namespace {

// One registered window; the list is kept sorted by handle.
struct WindowListEntry {
    int32_t data;
    uint16_t kind;
    HWND window;
    int32_t reserved;
};

// Holds WindowListEntry records, ordered by by_handle. The functions that search or change it
// check list_made first, so before wnd_init and after wnd_term lookups find nothing and
// registering answers 0.
RecordArray window_list{};
bool list_made = false;
HWND capture_window = nullptr;
HWND active_window = nullptr;

namespace {
void reset_process_state() {
    wbs_free(&window_list);
    list_made = false;
    capture_window = nullptr;
    active_window = nullptr;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace
// Only the pointer is kept, so the table must outlive its use here. Either function in it may be
// null; each is checked before it is called.
const WndOleHooks* ole_hooks = nullptr;

// Compares handles alone, so a search key needs just its window set. std::less gives a total order
// even for unrelated pointers, which the built-in < does not promise.
int by_handle(const void* a, const void* b, uint32_t) {
    const HWND x = static_cast<const WindowListEntry*>(a)->window;
    const HWND y = static_cast<const WindowListEntry*>(b)->window;
    return std::less<HWND>{}(x, y) ? -1 : std::less<HWND>{}(y, x) ? 1 : 0;
}

bool announced(int kind) {
    return kind == WND_KIND_OLE_FRAME || kind == WND_KIND_OLE_DOCUMENT || kind == WND_KIND_OLE_OBJECT;
}

bool find(HWND window, WindowListEntry* out) {
    if (!list_made || !window) return false;
    WindowListEntry key{};
    key.window = window;
    return wbs_bsearch(&window_list, &key, out, 0) != 0;
}

} // namespace

void wnd_set_ole_hooks(const WndOleHooks* hooks) { ole_hooks = hooks; }

int wnd_init() {
    // A repeated call keeps the list and its entries and only refreshes the caption height.
    if (!list_made) {
        if (!wbs_init(&window_list, sizeof(WindowListEntry), by_handle)) return 0;
        list_made = true;
    }
    woid_update_caption_height();
    return 1;
}

void wnd_term() {
    if (list_made) wbs_free(&window_list);
    list_made = false;
    capture_window = nullptr;
    active_window = nullptr;
}

int wnd_register(HWND window, int kind, int32_t data) {
    if (!list_made || !window) return 0;
    // The kind is stored in 16 bits, so it must lie in 0 to 65535 to be found again by
    // wnd_find_by_kind.
    WindowListEntry entry{data, static_cast<uint16_t>(kind), window, 0};
    if (!wbs_insert_sorted(&window_list, &entry, nullptr, 0)) return 0;
    if (announced(kind) && ole_hooks && ole_hooks->register_window) ole_hooks->register_window(window, kind);
    return 1;
}

void wnd_unregister(HWND window) {
    if (!list_made || !window) return;
    WindowListEntry key{};
    key.window = window;
    // Receives the removed entry, whose kind still decides whether the withdrawal is announced.
    WindowListEntry gone{};
    if (!wbs_bsearch_remove(&window_list, &key, &gone, 0)) return;
    if (announced(gone.kind) && ole_hooks && ole_hooks->unregister_window) ole_hooks->unregister_window(window);
}

int32_t wnd_get_data(HWND window) {
    WindowListEntry e{};
    // A stored 0 looks the same as an unregistered window.
    return find(window, &e) ? e.data : 0;
}

int wnd_get_kind(HWND window) {
    WindowListEntry e{};
    return find(window, &e) ? e.kind : 0;
}

HWND wnd_find_by_kind(int kind) {
    if (!list_made) return nullptr;
    HWND found = nullptr;
    // Items are numbered from 1, and their pointers are used only while the list is locked; the
    // handle is copied out before unlocking. The handle order makes the first match the lowest.
    const uint32_t count = wbs_lock(&window_list);
    for (uint32_t n = 1; n <= count && !found; ++n) {
        const auto* e = static_cast<const WindowListEntry*>(wbs_item_ptr(&window_list, n));
        if (e->kind == kind) found = e->window;
    }
    wbs_unlock(&window_list);
    return found;
}

void wnd_set_capture(HWND window) {
    SetCapture(window);
    capture_window = window;
}

void wnd_release_capture() {
    ReleaseCapture();
    capture_window = nullptr;
}

HWND wnd_get_parent(HWND window) {
    // GetParent would give the owner of an owned top-level window, so the style is tested first.
    if (!(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_CHILD)) return nullptr;
    return GetParent(window);
}

RECT wnd_get_rect(HWND window) {
    RECT r{0, 0, 0, 0};
    if (!GetWindowRect(window, &r)) return r;
    if (HWND parent = wnd_get_parent(window)) {
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ScreenToClient(parent, &a);
        ScreenToClient(parent, &b);
        r = RECT{a.x, a.y, b.x, b.y};
    }
    return r;
}

POINT wnd_get_position(HWND window) {
    const RECT r = wnd_get_rect(window);
    return POINT{r.left, r.top};
}

RECT wnd_get_client_rect(HWND window) {
    RECT r{0, 0, 0, 0};
    GetClientRect(window, &r);
    return r;
}

SIZE wnd_get_client_size(HWND window) {
    const RECT r = wnd_get_client_rect(window);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void wnd_keep_reachable(RECT* rect, int flag) {
    HWND main = app_main_window();
    if (!rect || !main) return;
    RECT m = wnd_get_client_rect(main);
    POINT origin{0, 0};
    ClientToScreen(main, &origin);
    OffsetRect(&m, origin.x, origin.y);
    RECT common;
    if (flag && !IntersectRect(&common, rect, &m)) wnd_keep_on_screen(rect);
    const int margin = WND_REACHABLE_MARGIN;
    // With M from 100 to 580 vertically, a top of 600 moves up to 574. The check against M.top
    // comes second, so it wins when M is less than 6 high and the top edge never ends above the
    // client area.
    if (rect->top > m.bottom - margin) OffsetRect(rect, 0, m.bottom - margin - rect->top);
    if (rect->top < m.top) OffsetRect(rect, 0, m.top - rect->top);
    if (rect->left > m.right - margin) OffsetRect(rect, m.right - margin - rect->left, 0);
    // With M.left at 100, a right edge at 50 moves by 56 to 106. Each step shifts the whole rect,
    // so its size is kept.
    if (rect->right < m.left + margin) OffsetRect(rect, m.left + margin - rect->right, 0);
}

void wnd_bring_to_top(HWND window) {
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EnableWindow(window, TRUE);
}

void wnd_place_behind(HWND window, HWND other) {
    SetWindowPos(window, other ? other : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void wnd_enable_following(HWND window, HWND except, bool enable) {
    // Goes down the Z order from the window; the window itself and the siblings above it are
    // untouched.
    for (HWND w = GetWindow(window, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
        if (w != except) EnableWindow(w, enable ? TRUE : FALSE);
}

void wnd_activate(HWND window, bool on) {
    if (!window) return;
    if (on) {
        CreateCaret(window, nullptr, 1, 1);
        // Sent before active_window changes, so a handler asking wnd_active_window still sees the
        // previous one. The former active window is not deactivated here; that is up to the
        // caller.
        const LRESULT keep_focus = SendMessageA(window, WND_MSG_ACTIVATE, 1, 0);
        SendMessageA(window, WM_NCACTIVATE, 1, 0);
        active_window = window;
        if (!keep_focus) SetFocus(window);
    } else {
        SendMessageA(window, WND_MSG_ACTIVATE, 0, 0);
        SendMessageA(window, WM_NCACTIVATE, 0, 0);
        if (active_window == window) active_window = nullptr;
    }
}

HWND wnd_active_window() { return active_window; }

void wnd_destroy(HWND window) {
    if (!window) return;
    // Taken first, because deactivating clears active_window. The deactivation messages and the
    // withdrawal then go out while the handle is still valid.
    const bool was_active = window == active_window;
    if (was_active) wnd_activate(window, false);
    wnd_unregister(window);
    DestroyWindow(window);
    if (!was_active) return;
    // Looked up after DestroyWindow, so the destroyed window cannot be chosen. With no child left,
    // no window is active.
    if (HWND main = app_main_window())
        if (HWND top = GetWindow(main, GW_CHILD)) wnd_activate(top, true);
}
