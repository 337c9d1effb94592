// The combo box: a field (an edit field for CBS_DROPDOWN, the chosen item for
// CBS_DROPDOWNLIST) with a button that drops down a list of items. The items live in the
// list, a list box shown as a top-most popup below the field; the CB_ messages are the
// list box's under other numbers. A CBS_SIMPLE box has an edit field and no button: its
// list is a child below the field, always shown.
#include "platform/screen.h"
#include "platform/user/controls.h"
#include "platform/user/text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace win::ctl {

namespace {

// Runs a combo box as a thin parent around a list box and, for two of its three styles, an edit
// field. The per-window record is made at WM_NCCREATE, filled at WM_CREATE and erased at
// WM_NCDESTROY. Items and selection live in the list alone, so the field is refreshed from it
// after a change. Keys reach field_key from the box or from its subclassed edit field; drop_down
// and combo_close_up open and close the list and report this to the parent, whose handlers may
// destroy the box, so the record is looked up again after some notifications.
struct Combo {
    HWND edit = nullptr;  // CBS_DROPDOWN and CBS_SIMPLE
    HWND list = nullptr;
    bool simple = false;  // CBS_SIMPLE: the list never drops down, it is always there
    int field = 0;        // the field's height
    bool dropped = false;
    int list_height = 0;       // the height the template gave the dropped list
    LRESULT before_drop = -1;  // the selection when the list dropped, for Esc
};

// A map keeps an entry's address when others are added or removed, so a Combo& stays good while
// more boxes are created. It ends when the box's own entry is erased, which a parent can cause
// from inside a notification.
std::map<HWND, Combo> combos;
// The procedure the edit fields had before they were subclassed. It is stored once and shared,
// since they are all of the EDIT class.
WNDPROC edit_base = nullptr;

Combo* combo_of(HWND h) {
    auto it = combos.find(h);
    return it == combos.end() ? nullptr : &it->second;
}

RECT button_rect(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    // Two pixels are left for the sunken edge. In a box 100 wide with scroll bars 16 wide, the
    // button spans x from 82 to 98.
    return RECT{r.right - 2 - GetSystemMetrics(SM_CXVSCROLL), 2, r.right - 2, r.bottom - 2};
}

// The field of a simple box spans its width above the list.
RECT simple_field_rect(HWND hwnd, const Combo& c) {
    RECT r;
    GetClientRect(hwnd, &r);
    return RECT{0, 0, r.right, c.field};
}

std::string item_text(HWND list, LRESULT i) {
    LRESULT n = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (n < 0) return std::string();
    // LB_GETTEXT also writes a terminating null, so the buffer is one byte longer than the text
    // and is trimmed afterwards. A negative length means there is no such item and gives an empty
    // string.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(n));
    return s;
}

// The field shows the selected item.
void show_selection(HWND hwnd, Combo& c) {
    if (c.edit) {
        LRESULT sel = SendMessageA(c.list, LB_GETCURSEL, 0, 0);
        // With nothing selected the edit field is left alone, so text the user typed survives.
        if (sel >= 0) {
            SetWindowTextA(c.edit, item_text(c.list, sel).c_str());
            // Selecting from 0 to -1 marks the whole text, so typing replaces it.
            SendMessageA(c.edit, EM_SETSEL, 0, -1);
        }
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

void select(HWND hwnd, Combo& c, LRESULT index, bool notify_change) {
    LRESULT old = SendMessageA(c.list, LB_GETCURSEL, 0, 0);
    SendMessageA(c.list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    show_selection(hwnd, c);
    // The selection is read back and compared instead of trusting the index, so choosing the same
    // item again reports nothing.
    if (notify_change && SendMessageA(c.list, LB_GETCURSEL, 0, 0) != old) notify(hwnd, CBN_SELCHANGE);
}

void drop_down(HWND hwnd, Combo& c) {
    if (c.dropped || c.simple) return;
    // The parent hears of the drop before the list is measured, so it can fill the list at this
    // moment and have the new items counted.
    notify(hwnd, CBN_DROPDOWN);
    Combo* again = combo_of(hwnd);
    // The parent's handler may have destroyed the box, and then c no longer refers to anything.
    if (!again || !IsWindow(again->list)) return;
    c.dropped = true;
    // Read after the notification, so that Esc goes back to a selection that fits the items the
    // parent has just put in.
    c.before_drop = SendMessageA(c.list, LB_GETCURSEL, 0, 0);
    RECT wr;
    GetWindowRect(hwnd, &wr);
    // As high as the items need, within the template's height, below the field (above it
    // when the screen ends first).
    int count = static_cast<int>(SendMessageA(c.list, LB_GETCOUNT, 0, 0));
    int item = static_cast<int>(SendMessageA(c.list, LB_GETITEMHEIGHT, 0, 0));
    // Two pixels are for the border. With items 13 high and a template height of 100, 5 items give
    // 67 and 20 items are held to 100. An empty list still gets room for one row.
    int height = std::max(item + 2, std::min(c.list_height, std::max(1, count) * item + 2));
    int y = wr.bottom;
    if (y + height > screen().height) y = std::max(0, static_cast<int>(wr.top) - height);
    // The list is shown without being activated, so the focus stays in the box and the keys keep
    // coming here.
    SetWindowPos(c.list, HWND_TOP, wr.left, y, wr.right - wr.left, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    LRESULT sel = SendMessageA(c.list, LB_GETCURSEL, 0, 0);
    if (sel >= 0) SendMessageA(c.list, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);  // in view
    // With the capture the list also gets clicks made outside it, and so can tell when it should
    // close.
    SetCapture(c.list);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// The keys of the field: the arrows choose the neighbouring item, F4 and Alt+Down open or
// close the list, Enter takes and Esc drops what the open list shows.
bool field_key(HWND hwnd, Combo& c, UINT message, int vk) {
    // A key pressed with Alt arrives as WM_SYSKEYDOWN, so the message itself tells whether Alt is
    // down.
    bool alt = message == WM_SYSKEYDOWN;
    if (!c.simple && (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP)))) {
        if (c.dropped) combo_close_up(hwnd, true);
        else drop_down(hwnd, c);
        return true;
    }
    if (alt) return false;
    if (c.dropped && (vk == VK_RETURN || vk == VK_ESCAPE)) {
        combo_close_up(hwnd, vk == VK_RETURN);
        return true;
    }
    int count = static_cast<int>(SendMessageA(c.list, LB_GETCOUNT, 0, 0));
    // With no items the arrows are still taken, so that they do nothing instead of reaching the
    // default handling.
    if (count == 0) return vk == VK_UP || vk == VK_DOWN;
    LRESULT sel = SendMessageA(c.list, LB_GETCURSEL, 0, 0);
    LRESULT to;
    switch (vk) {
    // Both arrows start at the first item when nothing is selected, and stop at the ends without
    // going round.
    case VK_UP: to = sel < 0 ? 0 : std::max<LRESULT>(0, sel - 1); break;
    case VK_DOWN: to = sel < 0 ? 0 : std::min<LRESULT>(count - 1, sel + 1); break;
    case VK_HOME:
        // In an edit field Home and End move the caret, so they are passed on; only a box without
        // one uses them to choose.
        if (c.edit) return false;
        to = 0;
        break;
    case VK_END:
        if (c.edit) return false;
        to = count - 1;
        break;
    default: return false;
    }
    // While the list is open only its own selection moves. The field and the parent learn of it in
    // combo_close_up, which is what makes Esc able to undo it.
    if (c.dropped) SendMessageA(c.list, LB_SETCURSEL, static_cast<WPARAM>(to), 0);
    else select(hwnd, c, to, true);
    return true;
}

LRESULT dialog_code(Combo& c) {
    // Without these codes the dialog manager would use the arrows to move between controls.
    LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
    if (c.dropped) code |= DLGC_WANTALLKEYS;  // Enter and Esc close the list, not the dialog
    return code;
}

// The edit field of a CBS_DROPDOWN box passes the combo box's keys to it.
LRESULT combo_edit_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The edit field is a direct child of its box, so the parent's handle finds the record. Once
    // the record is erased, messages fall through to the plain edit procedure.
    HWND box = GetParent(hwnd);
    Combo* c = combo_of(box);
    if (c) {
        switch (message) {
        // The edit field's own needs are kept and the box's added to them.
        case WM_GETDLGCODE: return edit_proc(hwnd, message, wParam, lParam) | dialog_code(*c);
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (field_key(box, *c, message, static_cast<int>(wParam))) return 0;
            break;
        case WM_CHAR:
            if (c->dropped && (wParam == '\r' || wParam == 27)) return 0;
            break;
        default: break;
        }
    }
    return CallWindowProcA(edit_base, hwnd, message, wParam, lParam);
}

void paint(HWND hwnd, Combo& c, HDC dc) {
    RECT r;
    GetClientRect(hwnd, &r);
    bool enabled = IsWindowEnabled(hwnd) != 0;
    HBRUSH back = colors(hwnd, dc, WM_CTLCOLOREDIT);
    // Only the field is painted in a simple box; the area below belongs to the list, which is a
    // child window and paints itself.
    if (c.simple) r = simple_field_rect(hwnd, c);
    FillRect(dc, &r, enabled ? back : GetSysColorBrush(COLOR_BTNFACE));
    RECT edge = r;
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    if (c.simple) return;
    RECT b = button_rect(hwnd);
    fill(dc, b, GetSysColor(COLOR_BTNFACE));
    if (c.dropped) FrameRect(dc, &b, GetSysColorBrush(COLOR_BTNSHADOW));
    else DrawEdge(dc, &b, EDGE_RAISED, BF_RECT);
    // The arrow moves one pixel right and down while the list is open, to match the pressed
    // button.
    int cx = (b.left + b.right) / 2 + (c.dropped ? 1 : 0), cy = (b.top + b.bottom) / 2 - 1 + (c.dropped ? 1 : 0);
    COLORREF ink = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    // Four rows, 7, 5, 3 and 1 pixels wide, form the arrow pointing down.
    for (int i = 0; i < 4; ++i) fill(dc, {cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1}, ink);
    // The edit field covers this area and draws its own text.
    if (c.edit) return;
    // The chosen item, highlighted while the box has the focus.
    RECT field{3, 3, b.left - 1, r.bottom - 3};
    LRESULT sel = SendMessageA(c.list, LB_GETCURSEL, 0, 0);
    bool focused = GetFocus() == hwnd;
    // While the list is open the highlight is shown there, so the field goes without it and
    // without the focus rectangle.
    if (focused && !c.dropped) fill(dc, field, GetSysColor(COLOR_HIGHLIGHT));
    if (sel >= 0) {
        HGDIOBJ old = SelectObject(dc, font_of(hwnd));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : focused && !c.dropped ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT text = field;
        text.left += 2;
        // DT_NOPREFIX shows an & in an item as it is instead of underlining the next letter.
        DrawTextA(dc, item_text(c.list, sel).c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
    }
    if (focused && !c.dropped) DrawFocusRect(dc, &field);
}

// The CB_ messages that are the list box's own.
UINT list_message(UINT message) {
    // These need nothing but a new number, as their parameters and results are the same. Messages
    // such as CB_SETCURSEL and CB_RESETCONTENT are missing because they change the field too; 0
    // sends them on to combobox_proc's own cases.
    switch (message) {
    case CB_ADDSTRING: return LB_ADDSTRING;
    case CB_INSERTSTRING: return LB_INSERTSTRING;
    case CB_DELETESTRING: return LB_DELETESTRING;
    case CB_GETCOUNT: return LB_GETCOUNT;
    case CB_GETCURSEL: return LB_GETCURSEL;
    case CB_GETLBTEXT: return LB_GETTEXT;
    case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
    case CB_FINDSTRING: return LB_FINDSTRING;
    case CB_GETITEMDATA: return LB_GETITEMDATA;
    case CB_SETITEMDATA: return LB_SETITEMDATA;
    default: return 0;
    }
}

} // namespace

void combo_close_up(HWND hwnd, bool accept) {
    Combo* c = combo_of(hwnd);
    if (!c || !c->dropped) return;
    // Cleared before anything else, because giving up the capture or hiding the list can send
    // messages that lead back here; a nested call then returns at once.
    c->dropped = false;
    if (GetCapture() == c->list) ReleaseCapture();
    ShowWindow(c->list, SW_HIDE);
    // Taken before a cancel puts the old selection back. If item 2 was selected at the drop and
    // the user moved to 5, accepting reports a change from 2 to 5, while cancelling restores 2 and
    // reports none.
    LRESULT now = SendMessageA(c->list, LB_GETCURSEL, 0, 0);
    if (!accept) SendMessageA(c->list, LB_SETCURSEL, static_cast<WPARAM>(c->before_drop), 0);
    show_selection(hwnd, *c);
    if (accept && now != c->before_drop) notify(hwnd, CBN_SELCHANGE);
    // The parent may destroy the box while handling CBN_SELCHANGE, so the record is looked up
    // again before the second notification.
    if (combo_of(hwnd)) notify(hwnd, CBN_CLOSEUP);
}

LRESULT combobox_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // The record must exist before WM_CREATE, which fills it in through the lookup below.
        combos[hwnd] = Combo{};
        // Scroll bars asked of the box belong to its list.
        LONG style = GetWindowLongA(hwnd, GWL_STYLE);
        SetWindowLongA(hwnd, GWL_STYLE, style & ~static_cast<LONG>(WS_VSCROLL | WS_HSCROLL));
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    Combo* found = combo_of(hwnd);
    // Covers messages that come before WM_NCCREATE or after the record is erased.
    if (!found) return DefWindowProcA(hwnd, message, wParam, lParam);
    Combo& c = *found;
    if (UINT lm = list_message(message)) {
        LRESULT r = SendMessageA(c.list, lm, wParam, lParam);
        // These can change which item is selected or where it stands, so the field is drawn again.
        if (message == CB_DELETESTRING || message == CB_INSERTSTRING || message == CB_ADDSTRING)
            InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    switch (message) {
    case WM_CREATE: {
        const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        DWORD style = static_cast<DWORD>(cs->style);
        // The template's height includes the list: the field keeps the height of one line
        // of text. A simple box keeps the whole height, its list lying below the field.
        int height = font_height(hwnd) + 8;
        c.field = height;
        c.simple = (style & 0x3) == CBS_SIMPLE;
        // A template that gives only the field's height, or less, still gets a list as high as the
        // field.
        c.list_height = std::max(height, cs->cy - height);
        DWORD sort = (style & CBS_SORT) ? LBS_SORT : 0;
        if (c.simple) {
            c.list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | sort, 0,
                                     height, cs->cx, c.list_height, hwnd,
                                     reinterpret_cast<HMENU>(static_cast<uintptr_t>(1000)), cs->hInstance, nullptr);
        } else {
            // Shrinks the window to its field; SWP_NOMOVE makes the zero position count for
            // nothing. This must come before button_rect is used below, which reads the new client
            // size.
            SetWindowPos(hwnd, nullptr, 0, 0, cs->cx, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            // The list is a popup and not a child because a child would be clipped to the box,
            // which is now only one line high.
            c.list = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "LISTBOX", "", WS_POPUP | WS_BORDER | WS_VSCROLL | sort,
                                     0, 0, cs->cx, c.list_height, hwnd,
                                     reinterpret_cast<HMENU>(static_cast<uintptr_t>(1000)), cs->hInstance, nullptr);
        }
        Combo* again = combo_of(hwnd);
        // Returning -1 makes the window's creation fail. The record is checked too, since creating
        // the list can run other code.
        if (!c.list || !again) return -1;
        if (!c.simple) listbox_attach_combo(c.list, hwnd);
        if ((style & 0x3) == CBS_DROPDOWN || c.simple) {
            // The edit field sits three pixels in from the box's edge and ends one pixel short of
            // the button. A simple box has no button, so its field runs to three pixels from the
            // right edge.
            const int right = c.simple ? cs->cx - 3 : button_rect(hwnd).left - 1;
            c.edit = CreateWindowExA(0, "EDIT", cs->lpszName ? cs->lpszName : "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                                     3, 3, right - 3, height - 6, hwnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(1001)),
                                     cs->hInstance, nullptr);
            if (!c.edit) return -1;
            WNDPROC base = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(c.edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&combo_edit_proc)));
            // Only the first edit field sets this, so that later boxes do not replace it.
            if (!edit_base) edit_base = base;
        }
        return 0;
    }
    case WM_NCDESTROY: {
        // The handle is copied first because c is gone after the erase. Erasing before the list is
        // destroyed means that messages sent meanwhile no longer find a half-dismantled box.
        HWND list = c.list;
        combos.erase(hwnd);
        if (IsWindow(list)) DestroyWindow(list);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    case WM_SETFONT:
        // Done here and not by font_message because the list and the edit field must get the same
        // font.
        SetWindowLongPtrA(hwnd, 0, static_cast<LONG_PTR>(wParam));
        SendMessageA(c.list, WM_SETFONT, wParam, 0);
        if (c.edit) SendMessageA(c.edit, WM_SETFONT, wParam, 0);
        if (LOWORD(static_cast<uintptr_t>(lParam))) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return GetWindowLongPtrA(hwnd, 0);
    case WM_SETREDRAW:
        SendMessageA(c.list, WM_SETREDRAW, wParam, 0);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_GETDLGCODE: return dialog_code(c);
    case WM_PAINT: return paint_message(hwnd, [&](HDC dc) { paint(hwnd, c, dc); });
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE:
        if (c.edit) EnableWindow(c.edit, wParam != 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETFOCUS:
        if (c.edit) {
            // The box hands the focus on to its edit field. CBN_SETFOCUS is then sent when
            // EN_SETFOCUS comes back through WM_COMMAND, so it is not sent here.
            SetFocus(c.edit);
            SendMessageA(c.edit, EM_SETSEL, 0, -1);
            return 0;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        notify(hwnd, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        // With an edit field, the box loses the focus merely by passing it on; the real loss is
        // told by EN_KILLFOCUS.
        if (c.edit) return 0;
        // Leaving the box cancels an open list, as Esc does.
        combo_close_up(hwnd, false);
        InvalidateRect(hwnd, nullptr, TRUE);
        notify(hwnd, CBN_KILLFOCUS);
        return 0;
    case WM_COMMAND:
        // A simple box's list: a click chooses into the field.
        if (c.simple && reinterpret_cast<HWND>(lParam) == c.list) {
            if (HIWORD(wParam) == LBN_SELCHANGE) {
                show_selection(hwnd, c);
                notify(hwnd, CBN_SELCHANGE);
            } else if (HIWORD(wParam) == LBN_DBLCLK) {
                notify(hwnd, CBN_DBLCLK);
            }
            return 0;
        }
        // The edit field's news, told as the combo box's.
        if (reinterpret_cast<HWND>(lParam) == c.edit && c.edit) {
            switch (HIWORD(wParam)) {
            case EN_CHANGE: notify(hwnd, CBN_EDITCHANGE); break;
            case EN_SETFOCUS: notify(hwnd, CBN_SETFOCUS); break;
            case EN_KILLFOCUS:
                combo_close_up(hwnd, false);
                // Closing the list notifies the parent, which may destroy the box.
                if (combo_of(hwnd)) notify(hwnd, CBN_KILLFOCUS);
                break;
            default: break;
            }
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SetFocus(hwnd);
        // Moving the focus runs the parent's handlers, so the record is looked up again and c is
        // not used after this.
        Combo* again = combo_of(hwnd);
        if (!again) return 0;
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT b = button_rect(hwnd);
        // With an edit field only the button opens the list; without one the whole field does.
        if (!again->edit || PtInRect(&b, p)) {
            if (again->dropped) combo_close_up(hwnd, false);
            else drop_down(hwnd, *again);
        }
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (field_key(hwnd, c, message, static_cast<int>(wParam))) return 0;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_CHAR: {
        // A letter chooses the next item that starts with it.
        if (c.edit || wParam < 0x20) return 0;
        char s[2] = {static_cast<char>(wParam), 0};
        // The search starts after the current item, so pressing the same letter again steps
        // through the items that begin with it.
        LRESULT at = SendMessageA(c.list, LB_FINDSTRING, static_cast<WPARAM>(SendMessageA(c.list, LB_GETCURSEL, 0, 0)),
                                  reinterpret_cast<LPARAM>(s));
        if (at >= 0) {
            if (c.dropped) SendMessageA(c.list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
            else select(hwnd, c, at, true);
        }
        return 0;
    }
    case WM_SETTEXT:
        if (c.edit) return SendMessageA(c.edit, WM_SETTEXT, wParam, lParam);
        return CB_ERR;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        if (c.edit) return SendMessageA(c.edit, message, wParam, lParam);
        LRESULT sel = SendMessageA(c.list, LB_GETCURSEL, 0, 0);
        std::string t = sel >= 0 ? item_text(c.list, sel) : std::string();
        if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(t.size());
        char* out = reinterpret_cast<char*>(lParam);
        if (!out || wParam == 0) return 0;
        // One byte is kept for the null: a buffer of 4 receives 3 characters of a longer text. The
        // count returned leaves the null out.
        size_t n = std::min<size_t>(t.size(), wParam - 1);
        std::memcpy(out, t.data(), n);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case CB_RESETCONTENT:
        SendMessageA(c.list, LB_RESETCONTENT, 0, 0);
        if (c.edit) SetWindowTextA(c.edit, "");
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case CB_SETCURSEL: {
        LRESULT n = SendMessageA(c.list, LB_GETCOUNT, 0, 0);
        // The index is taken as signed so that -1, which clears the selection, is seen as negative
        // and not as a huge number.
        intptr_t i = static_cast<intptr_t>(wParam);
        select(hwnd, c, i, false);
        // Clearing the selection leaves the edit text alone in show_selection, so it is emptied
        // here. Even a deliberate -1 answers CB_ERR.
        if (i < 0 || i >= n) {
            if (c.edit) SetWindowTextA(c.edit, "");
            return CB_ERR;
        }
        return i;
    }
    case CB_FINDSTRINGEXACT: {
        const char* want = reinterpret_cast<const char*>(lParam);
        LRESULT n = SendMessageA(c.list, LB_GETCOUNT, 0, 0);
        if (!want || n <= 0) return CB_ERR;
        // A start beyond the end is held to the last item, which makes the search begin at the
        // first.
        intptr_t start = static_cast<intptr_t>(wParam) < 0 ? -1 : std::min<intptr_t>(static_cast<intptr_t>(wParam), n - 1);
        for (LRESULT k = 1; k <= n; ++k) {
            // Visits each item once, starting after start and ending on it. With 5 items and start
            // 2 the order is 3, 4, 0, 1, 2; with start -1 it is 0 to 4. Adding n keeps the sum
            // from being negative.
            LRESULT i = (start + k + n) % n;
            if (lstrcmpiA(item_text(c.list, i).c_str(), want) == 0) return i;
        }
        return CB_ERR;
    }
    case CB_SELECTSTRING: {
        LRESULT at = SendMessageA(c.list, LB_FINDSTRING, wParam, lParam);
        if (at < 0) return CB_ERR;
        // A selection made by message is not reported; CBN_SELCHANGE is for the user's choices.
        select(hwnd, c, at, false);
        return at;
    }
    case CB_SHOWDROPDOWN:
        if (wParam) drop_down(hwnd, c);
        else combo_close_up(hwnd, false);
        return TRUE;
    case CB_GETDROPPEDSTATE: return c.dropped ? TRUE : FALSE;
    case CB_LIMITTEXT:
        if (c.edit) SendMessageA(c.edit, EM_LIMITTEXT, wParam, 0);
        return TRUE;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace win::ctl
