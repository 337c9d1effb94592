// Moving and sizing windows as a person does: the caption or a sizing border dragged with
// the mouse, or the arrow keys after Move or Size of the system menu, within the sizes that
// the window gives in WM_GETMINMAXINFO.
#include "platform/screen.h"
#include "platform/user/user.h"
#include "platform/user/wm.h"

#include <algorithm>

namespace win::wm {

MINMAXINFO min_max_info(HWND hwnd) {
    MINMAXINFO mmi{};
    Window* w = get(hwnd);
    if (!w) return mmi;
    // A maximized window covers the screen with its frame outside it.
    RECT in = client_insets(w->style & ~WS_MAXIMIZE, w->ex_style);
    int f = in.left;
    mmi.ptMaxSize = {screen().width + 2 * f, screen().height + 2 * f};
    mmi.ptMaxPosition = {-f, -f};
    mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    mmi.ptMaxTrackSize = {screen().width + 2 * f, screen().height + 2 * f};
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // A window that asks for a minimum above its maximum gets the minimum.
    mmi.ptMinTrackSize.x = std::max<LONG>(0, mmi.ptMinTrackSize.x);
    mmi.ptMinTrackSize.y = std::max<LONG>(0, mmi.ptMinTrackSize.y);
    mmi.ptMaxTrackSize.x = std::max(mmi.ptMaxTrackSize.x, mmi.ptMinTrackSize.x);
    mmi.ptMaxTrackSize.y = std::max(mmi.ptMaxTrackSize.y, mmi.ptMinTrackSize.y);
    return mmi;
}

namespace {

constexpr int kKeyStep = 8;

// Which sides an edge code (WMSZ_...) moves.
struct Sides {
    bool left, top, right, bottom;
};

Sides sides_of(int edge) {
    switch (edge) {
    case WMSZ_LEFT: return {true, false, false, false};
    case WMSZ_RIGHT: return {false, false, true, false};
    case WMSZ_TOP: return {false, true, false, false};
    case WMSZ_TOPLEFT: return {true, true, false, false};
    case WMSZ_TOPRIGHT: return {false, true, true, false};
    case WMSZ_BOTTOM: return {false, false, false, true};
    case WMSZ_BOTTOMLEFT: return {true, false, false, true};
    case WMSZ_BOTTOMRIGHT: return {false, false, true, true};
    default: return {false, false, false, false};
    }
}

int cursor_for(int edge) {
    switch (edge) {
    case WMSZ_LEFT:
    case WMSZ_RIGHT: return IDC_SIZEWE;
    case WMSZ_TOP:
    case WMSZ_BOTTOM: return IDC_SIZENS;
    case WMSZ_TOPLEFT:
    case WMSZ_BOTTOMRIGHT: return IDC_SIZENWSE;
    case WMSZ_TOPRIGHT:
    case WMSZ_BOTTOMLEFT: return IDC_SIZENESW;
    default: return IDC_SIZEALL;
    }
}

// The rectangle that a drag of (dx, dy) from `start` gives, within the tracking sizes.
RECT dragged(const RECT& start, int edge, int dx, int dy, const MINMAXINFO& mmi) {
    if (edge == 0) {
        RECT r = start;
        OffsetRect(&r, dx, dy);
        return r;
    }
    Sides s = sides_of(edge);
    RECT r = start;
    if (s.left) r.left += dx;
    if (s.right) r.right += dx;
    if (s.top) r.top += dy;
    if (s.bottom) r.bottom += dy;
    int width = std::clamp<LONG>(r.right - r.left, mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x);
    int height = std::clamp<LONG>(r.bottom - r.top, mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y);
    // The side that is not dragged stays where it was.
    if (s.left) r.left = r.right - width;
    else r.right = r.left + width;
    if (s.top) r.top = r.bottom - height;
    else r.bottom = r.top + height;
    return r;
}

void place(HWND hwnd, const RECT& r) {
    Window* w = get(hwnd);
    if (!w) return;
    POINT at{r.left, r.top};
    if (w->parent) {
        RECT pc = client_screen_rect(*get(w->parent));
        at.x -= pc.left;
        at.y -= pc.top;
    }
    SetWindowPos(hwnd, nullptr, at.x, at.y, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

void track_size_move(HWND hwnd, bool sizing, int edge, bool by_mouse, POINT start) {
    Window* w = get(hwnd);
    if (!w || (w->style & (WS_MAXIMIZE | WS_MINIMIZE))) return;
    if (sizing && !(w->style & WS_THICKFRAME)) return;
    const RECT original = w->rect;
    MINMAXINFO mmi = min_max_info(hwnd);
    HCURSOR cursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(sizing && edge ? cursor_for(edge) : IDC_SIZEALL));
    HCURSOR before = SetCursor(cursor);
    SetCapture(hwnd);
    // With the keyboard, Size waits for an arrow to say which side moves.
    bool edge_chosen = !sizing || edge != 0;
    POINT offset{0, 0};
    bool done = false;
    queue::ModalLoop modal;
    while (!done && IsWindow(hwnd) && GetCapture() == hwnd) {
        MSG m;
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        switch (m.message) {
        case WM_MOUSEMOVE:
            if (by_mouse) {
                offset = {m.pt.x - start.x, m.pt.y - start.y};
                place(hwnd, dragged(original, edge, offset.x, offset.y, mmi));
                SetCursor(cursor);
            }
            break;
        case WM_LBUTTONUP:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN: done = true; break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            int vk = static_cast<int>(m.wParam);
            if (vk == VK_ESCAPE) {
                place(hwnd, original);
                done = true;
            } else if (vk == VK_RETURN) {
                done = true;
            } else if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN) {
                int dx = vk == VK_LEFT ? -kKeyStep : vk == VK_RIGHT ? kKeyStep : 0;
                int dy = vk == VK_UP ? -kKeyStep : vk == VK_DOWN ? kKeyStep : 0;
                if (!edge_chosen) {
                    edge = vk == VK_LEFT ? WMSZ_LEFT : vk == VK_RIGHT ? WMSZ_RIGHT : vk == VK_UP ? WMSZ_TOP : WMSZ_BOTTOM;
                    edge_chosen = true;
                    cursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(cursor_for(edge)));
                    SetCursor(cursor);
                }
                offset.x += dx;
                offset.y += dy;
                place(hwnd, dragged(original, edge, offset.x, offset.y, mmi));
            }
            break;
        }
        default:
            // Other input is swallowed while tracking; painting and timers go on.
            if ((m.message < WM_KEYFIRST || m.message > WM_KEYLAST) &&
                (m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST))
                DispatchMessageA(&m);
            break;
        }
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    SetCursor(before);
}

} // namespace win::wm
