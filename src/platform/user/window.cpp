// Window classes, windows and the default window procedure.
#include "platform/bytes.h"
#include "platform/platform.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/user_support.h"
#include "platform/handles.h"
#include "platform/kernel/file.h"
#include "platform/kernel/kernel.h"
#include "platform/screen.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"
#include "platform/user/wm.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace win {

// DestroyWindow calls the focus hook before WM_DESTROY goes out, and the caret, timer and queue
// hooks after a window's WM_NCDESTROY but before remove_window takes its handle out of the table.
void focus_window_destroyed(HWND hwnd);  // focus.cpp
void timers_window_destroyed(HWND hwnd);  // message.cpp
void queue_window_destroyed(HWND hwnd);   // message.cpp
void caret_window_destroyed(HWND hwnd);   // caret.cpp

namespace wm {

namespace {

// Owns the classes. Windows point at them through a raw `cls`, so a class must outlive its
// windows: unregister_class refuses while one uses it, and reset_all removes the windows first.
std::map<std::string, std::unique_ptr<WindowClass>> classes;  // key: upper-case name
// Owns the windows. A Window* is good only until its window is removed, and SendMessageA can run a
// window procedure that destroys it, so code here keeps the HWND and looks it up again after
// sending.
HandleTable<Window> windows(HandleKind::window);
// Front is topmost, and the `children` lists use the same order. Painting walks such a list from
// the back, hit testing and covering from the front.
std::vector<HWND> z_order;       // top-level windows, topmost first
// raise and place_behind leave this list alone, so main_window can find the oldest window whatever
// lies on top.
std::vector<HWND> creation;      // top-level windows in order of creation
bool dirty = false;
bool painted_once = false;
// One bounding rectangle, meaningful only while `dirty` is set. Marking {0,0,10,10} and then
// {90,90,100,100} leaves {0,0,100,100}, so everything between is repainted too.
RECT dirty_rect{};

// Upper-casing makes "Edit" and "EDIT" the same class; a null name gives the empty key.
std::string class_key(LPCSTR name) {
    std::string key = name ? name : "";
    // toupper is undefined for negative values, so a char above 127 must go through unsigned char
    // first.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

} // namespace

// Null means there is no such window; callers use this as their test of whether a handle is still
// alive.
Window* get(HWND hwnd) { return windows.get(hwnd); }
const std::vector<HWND>& top_levels() { return z_order; }

WindowClass* find_class(LPCSTR name) {
    auto it = classes.find(class_key(name));
    return it == classes.end() ? nullptr : it->second.get();
}

// Fills a throwaway Window with just the two styles, so that default_insets can answer for a
// window that does not exist yet or has not had its frame calculated.
RECT client_insets(DWORD style, DWORD ex_style) {
    Window probe;
    probe.style = style;
    probe.ex_style = ex_style;
    return default_insets(probe);
}

} // namespace wm

// Works from a wanted client rectangle out to the window rectangle. With insets of left 4, top 23,
// right 4 and bottom 4 and no menu, {0,0,100,50} becomes {-4,-23,104,54}.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style) {
    if (!rect) return FALSE;
    // The scroll bar styles are masked out, so the result has no room for scroll bars; a caller
    // that wants them must add it.
    RECT in = wm::client_insets(style & ~(WS_VSCROLL | WS_HSCROLL), ex_style);
    // The styles cannot tell whether there is a menu, so the caller says so and one menu row is
    // added on top.
    if (menu) in.top += GetSystemMetrics(SM_CYMENU);
    *rect = RECT{rect->left - in.left, rect->top - in.top, rect->right + in.right, rect->bottom + in.bottom};
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

namespace wm {

// Gives the client area in screen coordinates. Until recalc_frame has stored the window's own
// insets, those implied by its styles stand in.
RECT client_screen_rect(const Window& w) {
    RECT in = w.nc_valid ? w.nc : client_insets(w.style, w.ex_style);
    RECT r{w.rect.left + in.left, w.rect.top + in.top, w.rect.right - in.right, w.rect.bottom - in.bottom};
    // Insets can be larger than the window: 10 pixels wide with 8 on each side would put right 6
    // before left. The area then becomes empty instead of inverted.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

namespace {

// Replaces each rectangle by what is left of it around `cut`: full-width strips above and below,
// then the pieces left and right between them. {0,0,100,100} minus {20,30,60,70} gives
// {0,0,100,30}, {0,70,100,100}, {0,30,20,70} and {60,30,100,70}. The pieces do not overlap.
void subtract(std::vector<RECT>& rects, const RECT& cut) {
    std::vector<RECT> out;
    for (const RECT& r : rects) {
        RECT i;
        if (!IntersectRect(&i, &r, &cut)) {
            out.push_back(r);
            continue;
        }
        if (r.top < i.top) out.push_back({r.left, r.top, r.right, i.top});
        if (i.bottom < r.bottom) out.push_back({r.left, i.bottom, r.right, r.bottom});
        if (r.left < i.left) out.push_back({r.left, i.top, i.left, i.bottom});
        if (i.right < r.right) out.push_back({i.right, i.top, r.right, i.bottom});
    }
    rects.swap(out);
}

// Looks at this window alone, not at its ancestors. A window being destroyed counts as hidden, so
// it neither paints nor covers others.
bool shown(const Window* w) { return w && (w->style & WS_VISIBLE) && !w->destroying; }

} // namespace

// Returns the parts of a window that can be seen, as separate rectangles in screen coordinates.
// First one rectangle is clipped by the screen and the ancestors, then the covering windows are
// cut out of it. The list is empty when the window is gone, hidden, off the screen or fully
// covered.
std::vector<RECT> visible_rects(HWND hwnd, bool client_only) {
    Window* w = get(hwnd);
    std::vector<RECT> rects;
    if (!w) return rects;
    RECT area = client_only ? client_screen_rect(*w) : w->rect;
    RECT screen_rect{0, 0, screen().width, screen().height};
    if (!IntersectRect(&area, &area, &screen_rect)) return rects;
    // Every ancestor must be shown; the area is clipped to each parent's client area and
    // loses what siblings above each level cover.
    for (Window* cur = w; cur; cur = get(cur->parent)) {
        // One hidden ancestor hides everything inside it.
        if (!shown(cur)) return {};
        if (cur->parent) {
            Window* p = get(cur->parent);
            RECT pc = client_screen_rect(*p);
            if (!IntersectRect(&area, &area, &pc)) return {};
        }
        if (!cur->parent) break;
    }
    rects.push_back(area);
    // The second walk starts once the area has its final clipping, and climbs again because a
    // sibling of any ancestor can cover this window as well.
    for (Window* cur = w; cur; cur = get(cur->parent)) {
        const std::vector<HWND>& siblings = cur->parent ? get(cur->parent)->children : z_order;
        for (HWND s : siblings) {
            // Siblings further down the list lie beneath and cannot cover it.
            if (s == cur->self) break;
            Window* sw = get(s);
            if (shown(sw)) subtract(rects, sw->rect);
        }
        if (!cur->parent) break;
    }
    // Children are cut out only under WS_CLIPCHILDREN; without it a window draws across them.
    // Direct children are enough, as deeper ones are clipped to their parents.
    if (client_only)
        for (HWND c : w->children) {
            Window* cw = get(c);
            if (shown(cw) && (w->style & WS_CLIPCHILDREN)) subtract(rects, cw->rect);
        }
    return rects;
}

// Asks the window procedure where the client area lies: WM_NCCALCSIZE receives the window
// rectangle in screen coordinates and changes it into the client rectangle.
void recalc_frame(HWND hwnd) {
    Window* w = get(hwnd);
    if (!w) return;
    RECT r = w->rect;
    SendMessageA(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
    // The handler may have destroyed the window, so the old pointer cannot be used.
    w = get(hwnd);
    if (!w) return;
    // The answer is kept as offsets, clamped inside the window rectangle.
    RECT c{std::clamp(r.left, w->rect.left, w->rect.right), std::clamp(r.top, w->rect.top, w->rect.bottom),
           std::clamp(r.right, w->rect.left, w->rect.right), std::clamp(r.bottom, w->rect.top, w->rect.bottom)};
    // Clamping the edges one by one can still leave them crossed, for example when the handler
    // swaps left and right.
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    // A window at {100,100,300,200} whose answer is {104,123,296,196} stores {4,23,4,4}. Being
    // offsets, these stay right when the window moves.
    w->nc = {c.left - w->rect.left, c.top - w->rect.top, w->rect.right - c.right, w->rect.bottom - c.bottom};
    w->nc_valid = true;
}

// Only records the area in screen coordinates; compose does the painting later. Empty rectangles
// are dropped, so `dirty` comes with a real area.
void mark_dirty(const RECT& r) {
    if (r.left >= r.right || r.top >= r.bottom) return;
    // dirty_rect still holds the area of the last composition here, so it is overwritten and not
    // joined.
    if (!dirty) dirty_rect = r;
    else UnionRect(&dirty_rect, &dirty_rect, &r);
    dirty = true;
}

namespace {

// Paints from the bottom window up, and a window before its children, so that what lies higher is
// drawn last. Frames are painted at once through WM_NCPAINT; client areas are merely invalidated
// and drawn when WM_PAINT comes.
void compose_level(const std::vector<HWND>& list, const RECT& area) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        Window* w = get(*it);
        if (!shown(w)) continue;
        RECT hit;
        // Children are confined to their parent, so skipping a window outside the area skips its
        // whole subtree.
        if (!IntersectRect(&hit, &w->rect, &area)) continue;
        HRGN rgn = CreateRectRgnIndirect(&area);
        SendMessageA(w->self, WM_NCPAINT, reinterpret_cast<WPARAM>(rgn), 0);
        // The region belongs to this function and lives just as long as the message.
        DeleteObject(rgn);
        // Painting the frame runs the window's code, which may have destroyed it.
        if (!get(*it)) continue;
        RECT client = client_screen_rect(*w);
        RECT touched;
        if (IntersectRect(&touched, &client, &area)) {
            // InvalidateRect expects client coordinates.
            OffsetRect(&touched, -client.left, -client.top);
            InvalidateRect(w->self, &touched, TRUE);
        }
        compose_level(w->children, area);
    }
}

} // namespace

void compose() {
    // The first composition paints the whole desktop.
    if (!painted_once) mark_dirty({0, 0, screen().width, screen().height});
    painted_once = true;
    // Runs before the test of `dirty`, so an area it marks is still painted in this pass.
    keep_inside_main();
    if (!dirty) return;
    // The flag is cleared and the area copied before any window procedure runs. Areas marked
    // during painting then start a new rectangle for the next composition and are not lost.
    dirty = false;
    RECT area = dirty_rect;
    screen_fill(area, GetSysColor(COLOR_BACKGROUND));
    compose_level(z_order, area);
}

namespace {

// Hidden windows are passed over with their children: their updates cannot be painted, and
// counting them would keep drawing_pending true.
bool update_pending(const std::vector<HWND>& list) {
    for (HWND h : list) {
        const Window* w = get(h);
        if (!shown(w)) continue;
        if (w->has_update || update_pending(w->children)) return true;
    }
    return false;
}

} // namespace

// True while compose still has an area to paint or a shown window waits for WM_PAINT.
bool drawing_pending() { return !painted_once || dirty || update_pending(z_order); }

// Finds the deepest shown window at a screen point: the topmost top-level window there, then the
// topmost child at each level. Windows in `skip` are ignored together with what they contain. Null
// means the bare desktop.
HWND window_at(POINT pt, const std::vector<HWND>& skip) {
    auto skipped = [&skip](HWND h) { return std::find(skip.begin(), skip.end(), h) != skip.end(); };
    for (HWND top : z_order) {
        Window* w = get(top);
        if (!shown(w) || !PtInRect(&w->rect, pt) || skipped(top)) continue;
        HWND found = top;
        for (;;) {
            Window* cur = get(found);
            RECT client = client_screen_rect(*cur);
            // On the frame the search stops, because children exist only inside the client area.
            if (!PtInRect(&client, pt)) break;
            HWND deeper = nullptr;
            for (HWND c : cur->children) {
                Window* cw = get(c);
                if (shown(cw) && PtInRect(&cw->rect, pt) && !skipped(c)) {
                    deeper = c;
                    break;
                }
            }
            if (!deeper) break;
            found = deeper;
        }
        return found;
    }
    return nullptr;
}

// The main window is the oldest top-level window not being destroyed, hidden or not. When it goes,
// the next oldest takes its place.
HWND main_window() {
    for (HWND h : creation)
        if (get(h) && !get(h)->destroying) return h;
    return nullptr;
}

namespace {

// What the drawing layer asks about the windows it draws on.
POINT drawing_origin(HWND hwnd, bool client_only) {
    // The handle is used without a test, so the caller must make sure first that the window
    // exists.
    const Window& w = *get(hwnd);
    if (!client_only) return POINT{w.rect.left, w.rect.top};
    RECT c = client_screen_rect(w);
    return POINT{c.left, c.top};
}

void palette_changed(HWND from) {
    // Works on a copy, since handlers may create, destroy or reorder top-level windows while the
    // message goes round.
    std::vector<HWND> tops = top_levels();
    for (HWND h : tops)
        if (get(h)) SendMessageA(h, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(from), 0);
}

const gdi::WindowHooks drawing_hooks = {
    [](HWND hwnd) { return get(hwnd) != nullptr; },
    drawing_origin,
    visible_rects,
    palette_changed,
};

} // namespace

// Takes ownership and puts the window on top of its siblings. A parent, if set, must be alive. No
// message is sent here; CreateWindowExA does that afterwards.
HWND add_window(std::unique_ptr<Window> w) {
    // Installed before the window enters the table, so the drawing layer can ask about it as soon
    // as it has a handle.
    gdi::set_window_hooks(drawing_hooks);
    HWND h = static_cast<HWND>(windows.add(std::move(w)));
    Window* win = get(h);
    // The handle is known only once the table has given it out.
    win->self = h;
    if (win->parent) get(win->parent)->children.insert(get(win->parent)->children.begin(), h);
    else {
        z_order.insert(z_order.begin(), h);
        creation.push_back(h);
    }
    return h;
}

// Takes the window out of its lists and then frees it. It sends nothing and does not touch
// children, so DestroyWindow must have dealt with both before.
void remove_window(HWND h) {
    Window* w = get(h);
    if (!w) return;
    if (w->parent && get(w->parent)) {
        auto& c = get(w->parent)->children;
        c.erase(std::remove(c.begin(), c.end(), h), c.end());
    }
    z_order.erase(std::remove(z_order.begin(), z_order.end(), h), z_order.end());
    creation.erase(std::remove(creation.begin(), creation.end(), h), creation.end());
    windows.remove(h);
}

// Moves a window to the front of its own siblings. One that is already there causes no repaint.
void raise(HWND h) {
    Window* w = get(h);
    if (!w) return;
    std::vector<HWND>& list = w->parent ? get(w->parent)->children : z_order;
    auto it = std::find(list.begin(), list.end(), h);
    if (it == list.end() || it == list.begin()) return;
    list.erase(it);
    list.insert(list.begin(), h);
    mark_dirty(w->rect);
}

// Puts the window just behind a sibling (at the bottom when `after` is none or not a
// sibling of it).
void place_behind(HWND h, HWND after) {
    Window* w = get(h);
    // With h == after, the search below would run after h was taken out, miss it and send the
    // window to the bottom; leaving early keeps it in place.
    if (!w || h == after) return;
    std::vector<HWND>& list = w->parent ? get(w->parent)->children : z_order;
    auto it = std::find(list.begin(), list.end(), h);
    if (it == list.end()) return;
    // The window is taken out before `after` is looked up, since erasing would invalidate that
    // position. With A, B, C, placing A behind B goes through B, C to B, A, C.
    list.erase(it);
    auto at = std::find(list.begin(), list.end(), after);
    list.insert(at == list.end() ? list.end() : at + 1, h);
    mark_dirty(w->rect);
}

// On a duplicate name the existing class stays and the new one is freed with its pointer.
bool register_class(std::unique_ptr<WindowClass> c) {
    std::string key = class_key(c->name.c_str());
    if (classes.count(key)) return false;
    classes[key] = std::move(c);
    return true;
}

bool unregister_class(LPCSTR name) {
    auto it = classes.find(class_key(name));
    if (it == classes.end()) return false;
    bool used = false;
    // Compares class pointers over all windows, children included; one user is enough to refuse.
    windows.for_each([&](void*, Window* w) { used |= w->cls == it->second.get(); });
    if (used) return false;
    classes.erase(it);
    return true;
}

void reset_focus();  // focus.cpp
void reset_caret();  // caret.cpp

// Puts the window state back to its starting point. Windows are removed without WM_DESTROY or
// WM_NCDESTROY, so no window procedure runs, and classes go after the windows that point at them.
void reset_all() {
    reset_focus();
    reset_caret();
    // Handles are collected first, so the table is not changed while it is being walked.
    std::vector<HWND> all;
    windows.for_each([&](void* h, Window*) { all.push_back(static_cast<HWND>(h)); });
    for (HWND h : all) windows.remove(h);
    z_order.clear();
    creation.clear();
    classes.clear();
    dirty = false;
    // Makes the next compose paint the whole desktop again.
    painted_once = false;
    reset_cursors();
    reset_metrics();
}
const ResetAtStart reset_at_start(reset_all);

// Makes windows recalculate their frames after system metrics change. The flags leave place, size
// and order alone; SWP_FRAMECHANGED asks for WM_NCCALCSIZE again, and WM_SIZE follows where the
// client area changed.
void metrics_changed() {
    std::vector<HWND> all;
    windows.for_each([&](void* h, Window*) { all.push_back(static_cast<HWND>(h)); });
    for (HWND h : all)
        if (get(h) && !get(h)->destroying)
            SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    mark_dirty({0, 0, screen().width, screen().height});
}

} // namespace wm

using wm::Window;


namespace wm {
WindowClass* find_class(LPCSTR name);
bool register_class(std::unique_ptr<WindowClass> c);
bool unregister_class(LPCSTR name);
HWND add_window(std::unique_ptr<Window> w);
void remove_window(HWND h);
void raise(HWND h);
void place_behind(HWND h, HWND after);
} // namespace wm

void activate_window(HWND hwnd, WPARAM how);  // focus.cpp
void activate_next(HWND hwnd);                 // focus.cpp

namespace {

// Lookup for the public calls, which must report a bad handle through the last error. wm::get
// leaves the last error alone.
Window* checked(HWND hwnd) {
    Window* w = wm::get(hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// For a top-level window the origin is 0,0, which makes its coordinates screen coordinates; the
// empty size has no meaning.
RECT parent_client(const Window& w) {
    if (w.parent) return wm::client_screen_rect(*wm::get(w.parent));
    return RECT{0, 0, 0, 0};
}

void invalidate_whole(Window* w) {
    RECT c = wm::client_screen_rect(*w);
    RECT all{0, 0, c.right - c.left, c.bottom - c.top};
    InvalidateRect(w->self, &all, TRUE);
}

// Gives a window a new screen rectangle, moves its descendants along and marks both places for
// repainting. It sends neither WM_SIZE nor WM_MOVE; that is left to the caller.
void set_rect(Window* w, RECT r, bool repaint) {
    RECT old = w->rect;
    int dx = r.left - old.left, dy = r.top - old.top;
    w->rect = r;
    // The frame is stored as offsets, so a plain move needs no new calculation and just a change
    // of size asks the window again.
    if (w->nc_valid && (r.right - r.left != old.right - old.left || r.bottom - r.top != old.bottom - old.top)) {
        HWND self = w->self;
        wm::recalc_frame(self);
        // recalc_frame ran the window procedure, so the window may be gone.
        w = wm::get(self);
        if (!w) return;
    }
    // Children keep their place in the parent's client area.
    std::vector<HWND> stack(w->children.begin(), w->children.end());
    // Rectangles are kept in screen coordinates at every level, so all descendants shift, not just
    // the children. Moving a window from 10,10 to 30,15 adds 20 and 5 to each.
    while (!stack.empty()) {
        Window* c = wm::get(stack.back());
        stack.pop_back();
        if (!c) continue;
        OffsetRect(&c->rect, dx, dy);
        stack.insert(stack.end(), c->children.begin(), c->children.end());
    }
    if (w->style & WS_VISIBLE) {
        // The old place shows what was beneath the window; the new one needs its frame painted.
        wm::mark_dirty(old);
        wm::mark_dirty(r);
        if (repaint) invalidate_whole(w);
    }
}

} // namespace

ATOM RegisterClassA(const WNDCLASSA* wc) {
    // Negative extra sizes must be refused here, because they would turn into huge values when
    // cast to size_t for the byte vectors.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbClsExtra < 0 || wc->cbWndExtra < 0 ||
        wc->cbClsExtra > 4096 || wc->cbWndExtra > 4096) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto c = std::make_unique<wm::WindowClass>();
    c->name = wc->lpszClassName;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->cls_extra = wc->cbClsExtra;
    c->wnd_extra = wc->cbWndExtra;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    // A menu given by number is not a string and must not be copied as one.
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c->menu_name = wc->lpszMenuName;
    c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
    // Kept apart because `c` is moved away before the atom is made.
    std::string name = c->name;
    if (!wm::register_class(std::move(c))) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    return GlobalAddAtomA(name.c_str());
}

BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE) {
    if (!wm::unregister_class(class_name)) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    return TRUE;
}

// A null `wc` just asks whether the class exists. The name pointers handed out lead into the class
// itself and are good until it is unregistered.
BOOL GetClassInfoA(HINSTANCE, LPCSTR class_name, WNDCLASSA* wc) {
    wm::WindowClass* c = wm::find_class(class_name);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (wc) {
        wc->style = c->style;
        wc->lpfnWndProc = c->proc;
        wc->cbClsExtra = c->cls_extra;
        wc->cbWndExtra = c->wnd_extra;
        wc->hInstance = c->instance;
        wc->hIcon = c->icon;
        wc->hCursor = c->cursor;
        wc->hbrBackground = c->background;
        wc->lpszMenuName = c->menu_name.empty() ? nullptr : c->menu_name.c_str();
        wc->lpszClassName = c->name.c_str();
    }
    return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    Window* w = checked(hwnd);
    if (!w || !buffer || size <= 0) return 0;
    // Leaves room for the terminator: with size 5, "Button" gives "Butt" and a return value of 4.
    size_t len = std::min<size_t>(w->cls->name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, w->cls->name.data(), len);
    buffer[len] = 0;
    return static_cast<int>(len);
}

// --- windows ---------------------------------------------------------------------------

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    wm::WindowClass* cls = wm::find_class(class_name);
    if (!cls) {
        // The system classes are registered when a name is first missed, then the search is
        // repeated.
        ctl::register_system_classes();
        cls = wm::find_class(class_name);
    }
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    // A child's parent is looked up without a test further down, so it must exist.
    if ((style & WS_CHILD) && !wm::get(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto w = std::make_unique<Window>();
    w->cls = cls;
    // The window gets its own copy of the procedure, so SetWindowLongPtrA can replace it without
    // touching other windows of the class.
    w->proc = cls->proc;
    // WS_VISIBLE is held back until the creation messages are done; ShowWindow sets it at the end.
    // The CREATESTRUCTA still carries the style as asked for.
    w->style = style & ~WS_VISIBLE;
    w->ex_style = ex_style;
    w->text = window_name ? window_name : "";
    w->instance = instance;
    w->extra.assign(static_cast<size_t>(cls->wnd_extra), 0);
    if (style & WS_CHILD) {
        w->parent = parent;
        // For a child the menu argument carries its identifier.
        w->id = static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menu));
    } else {
        // A top-level window's parent is its owner (the top-level window that holds it).
        HWND owner = parent;
        while (owner && wm::get(owner) && wm::get(owner)->parent) owner = wm::get(owner)->parent;
        w->owner = owner;
        w->menu = menu;
    }
    // The default in x settles both coordinates; y is then ignored.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        // Three quarters of the screen: 600 by 450 on one of 800 by 600.
        width = screen().width * 3 / 4;
        height = screen().height * 3 / 4;
    }
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    POINT origin{x, y};
    if (style & WS_CHILD) {
        // A child is placed relative to its parent's client area but stored in screen coordinates.
        // With that area at 104,123, a child at 10,20 is stored at 114,143.
        RECT pc = wm::client_screen_rect(*wm::get(parent));
        origin.x += pc.left;
        origin.y += pc.top;
    }
    w->rect = {origin.x, origin.y, origin.x + width, origin.y + height};
    w->normal_rect = w->rect;
    // `w` is empty from here on, and messages can reach the window, so the rest works through the
    // handle.
    HWND hwnd = wm::add_window(std::move(w));

    CREATESTRUCTA cs{param,  instance, menu, parent, height, width, y,
                     x,      static_cast<LONG>(style), window_name, class_name, ex_style};
    // An answer of 0 stops the creation; DestroyWindow then still sends WM_DESTROY and
    // WM_NCDESTROY.
    if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // Done between the two messages, so a WM_CREATE handler already sees the window's real client
    // area.
    wm::recalc_frame(hwnd);
    if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // A WM_CREATE handler may destroy its own window and still not answer -1.
    if (!wm::get(hwnd)) return nullptr;
    RECT client;
    GetClientRect(hwnd, &client);
    SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    POINT at{0, 0};
    ClientToScreen(hwnd, &at);
    // WM_MOVE carries the client area's corner relative to the parent's client area, or on the
    // screen for a top-level window.
    if (Window* cw = wm::get(hwnd); cw && cw->parent) {
        RECT pc = wm::client_screen_rect(*wm::get(cw->parent));
        at.x -= pc.left;
        at.y -= pc.top;
    }
    SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(at.x, at.y));
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    // The messages above may have destroyed the window, and a dead handle must not be returned.
    return wm::get(hwnd) ? hwnd : nullptr;
}

// Tears down a window in a fixed order: owned windows, hiding, the focus, WM_DESTROY from the top
// down, then from the bottom up WM_NCDESTROY, the other hooks and removal.
BOOL DestroyWindow(HWND hwnd) {
    Window* w = checked(hwnd);
    if (!w) return FALSE;
    // A handler that calls DestroyWindow again during the teardown gets TRUE and does not start a
    // second one.
    if (w->destroying) return TRUE;
    // Owned top-level windows go first.
    std::vector<HWND> owned;
    // Collected before any is destroyed, because destroying changes the top-level list.
    for (HWND t : wm::top_levels())
        if (wm::get(t) && wm::get(t)->owner == hwnd) owned.push_back(t);
    for (HWND o : owned) DestroyWindow(o);
    // Handlers of the owned windows may have destroyed this one already.
    w = wm::get(hwnd);
    if (!w) return TRUE;
    // Marked while the rectangle is still known, so that what lay beneath gets painted.
    if (w->style & WS_VISIBLE) {
        w->style &= ~WS_VISIBLE;
        wm::mark_dirty(w->rect);
    }
    w->destroying = true;
    focus_window_destroyed(hwnd);
    // WM_DESTROY reaches the window before its children, WM_NCDESTROY after them.
    std::vector<HWND> order{hwnd};
    // The list grows while it is walked, hence the index and not an iterator. A with children B
    // and C, and D inside B, gives A, B, C, D: WM_DESTROY goes in that order, WM_NCDESTROY as D,
    // C, B, A.
    for (size_t i = 0; i < order.size(); ++i)
        if (Window* c = wm::get(order[i]))
            for (HWND child : c->children) {
                // Set on the whole subtree before the first message, so handlers find none of
                // these windows shown, and destroying one of them again does nothing.
                wm::get(child)->destroying = true;
                order.push_back(child);
            }
    for (HWND h : order)
        if (wm::get(h)) SendMessageA(h, WM_DESTROY, 0, 0);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (!wm::get(*it)) continue;
        SendMessageA(*it, WM_NCDESTROY, 0, 0);
        wm::menu_window_destroyed(*it);
        caret_window_destroyed(*it);
        timers_window_destroyed(*it);
        queue_window_destroyed(*it);
        wm::remove_window(*it);
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return wm::get(hwnd) != nullptr; }

// Climbs the parents but not the owners, and does not look at `destroying`. An unknown handle
// skips the loop, so the last line must test it again.
BOOL IsWindowVisible(HWND hwnd) {
    for (Window* w = wm::get(hwnd); w; w = wm::get(w->parent))
        if (!(w->style & WS_VISIBLE)) return FALSE;
    return wm::get(hwnd) != nullptr;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Window* w = wm::get(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// Returns whether the window was disabled before, not whether the call succeeded.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = checked(hwnd);
    if (!w) return FALSE;
    BOOL was_disabled = (w->style & WS_DISABLED) != 0;
    if (enable == !was_disabled) return was_disabled;
    if (enable) w->style &= ~WS_DISABLED;
    else {
        w->style |= WS_DISABLED;
        // A disabled window takes no input, so it gives up the focus and the mouse capture before
        // WM_ENABLE is sent.
        if (GetFocus() == hwnd) SetFocus(nullptr);
        if (GetCapture() == hwnd) ReleaseCapture();
    }
    SendMessageA(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    return was_disabled;
}

BOOL IsIconic(HWND hwnd) {
    Window* w = wm::get(hwnd);
    return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
    Window* w = wm::get(hwnd);
    return w && (w->style & WS_MAXIMIZE);
}

// Applies a command in three steps: size state, visibility, activation. The steps run window
// procedures, so the window is looked up between them. The result is the earlier visibility, not
// success.
BOOL ShowWindow(HWND hwnd, int command) {
    Window* w = checked(hwnd);
    if (!w) return FALSE;
    BOOL was_visible = (w->style & WS_VISIBLE) != 0;
    bool show = command != SW_HIDE;
    bool activate = !w->parent && (command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_SHOWMAXIMIZED ||
                                   command == SW_RESTORE || command == SW_SHOWDEFAULT || command == SW_SHOWMINIMIZED);
    // Size states.
    if (command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE) {
        if (!(w->style & WS_MINIMIZE)) {
            // The rectangle is saved only when leaving the normal state. After normal, maximised,
            // minimised, normal_rect is still the normal place and not the maximised one.
            if (!(w->style & WS_MAXIMIZE)) w->normal_rect = w->rect;
            w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
            int cw = GetSystemMetrics(SM_CXMIN), ch = GetSystemMetrics(SM_CYMIN);
            // A minimised window sits at the bottom left: with a screen height of 600 and a
            // minimum height of 27 it spans 573 to 600.
            set_rect(w, {0, screen().height - ch, cw, screen().height}, true);
            SendMessageA(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        }
        if (command == SW_MINIMIZE) activate = false;
    } else if (command == SW_SHOWMAXIMIZED) {
        if (!(w->style & WS_MAXIMIZE)) {
            if (!(w->style & WS_MINIMIZE)) w->normal_rect = w->rect;
            w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
            MINMAXINFO mmi = wm::min_max_info(hwnd);
            // Looked up again, as the window may be gone after its limits were asked for.
            w = wm::get(hwnd);
            if (!w) return was_visible;
            set_rect(w, {mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                         mmi.ptMaxPosition.y + mmi.ptMaxSize.y}, true);
            RECT c;
            GetClientRect(hwnd, &c);
            SendMessageA(hwnd, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(c.right, c.bottom));
        }
    } else if ((command == SW_RESTORE || command == SW_SHOWNORMAL) && (w->style & (WS_MINIMIZE | WS_MAXIMIZE))) {
        // Both bits go, so restoring a minimised window leads to the normal state even if it was
        // maximised before. SW_SHOW does not come here and keeps the size state.
        w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        set_rect(w, w->normal_rect, true);
        RECT c;
        GetClientRect(hwnd, &c);
        SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
    }
    w = wm::get(hwnd);
    if (!w) return was_visible;
    if (show != static_cast<bool>(was_visible)) {
        // Sent before the style bit changes, so the handler still sees the old visibility, and
        // only on a real change.
        SendMessageA(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
        w = wm::get(hwnd);
        if (!w) return was_visible;
        if (show) w->style |= WS_VISIBLE;
        else w->style &= ~WS_VISIBLE;
        wm::mark_dirty(w->rect);
        if (show) invalidate_whole(w);
        if (!show) {
            if (GetActiveWindow() == hwnd) activate_next(hwnd);
            HWND f = GetFocus();
            // Climbs from the focused window, so the focus is also dropped when a descendant of
            // the hidden window has it.
            for (Window* fw = wm::get(f); fw; fw = wm::get(fw->parent))
                if (fw->self == hwnd) SetFocus(nullptr);
        }
    }
    // Not tied to a change of visibility: SW_SHOW also activates a window that is already visible.
    if (show && activate) activate_window(hwnd, WA_ACTIVE);
    return was_visible;
}

BOOL UpdateWindow(HWND hwnd) {
    Window* w = checked(hwnd);
    if (!w) return FALSE;
    // Composing comes first, because it turns dirty screen areas into updates; WM_PAINT is then
    // sent directly without waiting for the message queue.
    wm::compose();
    if (wm::get(hwnd) && wm::get(hwnd)->has_update) SendMessageA(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Moves, sizes, reorders, shows or hides as the flags allow. Coordinates are relative to the
// parent's client area, or to the screen for a top-level window. Its own WM_SIZE and WM_MOVE come
// after these changes, so handlers see the new state.
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    Window* w = checked(hwnd);
    if (!w) return FALSE;
    RECT old = w->rect;
    // Kept for the comparison at the end, which decides about WM_SIZE.
    RECT old_client = wm::client_screen_rect(*w);
    RECT pc = parent_client(*w);
    RECT r = old;
    if (!(flags & SWP_NOMOVE)) {
        int width = old.right - old.left, height = old.bottom - old.top;
        r = {pc.left + x, pc.top + y, pc.left + x + width, pc.top + y + height};
    }
    if (!(flags & SWP_NOSIZE)) {
        // Measured from the corner just set, so moving and sizing work together or alone. Negative
        // sizes count as 0.
        r.right = r.left + std::max(0, cx);
        r.bottom = r.top + std::max(0, cy);
    }
    bool moved = r.left != old.left || r.top != old.top;
    bool sized = (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
    if (moved || sized) set_rect(w, r, !(flags & SWP_NOREDRAW));
    // Lets a style change take effect although the outer size stays: the frame is asked for again
    // and the whole window repainted.
    if ((flags & SWP_FRAMECHANGED) && wm::get(hwnd)) {
        wm::recalc_frame(hwnd);
        if (wm::get(hwnd) && (wm::get(hwnd)->style & WS_VISIBLE)) {
            wm::mark_dirty(wm::get(hwnd)->rect);
            invalidate_whole(wm::get(hwnd));
        }
        w = wm::get(hwnd);
        if (!w) return TRUE;
    }
    if (!(flags & SWP_NOZORDER)) {
        // HWND_TOP is null, so a null insert_after raises the window unless SWP_NOZORDER is given.
        // HWND_NOTOPMOST clears the style bit and leaves the place in the order.
        if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST) wm::raise(hwnd);
        else if (insert_after == HWND_BOTTOM) wm::place_behind(hwnd, nullptr);
        else if (insert_after != HWND_NOTOPMOST) wm::place_behind(hwnd, insert_after);
        if (insert_after == HWND_TOPMOST) w->ex_style |= WS_EX_TOPMOST;
        if (insert_after == HWND_NOTOPMOST) w->ex_style &= ~WS_EX_TOPMOST;
    }
    // SW_SHOWNA is not among the commands that activate, which keeps the promise of
    // SWP_NOACTIVATE.
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    if (!wm::get(hwnd)) return TRUE;
    RECT new_client = wm::client_screen_rect(*wm::get(hwnd));
    // The client area can change while the window's size does not, for example when the frame gets
    // thicker, and the window must hear of that as well.
    if (sized || new_client.right - new_client.left != old_client.right - old_client.left ||
        new_client.bottom - new_client.top != old_client.bottom - old_client.top) {
        RECT c;
        GetClientRect(hwnd, &c);
        SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
    }
    if (moved && wm::get(hwnd)) {
        RECT c = wm::client_screen_rect(*wm::get(hwnd));
        SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(c.left - pc.left, c.top - pc.top));
    }
    // SWP_NOZORDER alone also prevents activation.
    if (!(flags & SWP_NOACTIVATE) && !(flags & SWP_NOZORDER) && wm::get(hwnd) && !wm::get(hwnd)->parent &&
        (wm::get(hwnd)->style & WS_VISIBLE))
        activate_window(hwnd, WA_ACTIVE);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    Window* w = checked(hwnd);
    if (!w || !rect) return FALSE;
    *rect = w->rect;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    Window* w = checked(hwnd);
    if (!w || !rect) return FALSE;
    RECT c = wm::client_screen_rect(*w);
    *rect = {0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    Window* w = checked(hwnd);
    if (!w || !point) return FALSE;
    RECT c = wm::client_screen_rect(*w);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    Window* w = checked(hwnd);
    if (!w || !point) return FALSE;
    RECT c = wm::client_screen_rect(*w);
    point->x -= c.left;
    point->y -= c.top;
    return TRUE;
}

HWND GetParent(HWND hwnd) {
    Window* w = checked(hwnd);
    if (!w) return nullptr;
    // A child answers with its parent, a top-level window with its owner; both may be null.
    return w->parent ? w->parent : w->owner;
}

HWND GetWindow(HWND hwnd, UINT command) {
    Window* w = checked(hwnd);
    if (!w) return nullptr;
    if (command == GW_OWNER) return w->owner;
    if (command == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    const std::vector<HWND>& list = w->parent ? wm::get(w->parent)->children : wm::top_levels();
    auto it = std::find(list.begin(), list.end(), hwnd);
    switch (command) {
    // A live window is in its own sibling list, so front and back are there to take. "Next" means
    // the one just below, "previous" the one just above.
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    case GW_HWNDNEXT: return (it != list.end() && it + 1 != list.end()) ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return (it != list.end() && it != list.begin()) ? *(it - 1) : nullptr;
    default: return nullptr;
    }
}

// The desktop has no window here. Null fits the other calls: InvalidateRect takes it as the whole
// screen, and GetDC passes it on to the drawing layer.
HWND GetDesktopWindow() { return nullptr; }

HWND GetLastActivePopup(HWND hwnd) {
    Window* w = checked(hwnd);
    if (!w) return nullptr;
    // The remembered popup may have been destroyed since, so it is tested before use.
    if (w->last_active_popup && wm::get(w->last_active_popup)) return w->last_active_popup;
    return hwnd;
}

// A window that answers HTTRANSPARENT is passed over for the one beneath it.
HWND WindowFromPoint(POINT point) {
    std::vector<HWND> transparent;
    for (;;) {
        HWND found = wm::window_at(point, transparent);
        if (!found || SendMessageA(found, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)) != HTTRANSPARENT) return found;
        // Each round adds a window that was not in the list, so the search ends at the latest when
        // nothing is left under the point.
        transparent.push_back(found);
    }
}

HWND FindWindowA(LPCSTR class_name, LPCSTR window_name) {
    for (HWND h : wm::top_levels()) {
        Window* w = wm::get(h);
        if (!w || w->destroying) continue;
        // An unknown class name gives null, which matches no window. Class names ignore case
        // through the lookup, while the title below must match exactly.
        if (class_name && wm::find_class(class_name) != w->cls) continue;
        if (window_name && w->text != window_name) continue;
        return h;
    }
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
    std::vector<HWND> list = wm::top_levels();  // a copy: the callback may create or destroy
    for (HWND h : list)
        if (wm::get(h) && !wm::get(h)->destroying && !proc(h, param)) return FALSE;
    return TRUE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!checked(hwnd) || !buffer || size <= 0) return 0;
    // Goes through a message, so a window class that keeps its own text can answer for itself.
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
    if (!checked(hwnd)) return 0;
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!checked(hwnd)) return FALSE;
    return static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

BOOL SetWindowHostText(HWND hwnd, const std::string& utf8) {
    if (!SetWindowTextA(hwnd, ansi_from_utf8(utf8).c_str())) return FALSE;
    // Must follow SetWindowTextA, because the default WM_SETTEXT clears host_text. The window is
    // looked up again since a handler ran in between.
    if (Window* w = checked(hwnd)) w->host_text = utf8;
    return TRUE;
}

// Negative indexes name fields of the window; others are byte offsets into its extra bytes.
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    Window* w = checked(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWL_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->ex_style);
    case GWL_USERDATA: return w->user_data;
    default: break;
    }
    // At least four bytes must remain: with 8 extra bytes index 4 still works and index 5 fails.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = std::min(sizeof(LONG_PTR), w->extra.size() - static_cast<size_t>(index));
    LONG_PTR v = 0;
    std::memcpy(&v, w->extra.data() + index, n);
    // With just four bytes left, -1 was read as 0xFFFFFFFF into a wider value; the cast restores
    // the sign.
    if (n == sizeof(LONG)) v = static_cast<LONG>(v);
    return v;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    Window* w = checked(hwnd);
    if (!w) return 0;
    LONG_PTR old = GetWindowLongPtrA(hwnd, index);
    switch (index) {
    case GWL_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); return old;
    case GWL_ID: w->id = value; return old;
    case GWL_STYLE:
    case GWL_EXSTYLE:
        (index == GWL_STYLE ? w->style : w->ex_style) = static_cast<DWORD>(value);
        // Other styles can mean another frame, so the insets are refreshed. Nothing is marked for
        // painting; SetWindowPos with SWP_FRAMECHANGED does that.
        wm::recalc_frame(hwnd);
        return old;
    case GWL_USERDATA: w->user_data = value; return old;
    case GWL_HINSTANCE:
    case GWL_HWNDPARENT: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    default: break;
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = std::min(sizeof(LONG_PTR), w->extra.size() - static_cast<size_t>(index));
    std::memcpy(w->extra.data() + index, &value, n);
    return old;
}

LONG GetWindowLongA(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrA(hwnd, index)); }
LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    // The pointer-sized form may write eight bytes: with two LONGs at 0 and 4, setting the first
    // would overwrite the second.
    if (index >= 0) {
        // Exactly four bytes, as the 32-bit form writes.
        Window* w = checked(hwnd);
        if (!w) return 0;
        if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        LONG old;
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

DWORD GetClassLongA(HWND hwnd, int index) {
    Window* w = checked(hwnd);
    if (!w) return 0;
    switch (index) {
    case GCL_STYLE: return w->cls->style;
    case GCL_CBWNDEXTRA: return static_cast<DWORD>(w->cls->wnd_extra);
    case GCL_CBCLSEXTRA: return static_cast<DWORD>(w->cls->cls_extra);
    default: break;
    }
    // These bytes belong to the class, so all its windows share them.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG) > w->cls->extra.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const uint8_t* p = w->cls->extra.data() + index;
    return get_le32(p);
}

DWORD SetClassLongA(HWND hwnd, int index, LONG value) {
    Window* w = checked(hwnd);
    if (!w) return 0;
    DWORD old = GetClassLongA(hwnd, index);
    if (index == GCL_STYLE) {
        // Takes effect for all windows of the class at once, since they read the style through
        // `cls`.
        w->cls->style = static_cast<UINT>(value);
        return old;
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG) > w->cls->extra.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    uint8_t* p = w->cls->extra.data() + index;
    put_le32(p, static_cast<uint32_t>(value));
    return old;
}

namespace {

// Names ignore case. Atom 5 gets the key "#5", which a string name "#5" shares.
std::string prop_key(LPCSTR name) {
    // An atom given as MAKEINTRESOURCEA stands for itself.
    if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

} // namespace

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
    Window* w = checked(hwnd);
    if (!w || !name) return FALSE;
    std::string key = prop_key(name);
    for (auto& [k, v] : w->props)
        if (k == key) {
            // Keeps one entry per name. Only the handle's value is replaced; the old object is not
            // freed.
            v = data;
            return TRUE;
        }
    w->props.emplace_back(key, data);
    return TRUE;
}

HANDLE GetPropA(HWND hwnd, LPCSTR name) {
    Window* w = wm::get(hwnd);
    if (!w || !name) return nullptr;
    std::string key = prop_key(name);
    for (const auto& [k, v] : w->props)
        if (k == key) return v;
    return nullptr;
}

HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
    Window* w = wm::get(hwnd);
    if (!w || !name) return nullptr;
    std::string key = prop_key(name);
    for (auto it = w->props.begin(); it != w->props.end(); ++it)
        if (it->first == key) {
            // The stored handle goes back to the caller, and nothing is freed here.
            HANDLE v = it->second;
            w->props.erase(it);
            return v;
        }
    return nullptr;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// --- painting ----------------------------------------------------------------------------

HDC GetDC(HWND hwnd) {
    // A null handle is let through; only one that names no window is refused.
    if (hwnd && !wm::get(hwnd)) return nullptr;
    return gdi::window_dc(hwnd, true);
}

HDC GetWindowDC(HWND hwnd) {
    if (hwnd && !wm::get(hwnd)) return nullptr;
    return gdi::window_dc(hwnd, false);
}

// Starts a paint: takes over the update area as clip and rcPaint, declares the window valid, then
// has the background erased.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    Window* w = wm::get(hwnd);
    if (!w || !ps) return nullptr;
    HDC hdc = GetDC(hwnd);
    std::memset(ps, 0, sizeof(*ps));
    ps->hdc = hdc;
    ps->rcPaint = w->has_update ? w->update : RECT{0, 0, 0, 0};
    gdi::set_paint_clip(hdc, ps->rcPaint);
    bool erase = w->erase_pending;
    // Validated before the erase message, so an area that its handler invalidates stays for the
    // next paint. The erase flag had to be read first, as this clears it.
    ValidateRect(hwnd, nullptr);
    // fErase is TRUE when the handler answered 0, which leaves the background to the painting
    // code.
    if (erase) ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

// Adds to the update area in client coordinates; painting follows later. A null window stands for
// the whole screen, a null rectangle for the whole client area.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) {
        RECT all{0, 0, screen().width, screen().height};
        wm::mark_dirty(all);
        return TRUE;
    }
    Window* w = checked(hwnd);
    if (!w) return FALSE;
    // After WM_SETREDRAW has switched drawing off, nothing is recorded, for the children neither.
    if (w->no_redraw) return TRUE;
    RECT client;
    GetClientRect(hwnd, &client);
    RECT r = rect ? *rect : client;
    if (!IntersectRect(&r, &r, &client)) return TRUE;
    if (w->has_update) UnionRect(&w->update, &w->update, &r);
    else w->update = r;
    w->has_update = true;
    // The flag stays set until the window is validated or erased; a later call without erase does
    // not take it back.
    if (erase) w->erase_pending = true;
    // A parent that does not clip its children paints over them: the children it covers
    // are invalidated too, and repaint after it.
    if (!(w->style & WS_CLIPCHILDREN)) {
        const RECT origin = wm::client_screen_rect(*w);
        RECT on_screen = r;
        OffsetRect(&on_screen, origin.left, origin.top);
        for (HWND c : std::vector<HWND>(w->children)) {
            Window* cw = wm::get(c);
            RECT part;
            if (!cw || !(cw->style & WS_VISIBLE) || !IntersectRect(&part, &on_screen, &cw->rect)) continue;
            const RECT child_origin = wm::client_screen_rect(*cw);
            // With the parent's client area at 100,100, {10,10,60,60} is {110,110,160,160} on
            // screen. A frameless child at {150,150,250,250} shares {150,150,160,160}, which is
            // {0,0,10,10} in its own coordinates.
            OffsetRect(&part, -child_origin.left, -child_origin.top);
            // Recurses, so deeper windows follow down to one with WS_CLIPCHILDREN.
            InvalidateRect(c, &part, erase);
        }
    }
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Window* w = checked(hwnd);
    if (!w) return FALSE;
    if (!rect) {
        w->has_update = false;
        w->erase_pending = false;
        SetRectEmpty(&w->update);
        return TRUE;
    }
    // The update area is kept as one rectangle: validating a part that covers it whole
    // empties it, otherwise it stays.
    RECT u;
    // With an update of {0,0,50,50}, validating {0,0,60,60} gives a union equal to it and empties
    // the update; {0,0,50,40} gives a larger union and changes nothing.
    UnionRect(&u, &w->update, rect);
    if (EqualRect(&u, rect)) ValidateRect(hwnd, nullptr);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) {
    Window* w = checked(hwnd);
    if (!w) return FALSE;
    if (rect) *rect = w->has_update ? w->update : RECT{0, 0, 0, 0};
    if (erase && w->erase_pending) {
        // Cleared before sending, so a handler that calls back here does not cause a second erase.
        w->erase_pending = false;
        SendMessageA(hwnd, WM_ERASEBKGND, 0, 0);
    }
    return w->has_update;
}

// --- the default window procedure ----------------------------------------------------------

namespace {

} // namespace

namespace {

// One flag for all windows, carried from WM_SYSKEYDOWN to the WM_SYSKEYUP that may open the menu.
bool alt_alone = false;  // Alt is down and no other key was pressed with it

HWND top_level(HWND hwnd) {
    while (wm::get(hwnd) && (wm::get(hwnd)->style & WS_CHILD) && wm::get(hwnd)->parent) hwnd = wm::get(hwnd)->parent;
    return hwnd;
}

} // namespace

// Supplies the behaviour for messages a window leaves alone. Most presses on the frame and the
// menu keys become WM_SYSCOMMAND, sent or posted to a window, so its own procedure can step in
// before the command returns here and is carried out.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = wm::get(hwnd);
    if (!w) return 0;
    switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_SETREDRAW:
        // Switching drawing back on does not invalidate anything; the caller must do that.
        w->no_redraw = wParam == 0;
        return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_GETTEXT: {
        char* out = reinterpret_cast<char*>(lParam);
        if (!out || wParam == 0) return 0;
        // wParam counts the terminator: with 4, "Hello" gives "Hel" and returns 3. Zero was turned
        // away above, so the subtraction cannot wrap.
        size_t len = std::min<size_t>(w->text.size(), wParam - 1);
        std::memcpy(out, w->text.data(), len);
        out[len] = 0;
        return static_cast<LRESULT>(len);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_SETTEXT:
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        // The UTF-8 text belonged to the old title; SetWindowHostText sets it again after this
        // message.
        w->host_text.clear();
        if (w->style & WS_VISIBLE) wm::mark_dirty(w->rect);
        return TRUE;
    case WM_PAINT:
        // Erases if that is pending, then validates. Without this a window that ignores WM_PAINT
        // would stay pending for ever.
        GetUpdateRect(hwnd, nullptr, TRUE);
        if (wm::get(hwnd)) ValidateRect(hwnd, nullptr);
        return 0;
    case WM_ERASEBKGND: {
        // The class background is a brush, or a system colour index + 1; it is painted
        // through the DC given (BeginPaint's, clipped to the update area) or a DC of its own.
        uintptr_t b = reinterpret_cast<uintptr_t>(w->cls->background);
        if (b == 0) return 0;
        // COLOR_WINDOW + 1 is 6 and leads back to index 5. Larger values are real brush handles.
        HBRUSH brush = b <= COLOR_INFOBK + 1 ? GetSysColorBrush(static_cast<int>(b - 1)) : w->cls->background;
        HDC given = reinterpret_cast<HDC>(wParam);
        // wParam may be 0, as when GetUpdateRect sends this; the DC obtained instead is released
        // below.
        HDC hdc = given && GetObjectType(given) ? given : GetDC(hwnd);
        RECT client;
        GetClientRect(hwnd, &client);
        int done = FillRect(hdc, &client, brush);
        if (hdc != given) ReleaseDC(hwnd, hdc);
        return done ? 1 : 0;
    }
    case WM_NCHITTEST: return wm::nc_hit_test(w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_SETCURSOR: {
        // The parent may choose first; then the class cursor of the window under the mouse
        // (wParam) in its client area, the arrow elsewhere.
        if (w->parent && (w->style & WS_CHILD) && SendMessageA(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
        // Hit codes can be negative, so the low word is read as signed.
        LRESULT hit = static_cast<SHORT>(LOWORD(lParam));
        if (hit == HTCLIENT) {
            // A child passes this message up, so the window under the mouse need not be the one
            // handling it.
            Window* under = wm::get(reinterpret_cast<HWND>(wParam));
            if (!under || !under->cls->cursor) return FALSE;
            SetCursor(under->cls->cursor);
            return TRUE;
        }
        // The sizing borders show which way they size.
        int shape = IDC_ARROW;
        switch (hit) {
        case HTLEFT:
        case HTRIGHT: shape = IDC_SIZEWE; break;
        case HTTOP:
        case HTBOTTOM: shape = IDC_SIZENS; break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT: shape = IDC_SIZENWSE; break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT: shape = IDC_SIZENESW; break;
        default: break;
        }
        SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(shape)));
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        RECT* r = reinterpret_cast<RECT*>(lParam);
        if (!r) return 0;
        // Shrinks the window rectangle to the client area; recalc_frame turns the result into
        // offsets. A handler that leaves the rectangle alone gets a window without a frame.
        RECT in = wm::default_insets(*w);
        r->left += in.left;
        r->top += in.top;
        r->right -= in.right;
        r->bottom -= in.bottom;
        if (r->right < r->left) r->right = r->left;
        if (r->bottom < r->top) r->bottom = r->top;
        return 0;
    }
    case WM_NCPAINT: wm::nc_paint(hwnd, reinterpret_cast<HRGN>(wParam)); return 0;
    case WM_MOUSEACTIVATE: {
        HWND parent = w->parent;
        if (parent && (w->style & WS_CHILD)) {
            // The parent is asked first, and its answer counts unless it is 0.
            LRESULT r = SendMessageA(parent, WM_MOUSEACTIVATE, wParam, lParam);
            if (r) return r;
        }
        return MA_ACTIVATE;
    }
    case WM_NCACTIVATE:
        w->frame_active = wParam != 0;
        if (w->style & WS_VISIBLE) wm::mark_dirty(w->rect);
        return TRUE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !(w->style & WS_MINIMIZE)) SetFocus(hwnd);
        return 0;
    case WM_NCLBUTTONDOWN:
        switch (static_cast<LRESULT>(wParam)) {
        case HTMENU: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            wm::track_bar(hwnd, &pt, 0, false);
            break;
        }
        case HTSYSMENU: wm::track_bar(hwnd, nullptr, 0, true); break;
        case HTVSCROLL:
        case HTHSCROLL:
            wm::track_scroll_bar(hwnd, static_cast<LRESULT>(wParam) == HTVSCROLL ? SB_VERT : SB_HORZ,
                                 POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            break;
        case HTCAPTION: SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, lParam); break;
        case HTLEFT:
        case HTRIGHT:
        case HTTOP:
        case HTTOPLEFT:
        case HTTOPRIGHT:
        case HTBOTTOM:
        case HTBOTTOMLEFT:
        case HTBOTTOMRIGHT:
            // The two sets of codes run in the same order, so a shift converts them: HTLEFT 10
            // becomes WMSZ_LEFT 1, HTBOTTOMRIGHT 17 becomes 8.
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_SIZE + static_cast<WPARAM>(wParam - HTLEFT + WMSZ_LEFT), lParam);
            break;
        // Posted, so the window is closed after this message has been dealt with and not in the
        // middle of it.
        case HTCLOSE: PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam); break;
        case HTMINBUTTON: PostMessageA(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam); break;
        case HTMAXBUTTON:
            PostMessageA(hwnd, WM_SYSCOMMAND, (w->style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE, lParam);
            break;
        default: break;
        }
        return 0;
    case WM_NCLBUTTONDBLCLK:
        // A double click on a scroll bar is two presses.
        if (static_cast<LRESULT>(wParam) == HTVSCROLL || static_cast<LRESULT>(wParam) == HTHSCROLL)
            return DefWindowProcA(hwnd, WM_NCLBUTTONDOWN, wParam, lParam);
        if (static_cast<LRESULT>(wParam) == HTSYSMENU) PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        if (static_cast<LRESULT>(wParam) == HTCAPTION && (w->style & WS_MAXIMIZEBOX))
            PostMessageA(hwnd, WM_SYSCOMMAND, (w->style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE, lParam);
        return 0;
    case WM_KEYDOWN: alt_alone = false; return 0;
    case WM_SYSKEYUP:
        // Alt pressed and released alone, or F10, opens the menu bar by keyboard.
        if ((wParam == static_cast<WPARAM>(VK_MENU) && alt_alone) || wParam == static_cast<WPARAM>(VK_F10)) {
            alt_alone = false;
            // A child hands the command to its top-level window, which can have the menu bar. The
            // 0 stands for no letter.
            PostMessageA(top_level(hwnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
        }
        return 0;
    case WM_SYSCHAR:
        alt_alone = false;
        if (wParam != static_cast<WPARAM>(0x0D))
            PostMessageA(top_level(hwnd), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 30 of lParam marks a key that was already down, so the repeats of a held Alt do not
        // set the flag again after another key cleared it.
        if (wParam != static_cast<WPARAM>(VK_MENU)) alt_alone = false;
        else if (!(lParam & (1 << 30))) alt_alone = true;
        // Alt+F4 closes a top-level window.
        if (wParam == static_cast<WPARAM>(0x73) && (lParam & (1 << 29))) {
            // Follows parents but not owners, so from a control in an owned dialog the dialog is
            // closed and not its owner.
            HWND top = hwnd;
            while (wm::get(top) && wm::get(top)->parent) top = wm::get(top)->parent;
            PostMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits can carry a side or hit code: SC_SIZE + WMSZ_LEFT is 0xF001 and is
        // masked to 0xF000.
        switch (wParam & 0xFFF0) {
        // Sent as WM_CLOSE, so a window can refuse; the default handling destroys it.
        case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        case SC_MOVE:
        case SC_SIZE: {
            // The low bits say the mouse started it (the side being sized, or HTCAPTION for a
            // move); without them the keyboard moves or sizes the window.
            int low = static_cast<int>(wParam & 0x000F);
            bool sizing = (wParam & 0xFFF0) == SC_SIZE;
            wm::track_size_move(hwnd, sizing, sizing ? low : 0, low != 0,
                                POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        }
        case SC_KEYMENU: {
            unsigned char ch = static_cast<unsigned char>(lParam);
            // Alt+Space opens the system menu; Alt alone or with a letter, the menu bar.
            if (ch == ' ') wm::track_bar(hwnd, nullptr, 0, true);
            else if (wm::has_menu_bar(*w)) wm::track_bar(hwnd, nullptr, ch, false);
            return 0;
        }
        default: return 0;
        }
    default: return 0;
    }
}

} // namespace win
