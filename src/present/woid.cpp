// Windoids: their window procedure tail and frame metrics.
#include "present/woid.h"
#include "platform/platform.h"

using namespace win;

namespace {

// Keeps windoids in step with the program's activation and measures their frames. Messages pass
// through woid_default_proc, which first updates the window properties and then draws, shows or
// hides. The state of a windoid lives in those properties; the variables here hold just the
// caption height, which is cached until woid_update_caption_height runs, while the border width is
// read from the system on every call.
int caption_height = 0;
int caption_change = 0;

namespace {
void reset_process_state() {
    caption_height = 0;
    caption_change = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// GetPropA answers null for a missing property, so a set one needs a value other than null.
HANDLE one() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(1)); }

int border_width() {
    NONCLIENTMETRICSA m{};
    m.cbSize = sizeof m;
    return SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0) ? m.iBorderWidth : 1;
}

} // namespace

void woid_keep_properties(HWND window, UINT message, WPARAM wParam) {
    switch (message) {
    case WM_NCCREATE:
        SetPropA(window, WOID_PROP_WINDOID, one());
        SetPropA(window, WOID_PROP_ACTIVE, one());
        break;
    case WM_NCDESTROY:
        RemovePropA(window, WOID_PROP_WINDOID);
        RemovePropA(window, WOID_PROP_ACTIVE);
        RemovePropA(window, WOID_PROP_HIDDEN);
        RemovePropA(window, WOID_PROP_HEIGHT);
        break;
    case WM_SHOWWINDOW:
        // Hiding leaves "Hidden" as it is, so a windoid hidden by deactivation can come back.
        if (wParam) RemovePropA(window, WOID_PROP_HIDDEN);
        break;
    default: break;
    }
}

LRESULT woid_default_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    woid_keep_properties(window, message, wParam);
    switch (message) {
    case WM_NCACTIVATE:
        // The caption shows whether the windoid is the active window, as every window's
        // does; the activation goes on either way.
        DefWindowProcA(window, message, wParam, lParam);
        return 1;
    case WM_ACTIVATEAPP: {
        HWND owner = GetWindow(window, GW_OWNER);
        if (wParam) {
            if (!(owner && IsIconic(owner)) && !GetPropA(window, WOID_PROP_HIDDEN)) ShowWindow(window, SW_SHOWNOACTIVATE);
        } else if (IsWindowVisible(window)) {
            ShowWindow(window, SW_HIDE);
            // lParam 0 names no gaining window, so an owner that asks woid_keep_caption_active
            // gets false and its caption can turn inactive.
            if (owner) SendMessageA(owner, WM_NCACTIVATE, 0, 0);
        }
        return 0;
    }
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool woid_is_windoid(HWND window) { return window && GetPropA(window, WOID_PROP_WINDOID) != nullptr; }

bool woid_keep_caption_active(HWND window, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    HWND gaining = reinterpret_cast<HWND>(lParam);
    // lParam need not be a window, so it is checked before its property is read; on false, *result
    // stays untouched.
    if (wParam || !IsWindow(gaining) || !woid_is_windoid(gaining)) return false;
    *result = DefWindowProcA(window, WM_NCACTIVATE, 1, 0);
    return true;
}

int woid_get_caption_height() { return caption_height; }

int woid_update_caption_height() {
    NONCLIENTMETRICSA m{};
    m.cbSize = sizeof m;
    const int height = SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0) ? m.iSmCaptionHeight : 0;
    // Taken before the old height is overwritten: 17 to 20 gives 3, and a second call without a
    // change gives 0.
    caption_change = height - caption_height;
    caption_height = height;
    return caption_change;
}

int woid_caption_height_change() { return caption_change; }
int woid_get_frame_width() { return border_width() + 2; }
int woid_get_frame_bottom() { return border_width() + 3; }
