// The two window classes that show buttons as child windows: "custbutt", a control drawn
// by the button model, and "BmpButt", a push button, check box or radio button showing a
// bitmap of the program (bitmap n + 800).
#include "present/btn_ctl.h"

#include "base/app.h"
#include "present/btn_draw.h"
#include "present/glyph.h"

#include <algorithm>

using namespace win;

namespace {

// Window data of "custbutt".
constexpr int CB_NUMBER = 0;   // u16
constexpr int CB_STATE = 2;    // i32
constexpr int CB_CHECKED = 6;  // i32
constexpr int CB_CAPTURED = 10;
constexpr int CB_DISABLED = 14;
// The last field starts at byte 14 and takes 4 bytes, hence 18. The system zeroes the extra bytes
// of a new window, so a control starts as button 0, state 0, unchecked, not captured and enabled.
constexpr int CB_EXTRA = 18;

// Window data of "BmpButt".
constexpr int BB_BITMAP = 0;      // u16
constexpr int BB_SET_BITMAP = 2;  // u16: shown while the state bit is set
// GetWindowLongA fetches four bytes, so reading this word also fetches the low half of BB_OFFSET;
// get_word masks it off and set_word writes it back unchanged.
constexpr int BB_STATE = 4;       // u16
constexpr int BB_OFFSET = 6;      // i32: x low, y high
constexpr int BB_EXTRA = 16;
constexpr uint16_t BB_SET = 0x8000;
constexpr int BB_BITMAP_BASE = 800;

// Window data is reached four bytes at a time, so the 16-bit field is the low half of what is read
// and the neighbouring field is dropped.
uint16_t get_word(HWND h, int at) { return static_cast<uint16_t>(GetWindowLongA(h, at) & 0xFFFF); }
void set_word(HWND h, int at, uint16_t v) {
    // The upper 16 bits belong to the next field and must survive the write. In "custbutt" the
    // number lies at 0 and the state at 2, so storing a number without the old upper half would
    // overwrite the low half of the state.
    const LONG old = GetWindowLongA(h, at);
    SetWindowLongA(h, at, static_cast<LONG>((static_cast<uint32_t>(old) & 0xFFFF0000u) | v));
}

// The coordinates are signed: while the mouse is captured it can be left of or above the window,
// and a low word of 0xFFFB must be read as -5, not 65531.
POINT point_of(LPARAM l) { return {GET_X_LPARAM(l), GET_Y_LPARAM(l)}; }

// SendMessageA returns only after the parent has handled the command, so the callers finish their
// own state and capture changes first.
void notify(HWND hwnd, int code) {
    SendMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

// --- custbutt ------------------------------------------------------------------------------

uint32_t cb_id(HWND h) { return btn_make_id(0, get_word(h, CB_NUMBER)); }

// Tracks the mouse with the flags; a changed state is stored and drawn. Answers whether
// the point is inside.
bool cb_track(HWND h, POINT p, int tracking) {
    RECT client;
    GetClientRect(h, &client);
    int state = GetWindowLongA(h, CB_STATE);
    // The checked mark is kept apart from the state number, so it has to be added to the flags on
    // each call for the tracking to know of it.
    if (GetWindowLongA(h, CB_CHECKED)) tracking |= BTN_TRACK_CHECKED;
    // Both state and tracking are passed by address: the call may move the state and answers in
    // tracking whether the point is inside. Only a changed state costs a repaint.
    if (btn_track_mouse(cb_id(h), &state, &tracking, p, &client)) {
        SetWindowLongA(h, CB_STATE, state);
        InvalidateRect(h, nullptr, TRUE);
    }
    return (tracking & BTN_TRACK_INSIDE) != 0;
}

// Style bit 0x01 decides when the parent hears of a click. With it the press itself notifies and
// the release does nothing. Without it a press inside takes the capture, so that the release
// arrives here even when the mouse has left the control, and only a release inside notifies.
LRESULT custbutt_proc(HWND h, UINT message, WPARAM wp, LPARAM lp) {
    const bool notify_at_once = (GetWindowLongA(h, GWL_STYLE) & 0x01) != 0;
    switch (message) {
    case WM_ENABLE:
        // Stored inverted, since wParam is nonzero when the window becomes enabled; the zeroed
        // window data thus means enabled.
        SetWindowLongA(h, CB_DISABLED, wp ? 0 : 1);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        char text[257] = "";
        GetWindowTextA(h, text, sizeof text);
        RECT client;
        GetClientRect(h, &client);
        // The state, the disabled mark and the checked mark are handed over separately;
        // btn_draw_in_window combines them into one of the eight states. The stored state is not
        // altered by this, so enabling the control again brings back its earlier look.
        btn_draw_in_window(dc, cb_id(h), text, GetWindowLongA(h, CB_STATE), &client, !GetWindowLongA(h, CB_DISABLED),
                           GetWindowLongA(h, CB_CHECKED), BTN_FOLLOW_LINKS);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        // A press that misses the button's shape neither captures nor notifies, though it lies in
        // the client area.
        if (cb_track(h, point_of(lp), BTN_TRACK_MOUSE_DOWN)) {
            if (notify_at_once) {
                notify(h, 1);
            } else {
                SetCapture(h);
                SetWindowLongA(h, CB_CAPTURED, 1);
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        if (notify_at_once) return 0;
        // Tracked without the mouse-down flag, which lets the state leave its pressed look; the
        // answer is kept because the capture is given up before the parent is told.
        const bool inside = cb_track(h, point_of(lp), 0);
        if (GetCapture() == h) ReleaseCapture();
        SetWindowLongA(h, CB_CAPTURED, 0);
        // Last, because the parent may do anything in its handler, such as opening a dialog, which
        // must not find the mouse still captured.
        if (inside) notify(h, 1);
        return 0;
    }
    case BTN_CB_SET_NUMBER:
        set_word(h, CB_NUMBER, static_cast<uint16_t>(wp));
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case BTN_CB_SET_CHECKED:
        SetWindowLongA(h, CB_CHECKED, static_cast<LONG>(wp));
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case BTN_CB_GET_NUMBER: return get_word(h, CB_NUMBER);
    case BTN_CB_GET_CHECKED: return GetWindowLongA(h, CB_CHECKED);
    case BTN_CB_RESET_STATE:
    case BTN_CB_SET_STATE:
        // Both messages share this line: a reset stores 0 (BTN_UP) whatever wParam holds, a set
        // stores wParam as it is, without a range check.
        SetWindowLongA(h, CB_STATE, message == BTN_CB_SET_STATE ? static_cast<LONG>(wp) : 0);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    default: return DefWindowProcA(h, message, wp, lp);
    }
}

// --- BmpButt -------------------------------------------------------------------------------

int frame_width(LONG style) { return (style & BTN_BB_THIN) ? 1 : 2; }

// The state bit chooses between the two stored numbers. They are the same until BTN_BB_SET_BITMAP
// makes them differ; number 5 gives bitmap 805.
int shown_bitmap(HWND h) {
    return BB_BITMAP_BASE + ((get_word(h, BB_STATE) & BB_SET) ? get_word(h, BB_SET_BITMAP) : get_word(h, BB_BITMAP));
}

void set_state(HWND h, bool on) {
    const uint16_t state = get_word(h, BB_STATE);
    const uint16_t next = on ? static_cast<uint16_t>(state | BB_SET) : static_cast<uint16_t>(state & ~BB_SET);
    // Mouse moves call this over and over during a press; leaving early when nothing changes
    // avoids a repaint for each of them.
    if (next == state) return;
    set_word(h, BB_STATE, next);
    InvalidateRect(h, nullptr, TRUE);
}

void fill(HDC dc, LONG l, LONG t, LONG r, LONG b, COLORREF c) {
    if (r <= l || b <= t) return;
    HBRUSH brush = CreateSolidBrush(c);
    const RECT rc{l, t, r, b};
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

// Takes the bitmap number from the window style and then fits one to the other: flat and
// bitmap-only buttons take the size of the bitmap, others keep their size and remember where the
// bitmap is centred.
void bb_create(HWND h) {
    const LONG style = GetWindowLongA(h, GWL_STYLE);
    const uint16_t number = static_cast<uint16_t>(style & 0xFF);
    set_word(h, BB_BITMAP, number);
    set_word(h, BB_SET_BITMAP, number);
    set_word(h, BB_STATE, 0);
    HDC dc = GetDC(h);
    const SIZE size = glyph_size(dc, BB_BITMAP_BASE + number);
    ReleaseDC(h, dc);
    // Without a bitmap there is nothing to fit; the window keeps its size and the offset stays 0.
    if (size.cx == 0) return;
    if (style & (BTN_BB_FLAT | BTN_BB_BITMAP_ONLY)) {
        // A flat button needs room for its shadow, which is also the distance the bitmap moves
        // when set: a 16 x 16 bitmap gets an 18 x 18 window, or 17 x 17 with the thin style.
        const int extra = (style & BTN_BB_FLAT) ? frame_width(style) : 0;
        SetWindowPos(h, nullptr, 0, 0, size.cx + extra, size.cy + extra, SWP_NOMOVE | SWP_NOZORDER);
        return;
    }
    RECT client;
    GetClientRect(h, &client);
    const int x = ((client.right - client.left) - size.cx) / 2, y = ((client.bottom - client.top) - size.cy) / 2;
    // A bitmap larger than the client area gives negative offsets, so x is cut to 16 bits before
    // it is joined with y. A client width of 20 and a bitmap width of 24 give x = -2, stored as
    // 0xFFFE and sign-extended again in bb_paint.
    SetWindowLongA(h, BB_OFFSET, static_cast<LONG>((static_cast<uint32_t>(y) << 16) | static_cast<uint16_t>(x)));
}

// Paints one of three looks: the bare bitmap, the flat button with a shadow, or the framed button
// with edges, window text and bitmap. The black frame and the disabled pattern come afterwards
// because they apply to all three.
void bb_paint(HWND h, HDC dc) {
    const LONG style = GetWindowLongA(h, GWL_STYLE);
    RECT client;
    GetClientRect(h, &client);
    const bool set = (get_word(h, BB_STATE) & BB_SET) != 0;
    const int bitmap = shown_bitmap(h);
    const int fw = frame_width(style);
    if (style & BTN_BB_BITMAP_ONLY) {
        glyph_draw_bitmap(dc, bitmap, 0, 0, 3);
    } else if (style & BTN_BB_FLAT) {
        fill(dc, client.left, client.top, client.right, client.bottom, GetSysColor(COLOR_BTNFACE));
        if (set) {
            // Set, the bitmap moves by the shadow's width and covers the place where the shadow
            // was, so the button seems pushed down onto the surface.
            glyph_draw_bitmap(dc, bitmap, fw, fw, 3);
        } else {
            glyph_draw_bitmap(dc, bitmap, 0, 0, 3);
            const COLORREF grey = GetSysColor(COLOR_BTNSHADOW);
            // The two strips start fw pixels in from the left and top, which makes them look like
            // a cast shadow. In an 18 x 18 client area with fw = 2 they are (2,16)-(18,18) and
            // (16,2)-(18,18).
            fill(dc, client.left + fw, client.bottom - fw, client.right, client.bottom, grey);
            fill(dc, client.right - fw, client.top + fw, client.right, client.bottom, grey);
        }
    } else {
        HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        FrameRect(dc, &client, black);
        const RECT in{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
        fill(dc, in.left, in.top, in.right, in.bottom, GetSysColor(COLOR_BTNFACE));
        // A set button gets a single dark line at the top and left; otherwise the edge is as thick
        // as the frame width.
        const int edge = set ? 1 : fw;
        const COLORREF light = 0xFFFFFF, dark = GetSysColor(COLOR_BTNSHADOW);
        for (int k = 0; k < edge; ++k) {
            if (!set) {
                // Each further line is one pixel shorter at the far end, so light and dark meet on
                // a diagonal at the top right and bottom left corners.
                fill(dc, in.left, in.top + k, in.right - k - 1, in.top + k + 1, light);
                fill(dc, in.left + k, in.top, in.left + k + 1, in.bottom - k - 1, light);
                fill(dc, in.left + k, in.bottom - k - 1, in.right, in.bottom - k, dark);
                fill(dc, in.right - k - 1, in.top + k, in.right - k, in.bottom, dark);
            } else {
                fill(dc, in.left, in.top, in.right, in.top + 1, dark);
                fill(dc, in.left, in.top, in.left + 1, in.bottom, dark);
            }
        }
        char text[257] = "";
        const int n = GetWindowTextA(h, text, sizeof text);
        HDC measure = dc;
        HGDIOBJ old_font = nullptr;
        // The font is asked of the parent, so the label matches the rest of the dialog. A null
        // answer means the system font, and the DC then keeps the one it has.
        if (HFONT font = reinterpret_cast<HFONT>(SendMessageA(GetParent(h), WM_GETFONT, 0, 0)))
            old_font = SelectObject(measure, font);
        HDC probe = GetDC(h);
        const SIZE bm = glyph_size(probe, bitmap);
        ReleaseDC(h, probe);
        if (n > 0) {
            SIZE extent{0, 0};
            GetTextExtentPoint32A(dc, text, n, &extent);
            const int x = (client.right - extent.cx) / 2 + (set ? 1 : 0);
            // With a bitmap the text stands at the bottom, just above the edge; without one it is
            // centred vertically. Text and bitmap both shift by one pixel right and down while
            // set.
            const int y = (bm.cx ? client.bottom - fw - 1 - extent.cy : (client.bottom - extent.cy) / 2) + (set ? 1 : 0);
            const int old_mode = SetBkMode(dc, TRANSPARENT);
            const COLORREF old_color = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            TextOutA(dc, x, y, text, n);
            SetTextColor(dc, old_color);
            SetBkMode(dc, old_mode);
        }
        if (old_font) SelectObject(measure, old_font);
        const LONG offset = GetWindowLongA(h, BB_OFFSET);
        // The casts to int16_t restore the sign of each half, needed for a bitmap larger than the
        // client area.
        const int ox = static_cast<int16_t>(offset & 0xFFFF), oy = static_cast<int16_t>((offset >> 16) & 0xFFFF);
        glyph_draw_bitmap(dc, bitmap, ox + (set ? 1 : 0), oy + (set ? 1 : 0), 3);
    }
    if (style & BTN_BB_BLACK_FRAME) FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (!IsWindowEnabled(h)) {
        // A checkered grey over everything: the 8 x 8 pattern 0x5555AAAA.
        const WORD rows[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
        // CreateBitmap expects every scan line padded to 16 bits, which is why the rows are WORDs
        // although only 8 pixels of each are used.
        HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
        HBRUSH brush = CreatePatternBrush(pattern);
        HGDIOBJ old = SelectObject(dc, brush);
        PatBlt(dc, client.left, client.top, client.right - client.left, client.bottom - client.top, 0xAF0229);
        // A brush must not be deleted while it is selected, so the old one goes back first.
        SelectObject(dc, old);
        DeleteObject(brush);
        DeleteObject(pattern);
    }
}

// The other buttons of the dialog group lose their state bit.
void uncheck_group(HWND h) {
    HWND parent = GetParent(h);
    // GetNextDlgGroupItem wraps round from the last item of the group to the first, so the walk
    // ends on meeting h again. Each item met gets the message, whatever its class.
    for (HWND other = GetNextDlgGroupItem(parent, h, FALSE); other && other != h;
         other = GetNextDlgGroupItem(parent, other, FALSE))
        SendMessageA(other, BTN_BB_SET_STATE, 0, 0);
}

// Fills with the background of the parent's window class, so that the button blends into the
// window it stands on. None of the brushes used here is created here, so none may be deleted.
void bb_erase(HWND h, HDC dc) {
    RECT client;
    GetClientRect(h, &client);
    HWND parent = GetParent(h);
    char name[64] = "";
    WNDCLASSA wc{};
    HBRUSH brush = nullptr;
    if (parent && GetClassNameA(parent, name, sizeof name) && GetClassInfoA(app_instance(), name, &wc))
        brush = wc.hbrBackground;
    const uintptr_t value = reinterpret_cast<uintptr_t>(brush);
    // A class may give a system colour index plus 1 in place of a brush handle. COLOR_WINDOW is 5,
    // so a value of 6 becomes the brush of colour 5; 0 means no brush and is left to the next
    // line.
    if (value > 0 && value <= COLOR_INFOBK + 1) brush = GetSysColorBrush(static_cast<int>(value) - 1);
    if (!brush) brush = GetSysColorBrush(COLOR_BTNFACE);
    FillRect(dc, &client, brush);
}

// A push button is set while pressed and notifies on a release inside. A check box notifies on the
// press and leaves its own bit to the parent, which sets it by message. A radio button sets itself
// on the press and notifies on the release.
LRESULT bmpbutt_proc(HWND h, UINT message, WPARAM wp, LPARAM lp) {
    const LONG style = GetWindowLongA(h, GWL_STYLE);
    const bool check_box = (style & BTN_BB_CHECK_BOX) != 0, radio = (style & BTN_BB_RADIO) != 0;
    switch (message) {
    case WM_CREATE: bb_create(h); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        bb_paint(h, dc);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // Not erasing leaves what lies beneath in place, so it stays visible wherever the bitmap
        // does not paint.
        if (style & BTN_BB_BITMAP_ONLY) return 0;
        bb_erase(h, reinterpret_cast<HDC>(wp));
        return 1;
    case WM_LBUTTONDOWN:
    // The class asks for double clicks, so the second of two quick presses arrives as this
    // message; it has to count as a press as well.
    case WM_LBUTTONDBLCLK:
        if (style & BTN_BB_BITMAP_ONLY) return 0;
        if (check_box || radio) {
            uncheck_group(h);
            if (!radio) notify(h, 0);
            // A radio button that is already set takes no capture, so its release finds none and
            // the parent is not told again.
            if (radio && !(get_word(h, BB_STATE) & BB_SET)) {
                SetCapture(h);
                set_state(h, true);
            }
            return 0;
        }
        SetCapture(h);
        set_state(h, true);
        return 0;
    case WM_MOUSEMOVE:
        // Only a captured push button follows the mouse: it pops up when the pointer leaves it and
        // goes down again when it returns.
        if (GetCapture() == h && !check_box && !radio) {
            RECT client;
            GetClientRect(h, &client);
            set_state(h, PtInRect(&client, point_of(lp)) != 0);
        }
        return 0;
    case WM_LBUTTONUP: {
        if (check_box) return 0;
        RECT client;
        GetClientRect(h, &client);
        // Read before ReleaseCapture, after which the test would fail. A release without a press
        // that began here must not notify.
        const bool captured = GetCapture() == h;
        if (!radio) set_state(h, false);
        if (captured) {
            ReleaseCapture();
            if (PtInRect(&client, point_of(lp))) notify(h, 0);
        }
        return 0;
    }
    // The standard check messages are answered too, so code written for ordinary check boxes can
    // read and set the same bit.
    case BM_GETCHECK:
    case BTN_BB_GET_STATE: return (get_word(h, BB_STATE) & BB_SET) ? 1 : 0;
    case BM_SETCHECK:
    case BTN_BB_SET_STATE: set_state(h, wp != 0); return 0;
    case BTN_BB_SET_BITMAP:
        // The high word is tested first, so an lParam with both words nonzero sets both bitmaps.
        // The offset from creation is left as it is.
        if (HIWORD(static_cast<uintptr_t>(lp))) {
            set_word(h, BB_BITMAP, static_cast<uint16_t>(wp));
            set_word(h, BB_SET_BITMAP, static_cast<uint16_t>(wp));
        } else if (LOWORD(static_cast<uintptr_t>(lp))) {
            set_word(h, BB_SET_BITMAP, static_cast<uint16_t>(wp));
        } else {
            set_word(h, BB_BITMAP, static_cast<uint16_t>(wp));
        }
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_CLOSE: DestroyWindow(h); return 0;
    default: return DefWindowProcA(h, message, wp, lp);
    }
}

} // namespace

int btn_register_custbutt_class() {
    WNDCLASSA wc{};
    // A class already registered counts as success, which makes repeated calls harmless;
    // registering it twice would fail.
    if (GetClassInfoA(app_instance(), BTN_CUSTBUTT_CLASS, &wc)) return 1;
    wc.lpfnWndProc = custbutt_proc;
    wc.cbWndExtra = CB_EXTRA;
    wc.hInstance = app_instance();
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = BTN_CUSTBUTT_CLASS;
    return RegisterClassA(&wc) ? 1 : 0;
}

int btn_register_bmpbutt_class() {
    WNDCLASSA wc{};
    if (GetClassInfoA(app_instance(), BTN_BMPBUTT_CLASS, &wc)) return 1;
    // Makes the system send double-click messages, which the window procedure treats as presses.
    // The class has no background brush because bb_erase does the erasing.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = bmpbutt_proc;
    wc.cbWndExtra = BB_EXTRA;
    wc.hInstance = app_instance();
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
    wc.lpszClassName = BTN_BMPBUTT_CLASS;
    return RegisterClassA(&wc) ? 1 : 0;
}
