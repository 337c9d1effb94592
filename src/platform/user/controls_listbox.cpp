// The list box control: single and multiple selection, sorting, owner-drawn items of
// one height, item data, scrolling that keeps the focused item in view, and a horizontal
// scroll over the width its owner gives the items (the horizontal extent).
#include "platform/user/controls.h"
#include "platform/user/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace win::ctl {

namespace {

// Keeps the items, focus and scroll position of each list box in a map keyed by window and serves
// the list box messages from it. Mouse and keyboard input mostly ends in set_caret, which moves
// the focus, updates the selection, scrolls the item into view and may notify the owner. Scroll
// positions may be set out of range by callers; sync_bar and sync_across clamp them and update the
// bars, so they must run after changes to items, sizes or offsets. A list that belongs to a combo
// box has its mouse messages taken first by combo_mouse. WM_NCCREATE must make the entry before
// the other handlers can work.
struct Entry {
    std::string text;
    std::string host;  // the host's spelling of the text (UTF-8), shown in its place when set
    // Set by LB_SETITEMDATA. In an owner-drawn box without strings, insert also stores the value
    // passed for the item here.
    uintptr_t data = 0;
    // Selection is kept per item for both kinds of box. In a single-selection box, set_caret
    // clears the other flags before it sets one.
    bool selected = false;
};

struct ListBox {
    std::vector<Entry> items;
    int caret = -1;  // the focused item (the selection of a single-selection box)
    int top = 0;
    // Zero means not measured yet; height_of fills it in on first use and a new font sets it back
    // to zero.
    int item_height = 0;
    bool scrolls = false;  // created with WS_VSCROLL: the bar shows while the items do not fit
    // Created with WS_HSCROLL: the bar shows while the extent (the items' width, in pixels)
    // is wider than the list; `left` is how far the items are scrolled to the left.
    bool scrolls_across = false;
    // Comes from LB_SETHORIZONTALEXTENT and is not measured from the item texts.
    int extent = 0;
    int left = 0;
    HWND combo = nullptr;  // the combo box whose dropped-down list this is
};

std::map<HWND, ListBox> boxes;

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)); }
bool multiple(HWND h) { return (style_of(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool owner_drawn(HWND h) { return (style_of(h) & LBS_OWNERDRAWFIXED) != 0; }
// Without strings, an item is just the owner's value in data, so sorting and the jump to a typed
// letter are skipped.
bool has_strings(HWND h) { return !owner_drawn(h) || (style_of(h) & LBS_HASSTRINGS); }

int height_of(HWND hwnd, ListBox& b) {
    // The height is cached, so the parent is asked to measure only when there is no stored value.
    if (b.item_height > 0) return b.item_height;
    b.item_height = font_height(hwnd);
    if (owner_drawn(hwnd)) {
        // The font height is offered as the starting value, so a parent that does not answer
        // leaves a usable height.
        MEASUREITEMSTRUCT mis{ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, 0,
                              static_cast<UINT>(b.item_height), 0};
        if (HWND parent = GetParent(hwnd)) SendMessageA(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
        // Takes only 1 to 255 from the parent; anything else keeps the font height. The result is
        // used as a divisor, so zero must not get through.
        if (mis.itemHeight > 0 && mis.itemHeight < 256) b.item_height = static_cast<int>(mis.itemHeight);
    }
    return b.item_height;
}

int visible_count(HWND hwnd, ListBox& b) {
    RECT r;
    GetClientRect(hwnd, &r);
    // Counts whole rows: a client height of 100 with rows of 16 gives 6. The minimum of 1 keeps
    // paging and the scroll limits working in a very low box.
    return std::max(1, static_cast<int>(r.bottom) / height_of(hwnd, b));
}

// Keeps the items' scroll across within the extent and its bar in step with it.
void sync_across(HWND hwnd, ListBox& b) {
    RECT r;
    GetClientRect(hwnd, &r);
    // With an extent of 300 and a client width of 200, left may go up to 100. If the items are
    // narrower than the box the difference is negative and left becomes 0.
    b.left = std::max(0, std::min(b.left, b.extent - static_cast<int>(r.right)));
    if (!b.scrolls_across) return;
    const bool needed = b.extent > r.right || (style_of(hwnd) & LBS_DISABLENOSCROLL);
    // WS_HSCROLL in the live style tells whether the bar is showing now. ShowScrollBar is called
    // only on a change, because it alters the client area and can bring on a WM_SIZE that leads
    // back here.
    if (needed != ((style_of(hwnd) & WS_HSCROLL) != 0)) {
        ShowScrollBar(hwnd, SB_HORZ, needed);
        // The bar has just come or gone, so the rectangle read earlier is out of date.
        GetClientRect(hwnd, &r);
        b.left = std::max(0, std::min(b.left, b.extent - static_cast<int>(r.right)));
    }
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, b.extent - 1), static_cast<UINT>(r.right),
                  b.left, 0};
    SetScrollInfo(hwnd, SB_HORZ, &si, TRUE);
}

void scroll_across(HWND hwnd, ListBox& b, int left) {
    const int old = b.left;
    // Callers may pass any value, even a negative one. Comparing with the old value after the
    // clamp avoids a repaint when the list is already at its limit.
    b.left = left;
    sync_across(hwnd, b);
    if (b.left != old) InvalidateRect(hwnd, nullptr, TRUE);
}

// Keeps the top item within the list and the scroll bars in step with it.
void sync_bar(HWND hwnd, ListBox& b) {
    // Runs first because a horizontal bar takes height from the client area and so changes how
    // many rows fit.
    sync_across(hwnd, b);
    int n = visible_count(hwnd, b);
    int count = static_cast<int>(b.items.size());
    // With 30 items and 8 rows, top may be at most 22. When all the items fit, it becomes 0.
    b.top = std::max(0, std::min(b.top, count - n));
    if (!b.scrolls) return;
    // LBS_DISABLENOSCROLL asks for the bar to stay even when there is nothing to scroll.
    bool needed = count > n || (style_of(hwnd) & LBS_DISABLENOSCROLL);
    bool shown = (style_of(hwnd) & WS_VSCROLL) != 0;
    if (needed != shown) {
        ShowScrollBar(hwnd, SB_VERT, needed);
        n = visible_count(hwnd, b);
    }
    // Together with the page, a maximum of count - 1 stops the thumb at count - n, the same limit
    // as for top.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count - 1), static_cast<UINT>(n), b.top, 0};
    SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

void keep_visible(HWND hwnd, ListBox& b) {
    if (b.caret >= 0) {
        int n = visible_count(hwnd, b);
        if (b.caret < b.top) b.top = b.caret;
        // Scrolls only as far as needed: caret 12 with 8 rows gives a top of 5, showing items 5 to
        // 12.
        if (b.caret >= b.top + n) b.top = b.caret - n + 1;
    }
    // Needed even without a focused item, since the number of items may have changed.
    sync_bar(hwnd, b);
}

void scroll_to(HWND hwnd, ListBox& b, int top) {
    int old = b.top;
    b.top = top;
    sync_bar(hwnd, b);
    if (b.top != old) InvalidateRect(hwnd, nullptr, TRUE);
}

// Out-of-range indexes are clamped, so the key handler can pass b.caret - 1 at the first item or a
// whole page beyond the end. An empty list returns without a notice.
void set_caret(HWND hwnd, ListBox& b, int index, bool select_it, bool notify_change) {
    int n = static_cast<int>(b.items.size());
    if (n == 0) return;
    index = std::clamp(index, 0, n - 1);
    b.caret = index;
    if (select_it) {
        // A multiple-selection box keeps its other flags; here the old selection has to go before
        // the new item is marked.
        if (!multiple(hwnd))
            for (Entry& e : b.items) e.selected = false;
        b.items[static_cast<size_t>(index)].selected = true;
    }
    keep_visible(hwnd, b);
    InvalidateRect(hwnd, nullptr, TRUE);
    // The owner hears of it only if it asked with LBS_NOTIFY. A combo box's list sends nothing
    // here; its choice is passed on through combo_close_up.
    if (notify_change && (style_of(hwnd) & LBS_NOTIFY) && !b.combo) notify(hwnd, LBN_SELCHANGE);
}

int index_at(HWND hwnd, ListBox& b, LPARAM lParam) {
    int y = GET_Y_LPARAM(lParam);
    // Integer division rounds towards zero, so without this test a point 5 pixels above the list
    // would count as the top row.
    if (y < 0) return -1;
    int i = b.top + y / height_of(hwnd, b);
    // The empty space below the last item is no item.
    return i < static_cast<int>(b.items.size()) ? i : -1;
}

int insert(HWND hwnd, ListBox& b, int at, LPARAM lParam) {
    Entry e;
    if (has_strings(hwnd)) e.text = lParam ? reinterpret_cast<const char*>(lParam) : "";
    else e.data = static_cast<uintptr_t>(lParam);
    int n = static_cast<int>(b.items.size());
    // LB_ADDSTRING passes -1 to mean the end, and an index past the end is treated the same way.
    if (at < 0 || at > n) at = n;
    // Only an item headed for the end is sorted in; an earlier index is taken as given. Adding "b"
    // to "a", "B", "c" passes the first two and stops at index 2.
    if (at == n && (style_of(hwnd) & LBS_SORT) && has_strings(hwnd)) {
        // The system's collation ignoring case; a new item goes after the items equal to it.
        at = 0;
        while (at < n && lstrcmpiA(e.text.c_str(), b.items[static_cast<size_t>(at)].text.c_str()) >= 0) ++at;
    }
    b.items.insert(b.items.begin() + at, e);
    // An insertion at or before the focused item moves it down by one, so the caret follows it. A
    // caret of -1 is never moved, as at is at least 0.
    if (b.caret >= at) ++b.caret;
    sync_bar(hwnd, b);
    InvalidateRect(hwnd, nullptr, TRUE);
    return at;
}

void paint(HWND hwnd, ListBox& b, HDC dc) {
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH back = colors(hwnd, dc, WM_CTLCOLORLISTBOX);
    FillRect(dc, &r, back);
    HGDIOBJ old = SelectObject(dc, font_of(hwnd));
    int h = height_of(hwnd, b);
    bool focused = GetFocus() == hwnd;
    // Read after colors(), which lets the owner choose the colours, so that unselected rows can
    // return to this one.
    COLORREF fg = GetTextColor(dc);
    for (int i = b.top, y = 0; i < static_cast<int>(b.items.size()) && y < r.bottom; ++i, y += h) {
        const Entry& e = b.items[static_cast<size_t>(i)];
        RECT item{0, y, r.right, y + h};
        if (owner_drawn(hwnd)) {
            // The owner gets the row's rectangle, state and data and draws all of it, including
            // the highlight and focus; the control adds nothing to such rows.
            DRAWITEMSTRUCT dis{ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), static_cast<UINT>(i), ODA_DRAWENTIRE,
                               (e.selected ? ODS_SELECTED : 0u) | (focused && i == b.caret ? ODS_FOCUS : 0u),
                               hwnd, dc, item, e.data};
            if (HWND parent = GetParent(hwnd)) SendMessageA(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
            continue;
        }
        if (e.selected) fill(dc, item, GetSysColor(COLOR_HIGHLIGHT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, e.selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
        RECT text = item;
        // Only the text moves with the sideways scroll. The highlight and focus rectangle keep the
        // full width of the client area.
        text.left += 2 - b.left;
        // DT_NOPREFIX makes an ampersand show as itself instead of underlining the next letter.
        if (e.host.empty()) DrawTextA(dc, e.text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        else DrawTextHost(dc, e.host, &text, DT_VCENTER);
        if (focused && i == b.caret) DrawFocusRect(dc, &item);
    }
    SelectObject(dc, old);
}

// The dropped-down list of a combo box holds the mouse: moving over it selects, a release
// on an item chooses it, a press outside it closes it.
bool combo_mouse(HWND hwnd, ListBox& b, UINT message, LPARAM lParam) {
    // Returning true means the message is used up and listbox_proc stops there. Ordinary list
    // boxes, and a dropped list while hidden, get false and normal handling.
    if (!b.combo || !IsWindowVisible(hwnd)) return false;
    if (message != WM_MOUSEMOVE && message != WM_LBUTTONDOWN && message != WM_LBUTTONUP &&
        message != WM_LBUTTONDBLCLK)
        return false;
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT c;
    GetClientRect(hwnd, &c);
    bool inside = PtInRect(&c, p) != 0;
    int i = inside ? index_at(hwnd, b, lParam) : -1;
    switch (message) {
    case WM_MOUSEMOVE:
        // Skips moves within the same row, which would otherwise repaint the list for each one.
        if (i >= 0 && i != b.caret) set_caret(hwnd, b, i, true, false);
        return true;
    case WM_LBUTTONUP:
        if (i >= 0) {
            set_caret(hwnd, b, i, true, false);
            // The selection is set before the list closes, so it is in place by then. True goes
            // with a chosen item, false with a press elsewhere. A release that is not on an item
            // leaves the list open.
            combo_close_up(b.combo, true);
        }
        return true;
    default: {
        if (inside) {
            if (i >= 0) set_caret(hwnd, b, i, true, false);
            return true;
        }
        // A press on the list's own scroll bar scrolls it; anywhere else closes the list.
        POINT screen_pt = p;
        // With the mouse captured, a press on the scroll bar arrives as an ordinary client
        // message, so the hit test has to be made by hand, and it takes screen coordinates.
        ClientToScreen(hwnd, &screen_pt);
        LRESULT hit = DefWindowProcA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(screen_pt.x, screen_pt.y));
        if (hit == HTVSCROLL) {
            DefWindowProcA(hwnd, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), MAKELPARAM(screen_pt.x, screen_pt.y));
            // Scroll bar tracking takes the mouse capture for itself, so it is taken back
            // afterwards, provided the list is still showing.
            if (IsWindowVisible(hwnd)) SetCapture(hwnd);
        } else {
            combo_close_up(b.combo, false);
        }
        return true;
    }
    }
}

} // namespace

// Changes only what paint draws. Sorting, searching and LB_GETTEXT go on using text, and an empty
// string brings that back on screen. An unknown window or index is ignored.
void listbox_set_host_text(HWND list, int index, const std::string& utf8) {
    auto it = boxes.find(list);
    if (it == boxes.end() || index < 0 || static_cast<size_t>(index) >= it->second.items.size()) return;
    it->second.items[static_cast<size_t>(index)].host = utf8;
    InvalidateRect(list, nullptr, TRUE);
}

// Once set, combo_mouse handles the mouse while the list is visible, and set_caret stops sending
// LBN_SELCHANGE.
void listbox_attach_combo(HWND list, HWND combo) {
    auto it = boxes.find(list);
    if (it != boxes.end()) it->second.combo = combo;
}

LRESULT listbox_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result;
    if (font_message(hwnd, message, wParam, lParam, &result)) {
        auto it = boxes.find(hwnd);
        if (message == WM_SETFONT && it != boxes.end()) {
            // The row height came from the old font, so it is dropped; sync_bar then measures
            // again and corrects top and the bars.
            it->second.item_height = 0;
            sync_bar(hwnd, it->second);
        }
        return result;
    }
    if (message == WM_NCCREATE) {
        boxes[hwnd] = ListBox{};
        // The creation styles are saved because showing and hiding the bars changes these bits
        // later. From then on the live style says whether a bar is visible, and these fields
        // whether it may appear.
        boxes[hwnd].scrolls = (style_of(hwnd) & WS_VSCROLL) != 0;
        boxes[hwnd].scrolls_across = (style_of(hwnd) & WS_HSCROLL) != 0;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    auto found = boxes.find(hwnd);
    if (found == boxes.end()) return DefWindowProcA(hwnd, message, wParam, lParam);
    ListBox& b = found->second;
    if (combo_mouse(hwnd, b, message, lParam)) return 0;
    // This is the count before the message is handled. Code that adds or removes items has to read
    // the size again, as LB_DELETESTRING does.
    int n = static_cast<int>(b.items.size());
    // The signed cast makes -1, sent as a huge WPARAM, fail the test instead of passing as a large
    // index.
    auto valid = [n](WPARAM i) { return static_cast<intptr_t>(i) >= 0 && static_cast<intptr_t>(i) < n; };
    switch (message) {
    // Ends the life of b, so it must not be used after this.
    case WM_NCDESTROY: boxes.erase(found); return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT: return paint_message(hwnd, [&](HDC dc) { paint(hwnd, b, dc); });
    // paint fills the background itself, so a separate erase would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_CREATE: sync_bar(hwnd, b); return 0;
    case WM_SIZE: sync_bar(hwnd, b); return 0;
    case WM_VSCROLL: {
        int page = visible_count(hwnd, b);
        switch (LOWORD(wParam)) {
        case SB_LINEUP: scroll_to(hwnd, b, b.top - 1); break;
        case SB_LINEDOWN: scroll_to(hwnd, b, b.top + 1); break;
        case SB_PAGEUP: scroll_to(hwnd, b, b.top - page); break;
        case SB_PAGEDOWN: scroll_to(hwnd, b, b.top + page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: scroll_to(hwnd, b, HIWORD(wParam)); break;
        case SB_TOP: scroll_to(hwnd, b, 0); break;
        // One past any valid top; the clamp in sync_bar turns it into the last full page.
        case SB_BOTTOM: scroll_to(hwnd, b, n); break;
        default: break;
        }
        return 0;
    }
    case WM_HSCROLL: {
        RECT r;
        GetClientRect(hwnd, &r);
        // A line step sideways is half the font height, and at least one pixel so the arrows
        // always ask for some movement.
        const int step = std::max(1, font_height(hwnd) / 2);
        switch (LOWORD(wParam)) {
        case SB_LINELEFT: scroll_across(hwnd, b, b.left - step); break;
        case SB_LINERIGHT: scroll_across(hwnd, b, b.left + step); break;
        case SB_PAGELEFT: scroll_across(hwnd, b, b.left - static_cast<int>(r.right)); break;
        case SB_PAGERIGHT: scroll_across(hwnd, b, b.left + static_cast<int>(r.right)); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: scroll_across(hwnd, b, HIWORD(wParam)); break;
        case SB_LEFT: scroll_across(hwnd, b, 0); break;
        case SB_RIGHT: scroll_across(hwnd, b, b.extent); break;
        default: break;
        }
        return 0;
    }
    case LB_GETHORIZONTALEXTENT: return b.extent;
    case LB_SETHORIZONTALEXTENT:
        // The cap keeps the extent within the 16 bits in which WM_HSCROLL delivers a thumb
        // position.
        b.extent = static_cast<int>(std::min<WPARAM>(wParam, 0x7FFF));
        // Uses sync_bar rather than sync_across, because a bar that comes or goes also changes the
        // number of rows that fit.
        sync_bar(hwnd, b);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(hwnd);
        int i = index_at(hwnd, b, lParam);
        if (i < 0) return 0;
        if (multiple(hwnd)) {
            // A click flips this item alone and then moves the focus with select_it false, so that
            // a flag just cleared is not set again.
            b.items[static_cast<size_t>(i)].selected = !b.items[static_cast<size_t>(i)].selected;
            set_caret(hwnd, b, i, false, true);
        } else {
            set_caret(hwnd, b, i, true, true);
        }
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        if (index_at(hwnd, b, lParam) >= 0 && (style_of(hwnd) & LBS_NOTIFY)) notify(hwnd, LBN_DBLCLK);
        return 0;
    case WM_KEYDOWN: {
        int page = visible_count(hwnd, b);
        int to = b.caret;
        switch (static_cast<int>(wParam)) {
        case VK_UP: to = b.caret - 1; break;
        case VK_DOWN: to = b.caret + 1; break;
        case VK_PRIOR: to = b.caret - page; break;
        case VK_NEXT: to = b.caret + page; break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n - 1; break;
        case VK_SPACE:
            // The check fails for a caret of -1, so Space does nothing without a focused item.
            if (multiple(hwnd) && valid(static_cast<WPARAM>(b.caret))) {
                b.items[static_cast<size_t>(b.caret)].selected = !b.items[static_cast<size_t>(b.caret)].selected;
                set_caret(hwnd, b, b.caret, false, true);
            }
            return 0;
        default: return 0;
        }
        // Without a focused item, a relative move starts at the first one.
        if (b.caret < 0 && wParam != static_cast<WPARAM>(VK_END)) to = 0;
        // In a multiple-selection box the keys move only the focus; Space changes the selection.
        // Moves past either end are clamped by set_caret.
        set_caret(hwnd, b, to, !multiple(hwnd), true);
        return 0;
    }
    case WM_CHAR: {
        // A letter goes to the next item that starts with it.
        int ch = std::tolower(static_cast<int>(wParam & 0xFF));
        if (ch < 0x20 || !has_strings(hwnd)) return 0;
        for (int k = 1; k <= n; ++k) {
            // Starts after the focused item and wraps around to it last. With 5 items and the
            // caret on 2, the order is 3, 4, 0, 1, 2, so pressing the same letter again steps
            // through the matches.
            int i = (std::max(b.caret, 0) + k) % n;
            const std::string& t = b.items[static_cast<size_t>(i)].text;
            if (!t.empty() && std::tolower(static_cast<unsigned char>(t[0])) == ch) {
                set_caret(hwnd, b, i, !multiple(hwnd), true);
                break;
            }
        }
        return 0;
    }
    case LB_ADDSTRING: return insert(hwnd, b, -1, lParam);
    case LB_INSERTSTRING: return insert(hwnd, b, static_cast<int>(static_cast<intptr_t>(wParam)), lParam);
    case LB_DELETESTRING:
        if (!valid(wParam)) return LB_ERR;
        b.items.erase(b.items.begin() + static_cast<ptrdiff_t>(wParam));
        // Deleting the last item would leave the caret one past the end. An emptied list brings it
        // to -1, no focused item.
        if (b.caret >= static_cast<int>(b.items.size())) b.caret = static_cast<int>(b.items.size()) - 1;
        keep_visible(hwnd, b);
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(b.items.size());
    case LB_RESETCONTENT:
        b.items.clear();
        b.caret = -1;
        b.top = 0;
        sync_bar(hwnd, b);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case LB_GETCOUNT: return n;
    case LB_GETCURSEL:
        // In a multiple-selection box the answer is the focused item, whether selected or not.
        if (multiple(hwnd)) return b.caret;
        for (int i = 0; i < n; ++i)
            if (b.items[static_cast<size_t>(i)].selected) return i;
        return LB_ERR;
    case LB_SETCURSEL:
        if (multiple(hwnd)) return LB_ERR;
        // An index of -1 is the usual way to clear the selection, and LB_ERR is the normal reply
        // to it. The caret stays where it is.
        if (!valid(wParam)) {
            for (Entry& e : b.items) e.selected = false;
            InvalidateRect(hwnd, nullptr, TRUE);
            return LB_ERR;
        }
        // No notice is sent, since the change comes from the program and not from the user.
        set_caret(hwnd, b, static_cast<int>(wParam), true, false);
        return static_cast<LRESULT>(wParam);
    case LB_SETSEL: {
        if (!multiple(hwnd)) return LB_ERR;
        intptr_t i = lParam;
        // An index of -1 sets or clears every item at once.
        if (i == -1) {
            for (Entry& e : b.items) e.selected = wParam != 0;
        } else if (i >= 0 && i < n) {
            b.items[static_cast<size_t>(i)].selected = wParam != 0;
        } else {
            return LB_ERR;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case LB_GETSEL: return valid(wParam) ? (b.items[wParam].selected ? 1 : 0) : LB_ERR;
    case LB_GETSELCOUNT: {
        if (!multiple(hwnd)) return LB_ERR;
        return std::count_if(b.items.begin(), b.items.end(), [](const Entry& e) { return e.selected; });
    }
    case LB_GETTEXTLEN: return valid(wParam) ? static_cast<LRESULT>(b.items[wParam].text.size()) : LB_ERR;
    case LB_GETTEXT: {
        if (!valid(wParam) || !lParam) return LB_ERR;
        const std::string& t = b.items[wParam].text;
        // Copies the terminator as well. The message carries no buffer size, so the caller must
        // provide LB_GETTEXTLEN plus one bytes.
        std::memcpy(reinterpret_cast<char*>(lParam), t.c_str(), t.size() + 1);
        return static_cast<LRESULT>(t.size());
    }
    case LB_FINDSTRING: {
        // The first item after `wParam` whose text starts with the string (any case).
        const char* want = reinterpret_cast<const char*>(lParam);
        if (!want || n == 0) return LB_ERR;
        size_t len = std::strlen(want);
        // A negative wParam starts the search at the first item, and one past the end is treated
        // as the last.
        int start = static_cast<intptr_t>(wParam) < 0 ? -1 : static_cast<int>(std::min<WPARAM>(wParam, static_cast<WPARAM>(n - 1)));
        for (int k = 1; k <= n; ++k) {
            // Adding n keeps the sum from going negative: start = -1, k = 1 and n = 5 give 5 % 5 =
            // 0. The search wraps and tries the starting item last.
            int i = (start + k + n) % n;
            const std::string& t = b.items[static_cast<size_t>(i)].text;
            // A text shorter than the wanted string cannot match, and ruling it out first keeps
            // t[c] in range. An empty string matches the first item tried.
            bool match = t.size() >= len;
            for (size_t c = 0; match && c < len; ++c)
                match = std::tolower(static_cast<unsigned char>(t[c])) == std::tolower(static_cast<unsigned char>(want[c]));
            if (match) return i;
        }
        return LB_ERR;
    }
    case LB_GETITEMDATA: return valid(wParam) ? static_cast<LRESULT>(b.items[wParam].data) : LB_ERR;
    case LB_SETITEMDATA:
        if (!valid(wParam)) return LB_ERR;
        b.items[wParam].data = static_cast<uintptr_t>(lParam);
        return 0;
    case LB_GETTOPINDEX: return b.top;
    case LB_SETTOPINDEX:
        if (!valid(wParam)) return LB_ERR;
        // Near the end the item may not reach the top: with 30 items and 8 rows, asking for 27
        // gives 22.
        scroll_to(hwnd, b, static_cast<int>(wParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case LB_GETITEMHEIGHT: return height_of(hwnd, b);
    case LB_SETITEMHEIGHT:
        // Accepts heights from 1 to 255, the same range height_of takes from the parent. The
        // height sits in the low word of lParam.
        if (LOWORD(static_cast<uintptr_t>(lParam)) == 0 || LOWORD(static_cast<uintptr_t>(lParam)) > 255) return LB_ERR;
        b.item_height = LOWORD(static_cast<uintptr_t>(lParam));
        // Taller or shorter rows change how many fit, so top and the bar need correcting before
        // the repaint.
        sync_bar(hwnd, b);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

} // namespace win::ctl
