// The button control: push buttons (plain and default), check boxes, radio buttons,
// group boxes and owner-drawn buttons.
#include "platform/user/controls.h"

namespace win::ctl {

namespace {

// Extra bytes: 0 the font, 8 the state (BST_...).
constexpr int kState = 8;

// The check mark, the pushed look and the rest of the BST_ bits share this one slot, so code that
// changes one bit must read the value first and keep the others.
UINT state_of(HWND hwnd) { return static_cast<UINT>(GetWindowLongA(hwnd, kState)); }
void set_state(HWND hwnd, UINT s) {
    // An unchanged state causes no repaint, which keeps the button from flickering while a
    // captured mouse moves about inside it.
    if (s == state_of(hwnd)) return;
    SetWindowLongA(hwnd, kState, static_cast<LONG>(s));
    InvalidateRect(hwnd, nullptr, TRUE);
}
// The kinds are values within BS_TYPEMASK and not separate bits, so they are compared with ==
// after masking. Style bits such as BS_LEFTTEXT lie outside the mask and are tested on their own.
DWORD type_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool is_check(DWORD t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE; }
bool is_radio(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool is_push(DWORD t) { return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON; }

// The radio button's 12 x 12 picture: D dark shadow, S shadow, H highlight, L light,
// W the inside, . transparent.
const char* const radio_art[12] = {
    "....SSSS....", "..SSDDDDSS..", ".SDDWWWWDDH.", ".SDWWWWWWLH.", "SDWWWWWWWWLH", "SDWWWWWWWWLH",
    "SDWWWWWWWWLH", "SDWWWWWWWWLH", ".SDWWWWWWLH.", ".SLLWWWWLLH.", "..HHLLLLHH..", "....HHHH....",
};

// Draws the caption in the colour already set on the DC when enabled. A disabled caption is drawn
// twice, a highlight copy one pixel down and right and then the grey text over it, which makes it
// look engraved. Captions are cut at 511 characters.
void draw_text(HWND hwnd, HDC dc, RECT r, UINT format, bool enabled) {
    char text[512];
    GetWindowTextA(hwnd, text, sizeof text);
    SetBkMode(dc, TRANSPARENT);
    if (enabled) {
        DrawTextA(dc, text, -1, &r, format);
        return;
    }
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    RECT shifted = r;
    OffsetRect(&shifted, 1, 1);
    DrawTextA(dc, text, -1, &shifted, format);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextA(dc, text, -1, &r, format);
}

// Measures the caption and places it in the area: always centred vertically, and horizontally only
// with DT_CENTER. A 13-pixel line in an area 20 high starts (20 - 13) / 2 = 3 pixels down. The
// result also serves as the base of the focus rectangle and of the gap in a group box's frame.
RECT text_extent(HWND hwnd, HDC dc, const RECT& area, UINT format) {
    char text[512];
    GetWindowTextA(hwnd, text, sizeof text);
    RECT calc = area;
    DrawTextA(dc, text, -1, &calc, format | DT_CALCRECT);
    int h = calc.bottom - calc.top, w = calc.right - calc.left;
    RECT out;
    out.left = (format & DT_CENTER) ? area.left + (area.right - area.left - w) / 2 : area.left;
    out.top = area.top + (area.bottom - area.top - h) / 2;
    out.right = out.left + w;
    out.bottom = out.top + h;
    return out;
}

void paint(HWND hwnd, HDC dc) {
    RECT r;
    GetClientRect(hwnd, &r);
    DWORD type = type_of(hwnd);
    UINT state = state_of(hwnd);
    bool enabled = IsWindowEnabled(hwnd) != 0;
    bool focused = GetFocus() == hwnd;
    // The font is selected before anything is measured or drawn, and both ways out of this
    // function put the old one back before the DC is released.
    HGDIOBJ old_font = SelectObject(dc, font_of(hwnd));
    // An owner-drawn button paints nothing itself: the parent receives the DC, the rectangle and
    // the state in WM_DRAWITEM. This happens synchronously, so the structure can live on the
    // stack.
    if (type == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = ((state & BST_PUSHED) ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0) |
                        (enabled ? 0 : ODS_DISABLED);
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = r;
        if (HWND parent = GetParent(hwnd))
            SendMessageA(parent, WM_DRAWITEM, static_cast<WPARAM>(dis.CtlID), reinterpret_cast<LPARAM>(&dis));
        SelectObject(dc, old_font);
        return;
    }
    // Asking the parent also sets the DC's text colour. Group boxes keep that colour, while the
    // other kinds set COLOR_BTNTEXT again before drawing their caption.
    HBRUSH back = colors(hwnd, dc, WM_CTLCOLORBTN);
    if (is_push(type)) {
        // Push buttons ignore the parent's brush and always show the button face.
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        RECT e = r;
        bool def = type == BS_DEFPUSHBUTTON;
        if (def) {
            HBRUSH black = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
            FrameRect(dc, &e, black);
            DeleteObject(black);
            // The default button's black frame takes the outermost pixel, so the edge moves in by
            // one.
            InflateRect(&e, -1, -1);
        }
        if (state & BST_PUSHED) {
            HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
            FrameRect(dc, &e, shadow);
            DeleteObject(shadow);
        } else {
            DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
        }
        RECT t = r;
        // The caption moves with the press, while the focus rectangle below is taken from r and
        // stays in place.
        if (state & BST_PUSHED) OffsetRect(&t, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
        draw_text(hwnd, dc, t, format, enabled);
        if (focused) {
            RECT f = r;
            InflateRect(&f, -4, -4);
            DrawFocusRect(dc, &f);
        }
    } else if (type == BS_GROUPBOX) {
        FillRect(dc, &r, back);
        TEXTMETRICA tm;
        GetTextMetricsA(dc, &tm);
        // The frame starts at half the text height so that its top line runs through the middle of
        // the label: with a 13-pixel font it lies 6 pixels down.
        RECT frame{r.left, r.top + tm.tmHeight / 2, r.right, r.bottom};
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        RECT label = text_extent(hwnd, dc, {r.left + 8, r.top, r.right - 8, r.top + tm.tmHeight}, DT_SINGLELINE);
        if (label.right > label.left) {
            // The background is cleared two pixels to each side of the label, which interrupts the
            // frame line already drawn there. The order frame, gap, text matters; an empty label
            // leaves the line whole.
            RECT gap{label.left - 2, label.top, label.right + 2, label.bottom};
            FillRect(dc, &gap, back);
            draw_text(hwnd, dc, label, DT_SINGLELINE, enabled);
        }
    } else {
        FillRect(dc, &r, back);
        // Radio pictures are 12 pixels square and check boxes 13, and both are centred vertically.
        // In a control 20 high that leaves 4 and 3 pixels above.
        int size = is_radio(type) ? 12 : 13;
        int by = r.top + (r.bottom - r.top - size) / 2;
        bool left_text = (GetWindowLongA(hwnd, GWL_STYLE) & BS_LEFTTEXT) != 0;
        int bx = left_text ? r.right - size : r.left;
        // A grey inside shows both a button held down and a disabled one.
        bool inside_grey = (state & BST_PUSHED) || !enabled;
        COLORREF inside = GetSysColor(inside_grey ? COLOR_BTNFACE : COLOR_WINDOW);
        if (is_radio(type)) {
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x) {
                    char c = radio_art[y][x];
                    if (c == '.') continue;
                    COLORREF px = c == 'D' ? GetSysColor(COLOR_3DDKSHADOW)
                                  : c == 'S' ? GetSysColor(COLOR_BTNSHADOW)
                                  : c == 'H' ? GetSysColor(COLOR_BTNHIGHLIGHT)
                                  : c == 'L' ? GetSysColor(COLOR_3DLIGHT)
                                             : inside;
                    SetPixelV(dc, bx + x, by + y, px);
                }
            if (state & BST_CHECKED) {
                COLORREF dot = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
                // Two crossing bars, 2 x 4 and 4 x 2, make a 4 x 4 dot without its corners, in the
                // middle of the 12 x 12 picture.
                fill(dc, {bx + 5, by + 4, bx + 7, by + 8}, dot);
                fill(dc, {bx + 4, by + 5, bx + 8, by + 7}, dot);
            }
        } else {
            RECT box{bx, by, bx + size, by + size};
            // The whole box is filled first and the two-pixel sunken edge then drawn over its
            // border.
            fill(dc, box, inside);
            DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT);
            UINT check = state & (BST_CHECKED | BST_INDETERMINATE);
            if (check) {
                // The indeterminate state uses the same tick as the checked one but in shadow
                // grey, as does a disabled box.
                COLORREF mark = GetSysColor(enabled && check == BST_CHECKED ? COLOR_WINDOWTEXT : COLOR_BTNSHADOW);
                // The tick: three pixels thick, down from the left and up to the right.
                for (int i = 0; i < 7; ++i) {
                    int x = bx + 3 + i;
                    // The tops of the columns run 5, 6, 7 and then 6, 5, 4, 3 below the box's top,
                    // so the tick turns at its third column.
                    int y = i < 3 ? by + 5 + i : by + 7 - (i - 2);
                    fill(dc, {x, y, x + 1, y + 3}, mark);
                }
            }
        }
        // Four pixels separate the picture from the caption, on whichever side the caption lies.
        RECT area = left_text ? RECT{r.left, r.top, r.right - size - 4, r.bottom}
                              : RECT{r.left + size + 4, r.top, r.right, r.bottom};
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        RECT label = text_extent(hwnd, dc, area, DT_SINGLELINE);
        draw_text(hwnd, dc, label, DT_SINGLELINE, enabled);
        if (focused) {
            RECT f{label.left - 1, label.top, label.right + 1, label.bottom + 1};
            // A long caption can reach past the control, so the focus rectangle is cut to the
            // client area to keep its far edges visible.
            IntersectRect(&f, &f, &r);
            DrawFocusRect(dc, &f);
        }
    }
    SelectObject(dc, old_font);
}

// The radio buttons of the group of `hwnd` in its parent: from the WS_GROUP button at
// or before it to the next WS_GROUP control.
void uncheck_group(HWND hwnd) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    // GetNextDlgGroupItem goes round the group and comes back to where it started, so reaching
    // hwnd again ends the loop. The class is checked before the type because the same style bits
    // mean other things in other controls.
    for (HWND h = GetNextDlgGroupItem(parent, hwnd, FALSE); h && h != hwnd; h = GetNextDlgGroupItem(parent, h, FALSE))
        if (is_class(h, "BUTTON") && is_radio(type_of(h))) SendMessageA(h, BM_SETCHECK, BST_UNCHECKED, 0);
}

// Carries out a completed click, whether from the mouse, the space bar or BM_CLICK. The automatic
// kinds change their own check first, so the parent finds the new state when BN_CLICKED arrives.
// The others leave their check to the parent.
void click(HWND hwnd) {
    DWORD type = type_of(hwnd);
    UINT state = state_of(hwnd);
    if (type == BS_AUTOCHECKBOX) SendMessageA(hwnd, BM_SETCHECK, (state & BST_CHECKED) ? BST_UNCHECKED : BST_CHECKED, 0);
    else if (type == BS_AUTO3STATE)
        SendMessageA(hwnd, BM_SETCHECK, (state & BST_CHECKED) ? BST_INDETERMINATE : (state & BST_INDETERMINATE) ? BST_UNCHECKED : BST_CHECKED, 0);
    else if (type == BS_AUTORADIOBUTTON) {
        // The others are cleared before this one is set, so two buttons of the group are not left
        // checked together.
        uncheck_group(hwnd);
        SendMessageA(hwnd, BM_SETCHECK, BST_CHECKED, 0);
    }
    notify(hwnd, BN_CLICKED);
}

// Mouse coordinates are signed, since a captured mouse can be left of or above the control; the
// GET_ macros keep the sign.
bool inside(HWND hwnd, LPARAM lParam) {
    RECT r;
    GetClientRect(hwnd, &r);
    return PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != 0;
}

} // namespace

LRESULT button_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result;
    // Font messages are answered first; for anything else result stays unset and must not be used.
    if (font_message(hwnd, message, wParam, lParam, &result)) return result;
    DWORD type = type_of(hwnd);
    switch (message) {
    case WM_GETDLGCODE:
        // These codes tell the dialog manager how to treat the button: a group box is skipped like
        // static text, and the push button codes let it move the default look from one button to
        // another.
        if (type == BS_GROUPBOX) return DLGC_STATIC;
        if (is_radio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        return DLGC_BUTTON;
    case WM_PAINT: return paint_message(hwnd, [&](HDC dc) { paint(hwnd, dc); });
    // Reported as erased because painting fills the background itself, or leaves it to the parent
    // for an owner-drawn button. Erasing here as well would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT: {
        // The text must be stored before the repaint is requested; the other three messages have
        // nothing to store.
        LRESULT r = message == WM_SETTEXT ? DefWindowProcA(hwnd, message, wParam, lParam) : 0;
        // A button that loses the focus while the space bar is down comes up without a click,
        // because the key's release will go to another window.
        if (message == WM_KILLFOCUS && (state_of(hwnd) & BST_PUSHED)) set_state(hwnd, state_of(hwnd) & ~BST_PUSHED);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (type == BS_GROUPBOX) return 0;
        SetFocus(hwnd);
        // With the capture, the button sees the release even when the mouse has left it, so it
        // cannot stay pushed.
        SetCapture(hwnd);
        set_state(hwnd, state_of(hwnd) | BST_PUSHED);
        return 0;
    case WM_MOUSEMOVE:
        if (GetCapture() == hwnd) {
            UINT s = state_of(hwnd);
            // Dragging off the button raises it and dragging back presses it again, showing
            // whether a release now would count as a click.
            set_state(hwnd, inside(hwnd, lParam) ? (s | BST_PUSHED) : (s & ~BST_PUSHED));
        }
        return 0;
    case WM_LBUTTONUP:
        // A release without the capture belongs to a press that did not start here, or that was
        // interrupted.
        if (GetCapture() != hwnd) return 0;
        // The capture is given up and the button raised before the click is reported, because the
        // parent's handler may open a dialog or run for a long time.
        ReleaseCapture();
        set_state(hwnd, state_of(hwnd) & ~BST_PUSHED);
        if (inside(hwnd, lParam)) click(hwnd);
        return 0;
    case WM_KEYDOWN:
        if (wParam == static_cast<WPARAM>(VK_SPACE) && type != BS_GROUPBOX) set_state(hwnd, state_of(hwnd) | BST_PUSHED);
        return 0;
    case WM_KEYUP:
        // The click comes on the key's release and only if the button is still pushed, so a space
        // bar pressed in another control and released here does nothing.
        if (wParam == static_cast<WPARAM>(VK_SPACE) && (state_of(hwnd) & BST_PUSHED)) {
            set_state(hwnd, state_of(hwnd) & ~BST_PUSHED);
            click(hwnd);
        }
        return 0;
    case BM_CLICK:
        click(hwnd);
        return 0;
    case BM_GETCHECK: return state_of(hwnd) & (BST_CHECKED | BST_INDETERMINATE);
    case BM_SETCHECK:
        if (is_check(type) || is_radio(type)) {
            UINT check = static_cast<UINT>(wParam) & (BST_CHECKED | BST_INDETERMINATE);
            // A two-state button has no indeterminate look, so BST_INDETERMINATE (2) is taken as
            // BST_CHECKED (1).
            if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) check = BST_CHECKED;
            // Only the check bits are replaced; a button that is held down stays pushed.
            set_state(hwnd, (state_of(hwnd) & ~(BST_CHECKED | BST_INDETERMINATE)) | check);
        }
        return 0;
    case BM_GETSTATE: return state_of(hwnd) | (GetFocus() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTATE: {
        UINT s = state_of(hwnd);
        // Changes the pushed look only and reports no click.
        set_state(hwnd, wParam ? (s | BST_PUSHED) : (s & ~BST_PUSHED));
        return 0;
    }
    case BM_SETSTYLE: {
        LONG style = GetWindowLongA(hwnd, GWL_STYLE);
        // The low 16 bits hold the button's own styles and are replaced as a whole. The high half,
        // with WS_VISIBLE, WS_CHILD and the like, is kept.
        SetWindowLongA(hwnd, GWL_STYLE, (style & ~0xFFFF) | static_cast<LONG>(wParam & 0xFFFF));
        if (LOWORD(static_cast<uintptr_t>(lParam))) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace win::ctl
