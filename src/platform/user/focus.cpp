// Focus, activation and mouse capture.
#include "platform/screen.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"
#include "platform/user/wm.h"

namespace win {

namespace wm {
void raise(HWND h);
}

namespace {

HWND focus = nullptr;
HWND active = nullptr;
HWND capture = nullptr;
bool app_active = false;

HWND top_level_of(HWND hwnd) {
    wm::Window* w = wm::get(hwnd);
    while (w && w->parent) w = wm::get(w->parent);
    return w ? w->self : nullptr;
}

} // namespace

// Makes a top-level window the active one (null: none), with the messages Windows sends:
// WM_NCACTIVATE and WM_ACTIVATE to the window losing and the one gaining activation,
// WM_ACTIVATEAPP when the program as a whole gains or loses it, WM_QUERYNEWPALETTE to the
// one gaining it on a palette screen.
void activate_window(HWND hwnd, WPARAM how) {
    hwnd = top_level_of(hwnd);
    if (hwnd == active) {
        if (hwnd) wm::raise(hwnd);
        return;
    }
    HWND old = active;
    if (old && IsWindow(old)) {
        // The window losing the activation learns which one gains it (none when the
        // program loses it), so that a window can keep its caption active for a tool
        // window of its own.
        SendMessageA(old, WM_NCACTIVATE, FALSE, reinterpret_cast<LPARAM>(hwnd));
        SendMessageA(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old)), reinterpret_cast<LPARAM>(hwnd));
    }
    active = hwnd;
    if (!hwnd) {
        if (app_active) {
            app_active = false;
            for (HWND t : std::vector<HWND>(wm::top_levels()))
                if (IsWindow(t)) SendMessageA(t, WM_ACTIVATEAPP, FALSE, 0);
        }
        SetFocus(nullptr);
        return;
    }
    wm::raise(hwnd);
    if (wm::Window* w = wm::get(hwnd); w && w->owner && wm::get(w->owner)) wm::get(w->owner)->last_active_popup = hwnd;
    if (!app_active) {
        app_active = true;
        for (HWND t : std::vector<HWND>(wm::top_levels()))
            if (IsWindow(t)) SendMessageA(t, WM_ACTIVATEAPP, TRUE, 0);
    }
    // A window that took the activation while the program was told of it keeps it.
    if (!IsWindow(hwnd) || active != hwnd) return;
    // On a palette screen the window is asked to realize its palette before it takes the
    // focus.
    if (screen().bits_per_pixel == 8) SendMessageA(hwnd, WM_QUERYNEWPALETTE, 0, 0);
    if (!IsWindow(hwnd)) return;
    SendMessageA(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessageA(hwnd, WM_ACTIVATE, MAKEWPARAM(static_cast<int>(how), IsIconic(hwnd)),
                 reinterpret_cast<LPARAM>(old && IsWindow(old) ? old : nullptr));
}

void activate_next(HWND hwnd);

void focus_window_destroyed(HWND hwnd) {
    if (capture == hwnd) ReleaseCapture();
    bool had_focus = false;
    for (wm::Window* w = wm::get(focus); w; w = wm::get(w->parent))
        if (w->self == hwnd) had_focus = true;
    if (had_focus) {
        HWND parent = wm::get(hwnd) ? wm::get(hwnd)->parent : nullptr;
        SetFocus(parent);
    }
    if (active == hwnd) activate_next(hwnd);
}

// The active window goes away (hidden or destroyed): the next visible top-level window,
// its owner first, becomes active.
void activate_next(HWND hwnd) {
    HWND next = nullptr;
    wm::Window* w = wm::get(hwnd);
    if (w && w->owner && IsWindowVisible(w->owner) && IsWindowEnabled(w->owner)) next = w->owner;
    if (!next)
        for (HWND t : wm::top_levels())
            if (t != hwnd && IsWindowVisible(t) && IsWindowEnabled(t) && !(wm::get(t)->destroying)) {
                next = t;
                break;
            }
    if (next) {
        activate_window(next, WA_ACTIVE);
        return;
    }
    activate_window(nullptr, WA_INACTIVE);
}

HWND SetFocus(HWND hwnd) {
    if (hwnd && !IsWindow(hwnd)) return nullptr;
    if (hwnd && wm::get(hwnd)->destroying) return nullptr;
    HWND old = focus;
    if (hwnd == old) return old;
    if (hwnd) {
        HWND top = top_level_of(hwnd);
        if (top != active) activate_window(top, WA_ACTIVE);
    }
    focus = hwnd;
    if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && IsWindow(hwnd) && focus == hwnd) SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    if (hwnd && IsWindow(hwnd) && focus == hwnd) ctl::dialog_focus_changed(hwnd);
    return old && IsWindow(old) ? old : nullptr;
}

HWND GetFocus() { return IsWindow(focus) ? focus : nullptr; }

HWND SetActiveWindow(HWND hwnd) {
    HWND old = active;
    if (hwnd && !IsWindow(hwnd)) return nullptr;
    activate_window(hwnd, WA_ACTIVE);
    return old;
}

HWND GetActiveWindow() { return IsWindow(active) ? active : nullptr; }

BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    activate_window(hwnd, WA_ACTIVE);
    return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetCapture(HWND hwnd) {
    HWND old = capture;
    if (hwnd && !IsWindow(hwnd)) return nullptr;
    capture = hwnd;
    if (old && old != hwnd && IsWindow(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old = capture;
    capture = nullptr;
    if (old && IsWindow(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() { return IsWindow(capture) ? capture : nullptr; }

namespace wm {
void reset_focus() {
    focus = active = capture = nullptr;
    app_active = false;
}
} // namespace wm

} // namespace win
