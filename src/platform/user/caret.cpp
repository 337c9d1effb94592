// The caret: one per thread, a block inverted in its window's client area, blinking on
// the tick count.
#include "platform/user/dialog.h"
#include "platform/user/wm.h"

namespace win {

namespace {

// A null owner means there is no caret. A hide_count of 0 means shown, though blinking still
// switches drawn on and off.
struct Caret {
    HWND owner = nullptr;
    int width = 0, height = 0;
    POINT pos{0, 0};
    int hide_count = 1;  // a new caret is hidden until ShowCaret
    bool drawn = false;  // inverted on the screen now
    UINT_PTR timer = 0;
} caret;

constexpr UINT kStandardBlinkTime = 500;
UINT blink_time = kStandardBlinkTime;

// Inverting the same block twice restores the pixels, so drawn must flip with each PatBlt or a
// stray block would stay behind.
void invert() {
    if (!IsWindow(caret.owner)) return;
    HDC dc = GetDC(caret.owner);
    PatBlt(dc, caret.pos.x, caret.pos.y, caret.width, caret.height, DSTINVERT);
    ReleaseDC(caret.owner, dc);
    caret.drawn = !caret.drawn;
}

// Must run before the position or size changes, because invert works on the current values.
void erase() {
    if (caret.drawn) invert();
}

void blink(HWND, UINT, UINT_PTR, DWORD) {
    if (caret.hide_count == 0) invert();
}

// Replacing the timer starts a full new interval, so a caret just drawn stays visible for all of
// it.
void restart_blink() {
    if (caret.timer) KillTimer(nullptr, caret.timer);
    caret.timer = caret.owner ? SetTimer(nullptr, 0, blink_time, blink) : 0;
}

} // namespace

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Comes after the window check, so a failed call leaves the existing caret alone.
    DestroyCaret();
    caret.owner = hwnd;
    caret.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
    caret.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
    caret.pos = {0, 0};
    caret.hide_count = 1;
    caret.drawn = false;
    restart_blink();
    return TRUE;
}

BOOL DestroyCaret() {
    if (!caret.owner) return FALSE;
    erase();
    if (caret.timer) KillTimer(nullptr, caret.timer);
    caret = Caret{};
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    if (!caret.owner) return FALSE;
    // Setting the same position again must not restart the timer, or frequent calls would keep the
    // caret from blinking.
    if (caret.pos.x == x && caret.pos.y == y) return TRUE;
    erase();
    caret.pos = {x, y};
    // A moved caret shows at once, then blinks.
    if (caret.hide_count == 0) invert();
    restart_blink();
    return TRUE;
}

BOOL GetCaretPos(POINT* point) {
    if (!caret.owner || !point) return FALSE;
    *point = caret.pos;
    return TRUE;
}

// Calls balance those of HideCaret: after two hides, two shows are needed before it is drawn. A
// null window stands for the owner.
BOOL ShowCaret(HWND hwnd) {
    if (!caret.owner || (hwnd && hwnd != caret.owner) || caret.hide_count == 0) return FALSE;
    if (--caret.hide_count == 0) {
        invert();
        restart_blink();
    }
    return TRUE;
}

BOOL HideCaret(HWND hwnd) {
    if (!caret.owner || (hwnd && hwnd != caret.owner)) return FALSE;
    // The timer keeps running while hidden; blink draws nothing until the count is back at 0.
    if (caret.hide_count++ == 0) erase();
    return TRUE;
}

UINT GetCaretBlinkTime() { return blink_time; }

BOOL SetCaretBlinkTime(UINT ms) {
    if (ms == 0) return FALSE;
    blink_time = ms;
    if (caret.owner) restart_blink();
    return TRUE;
}

void caret_window_destroyed(HWND hwnd) {
    if (caret.owner == hwnd) {
        caret.drawn = false;  // the window's pixels go with it
        DestroyCaret();
    }
}

namespace wm {
// Unlike DestroyCaret, this paints nothing and also restores the standard blink time.
void reset_caret() {
    if (caret.timer) KillTimer(nullptr, caret.timer);
    caret = Caret{};
    blink_time = kStandardBlinkTime;
}
} // namespace wm

} // namespace win
