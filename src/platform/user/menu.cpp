// Menus: menu bars drawn in the non-client area, popup menus as top-most windows, the
// system menu, and the modal loop that tracks them by mouse and keyboard.
#include "platform/handles.h"
#include "platform/screen.h"
#include "platform/user/controls.h"
#include "platform/user/menu.h"
#include "platform/user/wm.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace win {

namespace {

// Keeps menus as item lists behind handles and lets a user pick from them. Layout writes each
// item's rect, which painting and hit testing then read, so it has to run first. Tracking puts a
// Tracking record on the stack, makes it current in begin and feeds it input in run; keys,
// characters and the mouse change its levels until done is set. A choice is only recorded there,
// and the starter acts on it after run. Messages sent to the owner may change or destroy menus, so
// a handle is looked up again after them.
struct Item {
    UINT flags = 0;
    // The command's low 16 bits, or for a popup the submenu's handle value.
    UINT_PTR id = 0;
    HMENU sub = nullptr;
    std::string text;
    uintptr_t data = 0;  // the bitmap or the owner's item data
    RECT rect{};         // laid out: in the bar (window coordinates) or the popup (client)
};

struct Menu {
    std::vector<Item> items;
    bool popup = false;
};

// The table owns the menus, and DestroyMenu takes them out. As a function's static it is built at
// the first call, whatever the order in which other globals start.
HandleTable<Menu>& menus() {
    static HandleTable<Menu> table(HandleKind::menu);
    return table;
}

// Filled on demand by GetSystemMenu; an entry goes when the menu is reverted or its window is
// destroyed.
std::map<HWND, HMENU> system_menus;

// Lookup for the API calls that report a bad handle through the last error. Code for which a
// missing menu is an ordinary case asks menus() directly.
Menu* menu_of(HMENU h) {
    Menu* m = menus().get(h);
    if (!m) SetLastError(ERROR_INVALID_HANDLE);
    return m;
}

// The index of an item by command (searching popups too: `owner` answers the menu that
// holds it) or by position.
int find_item(HMENU menu, UINT item, UINT flags, HMENU* owner) {
    Menu* m = menus().get(menu);
    if (!m) return -1;
    // A position counts in this menu alone. As the argument is unsigned, a negative position
    // arrives as a huge number and fails the range check.
    if (flags & MF_BYPOSITION) {
        *owner = menu;
        return item < m->items.size() ? static_cast<int>(item) : -1;
    }
    // The menu's own items come before its submenus, so a command present at both depths resolves
    // to the outer one.
    for (size_t i = 0; i < m->items.size(); ++i) {
        const Item& it = m->items[i];
        // A popup's id is a handle value and could equal a command by chance, so popups are left
        // out here.
        if (!(it.flags & MF_POPUP) && it.id == item) {
            *owner = menu;
            return static_cast<int>(i);
        }
    }
    for (const Item& it : m->items)
        if (it.flags & MF_POPUP) {
            int found = find_item(it.sub, item, flags, owner);
            if (found >= 0) return found;
        }
    return -1;
}

// Fills an item from the arguments of the insert and modify calls. It can fail after changing the
// flags, so callers pass a temporary and store it only on success. MF_BYPOSITION says how an item
// was addressed and is not kept.
bool fill_item(Item* it, UINT flags, UINT_PTR id, LPCSTR text) {
    it->flags = flags & ~MF_BYPOSITION;
    if (flags & MF_POPUP) {
        if (!menus().get(reinterpret_cast<HMENU>(id))) return false;
        it->sub = reinterpret_cast<HMENU>(id);
        it->id = id;
    } else {
        // WM_COMMAND carries the command in the low word of its parameter, so more bits could not
        // be delivered.
        it->id = id & 0xFFFF;
    }
    it->text.clear();
    it->data = 0;
    // For these two kinds the text argument is a bitmap handle or the owner's own value. They must
    // be tested first, or it would be read as a string.
    if (flags & (MF_BITMAP | MF_OWNERDRAW)) it->data = reinterpret_cast<uintptr_t>(text);
    else if (!(flags & MF_SEPARATOR) && text) it->text = text;
    return true;
}

HFONT menu_font() { return ctl::dialog_font(); }

// The text of an item with its '&' marks taken out, and its mnemonic.
char mnemonic(const std::string& s) {
    // Stops one short of the end, so a trailing '&' marks nothing. A doubled '&' is skipped as a
    // pair: "Save && E&xit" gives 'X'. The answer is upper case, as character() expects, and 0
    // when there is no mark.
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '&') {
            if (s[i + 1] == '&') {
                ++i;
                continue;
            }
            return static_cast<char>(std::toupper(static_cast<unsigned char>(s[i + 1])));
        }
    return 0;
}

// Greyed items can still be selected; choose and open_selected are what refuse them.
bool selectable(const Item& it) { return !(it.flags & MF_SEPARATOR); }
bool enabled(const Item& it) { return !(it.flags & (MF_GRAYED | MF_DISABLED)); }

// Pixels kept in a popup row for the check mark and the arrow, and the height of a separator.
// layout_popup adds the two widths and draw_text_item takes them off again.
constexpr int kCheckWidth = 16, kArrowWidth = 14, kSeparator = 9;

int item_height(HDC dc) {
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    return std::max(static_cast<int>(tm.tmHeight) + 4, GetSystemMetrics(SM_CYMENU) - 2);
}

// A tab divides the label from its shortcut, which is drawn at the right. With a label 30 wide and
// a shortcut 40 wide the width is 30 + 24 + 40 = 94, so the two keep a gap of 24.
SIZE text_size(HDC dc, const std::string& s) {
    RECT r{0, 0, 0, 0};
    std::string shown = s.substr(0, s.find('\t'));
    DrawTextA(dc, shown.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
    SIZE out{r.right - r.left, r.bottom - r.top};
    size_t tab = s.find('\t');
    if (tab != std::string::npos) {
        RECT a{0, 0, 0, 0};
        DrawTextA(dc, s.c_str() + tab + 1, -1, &a, DT_CALCRECT | DT_SINGLELINE);
        out.cx += 24 + (a.right - a.left);
    }
    return out;
}

// Measures an owner-drawn item through WM_MEASUREITEM.
SIZE measure_owner(HWND owner, const Item& it) {
    // The size starts at zero, so an owner that fills nothing in gets a row of 0 by 0.
    MEASUREITEMSTRUCT mis{ODT_MENU, 0, static_cast<UINT>(it.id), 0, 0, it.data};
    SendMessageA(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
    return SIZE{static_cast<LONG>(mis.itemWidth), static_cast<LONG>(mis.itemHeight)};
}

SIZE bitmap_size(const Item& it) {
    BITMAP bm{};
    if (GetObjectA(reinterpret_cast<HBITMAP>(it.data), sizeof bm, &bm)) return SIZE{bm.bmWidth, bm.bmHeight};
    return SIZE{0, 0};
}

bool breaks(const Item& it) { return (it.flags & (MF_MENUBREAK | MF_MENUBARBREAK)) != 0; }

// popup_proc also uses this gap to place the line between columns.
constexpr int kColumnGap = 6;

// Lays the items of a popup out and answers its window size. An item with MF_MENUBREAK or
// MF_MENUBARBREAK starts a new column (the latter with a line before it).
SIZE layout_popup(Menu* m, HWND owner) {
    // The screen's device context serves for measuring because the popup's window does not exist
    // yet: its size comes from this function.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, menu_font());
    int h = item_height(dc);
    std::vector<SIZE> sizes;
    for (Item& it : m->items) {
        SIZE s{0, h};
        if (it.flags & MF_SEPARATOR) s = SIZE{0, kSeparator};
        else if (it.flags & MF_OWNERDRAW) s = measure_owner(owner, it);
        else if (it.flags & MF_BITMAP) s = bitmap_size(it);
        else s.cx = text_size(dc, it.text).cx;
        sizes.push_back(s);
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    int x = 3, bottom = 3;
    for (size_t first = 0; first < m->items.size();) {
        // Starting at first + 1 ignores a break on a column's first item and ensures that each
        // pass takes at least one item.
        size_t end = first + 1;
        while (end < m->items.size() && !breaks(m->items[end])) ++end;
        int width = 0;
        for (size_t i = first; i < end; ++i) width = std::max(width, static_cast<int>(sizes[i].cx));
        // An item spans its whole column, so the mouse hits it beside the text too. With a widest
        // text of 50 the column is 50 + 16 + 14 = 80; as the only column, with a margin of 3 on
        // both sides, it makes a window 86 wide.
        int cx = width + kCheckWidth + kArrowWidth;
        int y = 3;
        for (size_t i = first; i < end; ++i) {
            m->items[i].rect = RECT{x, y, x + cx, y + sizes[i].cy};
            y += sizes[i].cy;
        }
        bottom = std::max(bottom, y);
        x += cx + (end < m->items.size() ? kColumnGap : 0);
        first = end;
    }
    return SIZE{x + 3, bottom + 3};
}

// The rows of a menu bar: an item with MF_MENUBREAK or MF_MENUBARBREAK starts a new one.
int bar_rows(const Menu* m) {
    // A break on the first item does not count, just as layout_bar ignores it. The two must agree,
    // or the height reserved would differ from the rows laid out. An empty bar still has one row.
    int rows = 1;
    for (size_t i = 1; i < m->items.size(); ++i)
        if (breaks(m->items[i])) ++rows;
    return rows;
}

// Lays the bar's items out in window coordinates and answers its height.
int layout_bar(HWND hwnd, Menu* m) {
    wm::Window* w = wm::get(hwnd);
    RECT in = wm::default_insets(*w);
    int row_h = GetSystemMetrics(SM_CYMENU);
    int bar_h = row_h * bar_rows(m);
    // The bar is placed by counting back from the top inset: with an inset of 44, one row of 20
    // and no client edge it starts at 24. paint_menu_bar and menu_hit repeat this sum, so change
    // all three together.
    int top = in.top - bar_h - ((w->ex_style & WS_EX_CLIENTEDGE) ? 2 : 0);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, menu_font());
    int x = in.left;
    for (size_t i = 0; i < m->items.size(); ++i) {
        Item& it = m->items[i];
        if (i > 0 && breaks(it)) {
            x = in.left;
            top += row_h;
        }
        // The extra 8 leaves 4 pixels on each side of a bitmap, matching the offset at which
        // paint_menu_bar draws it.
        int cx = (it.flags & MF_BITMAP) ? bitmap_size(it).cx + 8 : text_size(dc, it.text).cx + 16;
        it.rect = RECT{x, top, x + cx, top + row_h - 1};
        x += cx;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return bar_h;
}

void draw_text_item(HDC dc, const Item& it, RECT r, bool selected, bool in_bar) {
    bool on = enabled(it);
    COLORREF text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    // The bar shows its selection by an edge, not by a filled background, so its text keeps the
    // ordinary menu colour.
    if (in_bar) text = GetSysColor(COLOR_MENUTEXT);
    SetBkMode(dc, TRANSPARENT);
    std::string label = it.text.substr(0, it.text.find('\t'));
    size_t tab = it.text.find('\t');
    // The box is taken by value, so the label and the shortcut are both drawn against the full
    // rectangle.
    auto draw = [&](RECT box, COLORREF c) {
        SetTextColor(dc, c);
        DrawTextA(dc, label.c_str(), -1, &box, (in_bar ? DT_CENTER : DT_LEFT) | DT_VCENTER | DT_SINGLELINE);
        if (tab != std::string::npos)
            DrawTextA(dc, it.text.c_str() + tab + 1, -1, &box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    };
    if (!in_bar) {
        r.left += kCheckWidth;
        r.right -= kArrowWidth;
    }
    if (on) {
        draw(r, text);
        return;
    }
    // A disabled item looks engraved: a light copy one pixel down and right, then the grey text
    // over it. On the highlight colour only the grey text is drawn.
    if (!selected) {
        RECT shifted = r;
        OffsetRect(&shifted, 1, 1);
        draw(shifted, GetSysColor(COLOR_BTNHIGHLIGHT));
    }
    draw(r, GetSysColor(COLOR_GRAYTEXT));
}

void draw_popup_item(HDC dc, HWND owner, const Item& it, bool selected) {
    RECT r = it.rect;
    if (it.flags & MF_SEPARATOR) {
        // With a separator 9 high the line runs from 3 to 5 pixels below its top, which is the
        // middle.
        RECT line{r.left + 1, r.top + kSeparator / 2 - 1, r.right - 1, r.top + kSeparator / 2 + 1};
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
        return;
    }
    if (it.flags & MF_OWNERDRAW) {
        DRAWITEMSTRUCT dis{ODT_MENU, 0, static_cast<UINT>(it.id), ODA_DRAWENTIRE,
                           (selected ? ODS_SELECTED : 0u) | ((it.flags & MF_CHECKED) ? ODS_CHECKED : 0u) |
                               (enabled(it) ? 0u : ODS_GRAYED),
                           nullptr, dc, r, it.data};
        SendMessageA(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    ctl::fill(dc, r, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
    COLORREF ink = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    if (it.flags & MF_CHECKED) {
        int x = r.left + 4, y = r.top + (r.bottom - r.top) / 2 - 3;
        for (int i = 0; i < 7; ++i) {
            // The check mark is seven columns, each 3 pixels high. Their tops are at y + 2, 3, 4
            // going down and then y + 3, 2, 1, 0 going up.
            int yy = i < 3 ? y + 2 + i : y + 4 - (i - 2);
            ctl::fill(dc, {x + i, yy, x + i + 1, yy + 3}, ink);
        }
    }
    if (it.flags & MF_POPUP) {
        int x = r.right - 9, y = r.top + (r.bottom - r.top) / 2;
        // Four columns of heights 7, 5, 3 and 1 form a triangle that points right.
        for (int i = 0; i < 4; ++i) ctl::fill(dc, {x + i, y - 3 + i, x + i + 1, y + 4 - i}, ink);
    }
    if (it.flags & MF_BITMAP) {
        HDC src = CreateCompatibleDC(dc);
        // The bitmap is selected out again before the context is deleted, since a bitmap can be in
        // only one memory context at a time.
        HGDIOBJ old = SelectObject(src, reinterpret_cast<HBITMAP>(it.data));
        SIZE s = bitmap_size(it);
        BitBlt(dc, r.left + kCheckWidth, r.top, s.cx, s.cy, src, 0, 0, selected ? NOTSRCCOPY : SRCCOPY);
        SelectObject(src, old);
        DeleteDC(src);
        return;
    }
    draw_text_item(dc, it, r, selected, false);
}

// --- tracking -----------------------------------------------------------------------------

LRESULT popup_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// One open menu of the chain. The selection is an index into the menu's items, with -1 for none.
struct Level {
    HMENU menu;
    HWND window;  // the popup's window; null for the bar
    int selected = -1;
};

// The state of one run of the menus, living on the stack of track_bar or TrackPopupMenu. The
// levels go from the outermost menu to the innermost, and the last one gets the keys.
struct Tracking {
    HWND owner = nullptr;
    bool bar = false;
    bool system = false;
    std::vector<Level> levels;
    bool done = false;
    bool to_system = false;  // Left from the bar's first menu goes on to the system menu
    UINT_PTR chosen = 0;
    // Kept apart from the chosen id, because 0 can be a command and must not read as a cancelled
    // menu.
    bool chose = false;
    Tracking* outer = nullptr;
};

// Null while no menu is tracked. Painting finds the selection through it, and the functions that
// start tracking refuse while it is set. It points into a stack frame, so each begin needs its
// run, which puts the former value back.
Tracking* tracking = nullptr;

void select(Tracking& t, size_t level, int index);

// Marks the whole window, not just the bar, and does nothing when a popup is tracked without a
// bar.
void redraw_bar(Tracking& t) {
    if (t.bar && IsWindow(t.owner)) {
        wm::Window* w = wm::get(t.owner);
        if (w) wm::mark_dirty(w->rect);
    }
}

// Keeps the first `level` levels and closes the others from the innermost outwards; 0 closes
// everything. The bar's level has no window to destroy.
void close_from(Tracking& t, size_t level) {
    while (t.levels.size() > level) {
        if (t.levels.back().window) DestroyWindow(t.levels.back().window);
        t.levels.pop_back();
    }
}

void open_popup(Tracking& t, HMENU sub, POINT at, int item_index, const RECT* avoid) {
    Menu* m = menus().get(sub);
    if (!m) return;
    // Sent before the layout, so that the owner can still add, grey or check items for this
    // opening.
    SendMessageA(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub),
                 MAKELPARAM(item_index, t.system ? 1 : 0));
    // The owner's handler may have destroyed this menu or ended the tracking, so both are checked
    // and the pointer is fetched anew.
    if (!menus().get(sub) || t.done) return;
    m = menus().get(sub);
    SIZE size = layout_popup(m, t.owner);
    // The lower limit is applied last, so a popup wider than the screen starts at its left edge.
    int x = std::max(0, std::min(static_cast<int>(at.x), screen().width - static_cast<int>(size.cx)));
    int y = at.y;
    // Without room below, the popup goes above the item it belongs to. On a screen 480 high, a
    // popup of 200 wanted at 400 for an item whose top is 380 opens at 180. With nothing to avoid,
    // it rests on the bottom edge.
    if (y + size.cy > screen().height) y = avoid ? avoid->top - size.cy : screen().height - size.cy;
    y = std::max(0, y);
    HWND w = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "#32768", "", WS_POPUP, x, y, size.cx, size.cy,
                             t.owner, nullptr, nullptr, nullptr);
    if (!w) return;
    // The level is recorded before the window is shown, since popup_proc looks for it when it
    // paints. This may move the vector's storage, so references to levels held by a caller end
    // here.
    t.levels.push_back({sub, w, -1});
    ShowWindow(w, SW_SHOWNA);
}

// Opens the popup of the selected item of a level.
void open_selected(Tracking& t, size_t level, bool select_first) {
    Level& l = t.levels[level];
    Menu* m = menus().get(l.menu);
    if (!m || l.selected < 0) return;
    Item& it = m->items[static_cast<size_t>(l.selected)];
    if (!(it.flags & MF_POPUP) || !enabled(it)) return;
    // Levels below this one belong to an earlier selection. The reference to this level survives,
    // because only later elements are removed.
    close_from(t, level + 1);
    RECT r = it.rect;
    POINT at;
    RECT avoid;
    // Bar items are laid out in window coordinates and popup items in client coordinates, so each
    // needs its own way to the screen.
    if (!l.window) {
        RECT wr;
        GetWindowRect(t.owner, &wr);
        OffsetRect(&r, wr.left, wr.top);
        at = POINT{r.left, r.bottom + 1};
    } else {
        POINT o{0, 0};
        ClientToScreen(l.window, &o);
        OffsetRect(&r, o.x, o.y);
        // The submenu overlaps its parent by 3 pixels. Its rows begin 3 below its top edge, so its
        // first row lines up with the item that opened it.
        at = POINT{r.right - 3, r.top - 3};
    }
    avoid = r;
    // Copied first, because the owner may change the items while open_popup sends its message, and
    // that would leave the item reference dangling.
    HMENU sub = it.sub;
    open_popup(t, sub, at, l.selected, &avoid);
    // A new level shows that the popup really opened. Keyboard callers ask for the first item to
    // be selected; the mouse does not.
    if (select_first && t.levels.size() > level + 1) {
        Menu* sm = menus().get(sub);
        for (size_t i = 0; sm && i < sm->items.size(); ++i)
            if (selectable(sm->items[i])) {
                select(t, level + 1, static_cast<int>(i));
                break;
            }
    }
}

void select(Tracking& t, size_t level, int index) {
    Level& l = t.levels[level];
    // Moving the mouse within an item selects it again and again; this stops repeated redraws and
    // messages.
    if (l.selected == index) return;
    l.selected = index;
    Menu* m = menus().get(l.menu);
    if (l.window) InvalidateRect(l.window, nullptr, TRUE);
    else redraw_bar(t);
    if (!m) return;
    if (index >= 0) {
        const Item& it = m->items[static_cast<size_t>(index)];
        // WM_MENUSELECT names a popup item by its position and an ordinary item by its command.
        UINT id = (it.flags & MF_POPUP) ? static_cast<UINT>(index) : static_cast<UINT>(it.id);
        SendMessageA(t.owner, WM_MENUSELECT, MAKEWPARAM(static_cast<int>(id), static_cast<int>(it.flags & 0xFFFF)),
                     reinterpret_cast<LPARAM>(l.menu));
    }
}

// Only notes the choice; the command is posted after run has closed the menus. A disabled item,
// popup or separator is ignored, and the menu stays open.
void choose(Tracking& t, const Item& it) {
    if (!enabled(it) || (it.flags & (MF_POPUP | MF_SEPARATOR))) return;
    t.chosen = it.id;
    t.chose = true;
    t.done = true;
}

// The next selectable item in a direction, wrapping round. With three items, 2 going forward gives
// 0, and -1 going back gives 2. Adding n * 2 keeps the remainder from going negative. The last try
// is the starting item itself; -1 means that nothing can be selected.
int step(Menu* m, int from, int dir) {
    int n = static_cast<int>(m->items.size());
    for (int k = 1; k <= n; ++k) {
        int i = ((from < 0 ? (dir > 0 ? -1 : 0) : from) + dir * k + n * 2) % n;
        if (selectable(m->items[static_cast<size_t>(i)])) return i;
    }
    return -1;
}

void key(Tracking& t, int vk) {
    // The innermost level takes the key. There is always one here: tracking is ended at the start
    // when no popup opened, and handlers close only levels above the first.
    size_t top = t.levels.size() - 1;
    Level& l = t.levels[top];
    Menu* m = menus().get(l.menu);
    if (!m) {
        t.done = true;
        return;
    }
    bool bar_level = !l.window;
    switch (vk) {
    case VK_ESCAPE:
        // One level closes; from the bar or the first popup, tracking ends.
        if (top == 0) {
            t.done = true;
            return;
        }
        close_from(t, top);
        return;
    case VK_F10: t.done = true; return;
    case VK_UP:
    case VK_DOWN:
        // On the bar both arrows open the selected menu.
        if (bar_level) {
            open_selected(t, top, true);
            return;
        }
        select(t, top, step(m, l.selected, vk == VK_DOWN ? 1 : -1));
        return;
    case VK_LEFT:
    case VK_RIGHT: {
        if (!bar_level && vk == VK_RIGHT && l.selected >= 0 &&
            (m->items[static_cast<size_t>(l.selected)].flags & MF_POPUP)) {
            open_selected(t, top, true);
            return;
        }
        // Left closes a submenu. Under a bar, level 1 is the menu hanging from it, and there Left
        // moves along the bar instead, hence the limit of 1 in place of 0.
        if (!bar_level && vk == VK_LEFT && top > (t.bar ? 1u : 0u)) {
            close_from(t, top);
            return;
        }
        if (!t.bar) return;
        // Below, step from -1 going forward finds the first item that can be selected, which need
        // not be item 0.
        Menu* bar = menus().get(t.levels[0].menu);
        // Left from the first menu of the bar goes on to the window's system menu.
        if (vk == VK_LEFT && t.levels[0].selected == step(bar, -1, 1) && (GetWindowLongA(t.owner, GWL_STYLE) & WS_SYSMENU)) {
            t.to_system = true;
            t.done = true;
            return;
        }
        // Along the bar, keeping a popup open when one was.
        bool was_open = t.levels.size() > 1;
        // Whether a popup was open has to be noted before this closes it.
        close_from(t, 1);
        select(t, 0, step(bar, t.levels[0].selected, vk == VK_RIGHT ? 1 : -1));
        if (was_open) open_selected(t, 0, true);
        return;
    }
    case VK_RETURN:
        if (l.selected < 0) return;
        if (m->items[static_cast<size_t>(l.selected)].flags & MF_POPUP) open_selected(t, top, true);
        else choose(t, m->items[static_cast<size_t>(l.selected)]);
        return;
    default: break;
    }
}

void character(Tracking& t, unsigned char ch) {
    size_t top = t.levels.size() - 1;
    Menu* m = menus().get(t.levels[top].menu);
    if (!m) return;
    // Mnemonics are in upper case, so either case of the typed letter matches. Only the innermost
    // menu is searched, and its first match wins.
    char want = static_cast<char>(std::toupper(ch));
    for (size_t i = 0; i < m->items.size(); ++i)
        if (mnemonic(m->items[i].text) == want && selectable(m->items[i])) {
            select(t, top, static_cast<int>(i));
            if (m->items[i].flags & MF_POPUP) open_selected(t, top, true);
            else choose(t, m->items[i]);
            return;
        }
}

// Where a screen point is: the level and item under it (level -1: outside every menu).
void locate(Tracking& t, POINT pt, int* level, int* index) {
    *level = -1;
    *index = -1;
    // Innermost first, because a submenu lies over the edge of its parent and must win where they
    // overlap.
    for (size_t k = t.levels.size(); k-- > 0;) {
        Level& l = t.levels[k];
        Menu* m = menus().get(l.menu);
        if (!m) continue;
        POINT local = pt;
        if (l.window) {
            RECT wr;
            GetWindowRect(l.window, &wr);
            if (!PtInRect(&wr, pt)) continue;
            ScreenToClient(l.window, &local);
        } else {
            RECT wr;
            GetWindowRect(t.owner, &wr);
            // The bar is outside the client area, so its items are compared in window coordinates.
            local = POINT{pt.x - wr.left, pt.y - wr.top};
        }
        for (size_t i = 0; i < m->items.size(); ++i)
            if (PtInRect(&m->items[i].rect, local)) {
                *level = static_cast<int>(k);
                *index = static_cast<int>(i);
                return;
            }
        // On a popup but between its items, the level is still answered, so a click on the border
        // does not count as outside. The bar has no such case: a click on its empty part ends
        // tracking.
        if (l.window) {
            *level = static_cast<int>(k);
            return;
        }
    }
}

void mouse(Tracking& t, UINT message, POINT pt) {
    int level, index;
    locate(t, pt, &level, &index);
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
        if (level < 0) {
            t.done = true;
            return;
        }
    }
    if (level < 0 || index < 0) return;
    size_t lv = static_cast<size_t>(level);
    Menu* m = menus().get(t.levels[lv].menu);
    const Item& it = m->items[static_cast<size_t>(index)];
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN) {
        // Passing over a separator leaves the selection and any open submenu as they are.
        if (!selectable(it)) return;
        bool changed = t.levels[lv].selected != index;
        if (changed || message == WM_LBUTTONDOWN) {
            if (changed) close_from(t, lv + 1);
            select(t, lv, index);
            bool bar_open = t.levels[lv].window || message == WM_LBUTTONDOWN || t.levels.size() > 1 || changed;
            // Opens only when nothing is open below this level, so a click on an item whose
            // submenu is showing does not open it twice.
            if ((it.flags & MF_POPUP) && bar_open && t.levels.size() == lv + 1) open_selected(t, lv, false);
        }
    } else if (message == WM_LBUTTONUP || message == WM_RBUTTONUP) {
        // A release chooses only in a popup. On the bar it does nothing, so the user can click a
        // menu open and let go, or hold the button and drag to an item.
        if (t.levels[lv].window) choose(t, it);
    }
}

// Tracking starts: the owner hears of it and takes all mouse input.
void begin(Tracking& t, HMENU menu) {
    t.outer = tracking;
    tracking = &t;
    SendMessageA(t.owner, WM_ENTERMENULOOP, 0, 0);
    SendMessageA(t.owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    // With the capture, mouse messages come to the owner even when the pointer is over a popup;
    // run turns their points into screen coordinates for locate.
    SetCapture(t.owner);
}

// The modal loop: input goes to the menus until an item is chosen or tracking ends.
void run(Tracking& t) {
    queue::ModalLoop modal;
    HWND capture_window = t.owner;
    bool alt_pressed = false;
    // A dispatched message can destroy the owner, which ends the loop as well.
    while (!t.done && IsWindow(t.owner)) {
        MSG m;
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            // The quit message was taken out by this loop, so it is posted again for the program's
            // own loop to see.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (m.wParam == static_cast<WPARAM>(VK_MENU)) alt_pressed = true;
            else key(t, static_cast<int>(m.wParam));
            // Translation turns letters into the WM_CHAR or WM_SYSCHAR that character() needs for
            // mnemonics.
            TranslateMessage(&m);
            continue;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            // Alt pressed again while the menus are open closes them (not the release of
            // the Alt that opened them).
            if (m.wParam == static_cast<WPARAM>(VK_MENU) && alt_pressed) t.done = true;
            continue;
        case WM_CHAR:
        case WM_SYSCHAR: character(t, static_cast<unsigned char>(m.wParam)); continue;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_LBUTTONDBLCLK: {
            POINT pt{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
            if (m.hwnd) ClientToScreen(m.hwnd, &pt);
            // The second press of a quick pair arrives as a double click and counts as an ordinary
            // press.
            mouse(t, m.message == WM_LBUTTONDBLCLK ? WM_LBUTTONDOWN : m.message, pt);
            continue;
        }
        // Everything else, such as painting and timers, goes on to its window while the menus are
        // open.
        default: DispatchMessageA(&m); break;
        }
    }
    // A handler may have given the capture to another window, and that one is left alone.
    if (GetCapture() == capture_window) ReleaseCapture();
    close_from(t, 0);
    redraw_bar(t);
    if (IsWindow(t.owner)) {
        // With flags 0xFFFF and no menu, WM_MENUSELECT tells the owner that the menu was closed,
        // so that it can clear a status line.
        SendMessageA(t.owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        SendMessageA(t.owner, WM_EXITMENULOOP, 0, 0);
    }
    // Must happen before the Tracking record goes out of scope, and track_bar relies on it when it
    // starts again for the system menu.
    tracking = t.outer;
}

// Runs at each start of tracking; the probe makes it register the class only once.
void register_popup_class() {
    WNDCLASSA probe;
    if (GetClassInfoA(nullptr, "#32768", &probe)) return;
    WNDCLASSA wc{};
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = popup_proc;
    wc.lpszClassName = "#32768";
    RegisterClassA(&wc);
}

LRESULT popup_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCALCSIZE: return 0;  // the popup draws its own raised edge
    // A click on a popup leaves the owner active.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    // Nothing to erase, as WM_PAINT fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        ctl::fill(dc, r, GetSysColor(COLOR_MENU));
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
        // A popup finds its menu and selection by looking for its own window among the tracked
        // levels. Without a match only the empty frame is painted.
        if (tracking)
            for (const Level& l : tracking->levels)
                if (l.window == hwnd)
                    if (Menu* m = menus().get(l.menu)) {
                        HGDIOBJ old = SelectObject(dc, menu_font());
                        for (size_t i = 0; i < m->items.size(); ++i) {
                            draw_popup_item(dc, tracking->owner, m->items[i], static_cast<int>(i) == l.selected);
                            if (m->items[i].flags & MF_MENUBARBREAK) {
                                int x = m->items[i].rect.left - kColumnGap / 2 - 1;
                                RECT line{x, 3, x + 2, r.bottom - 3};
                                DrawEdge(dc, &line, EDGE_ETCHED, BF_LEFT);
                            }
                        }
                        SelectObject(dc, old);
                    }
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// The ids are system commands, which track_bar posts as WM_SYSCOMMAND.
HMENU make_system_menu() {
    HMENU m = CreatePopupMenu();
    AppendMenuA(m, MF_STRING, SC_RESTORE, "&Restore");
    AppendMenuA(m, MF_STRING, SC_MOVE, "&Move");
    AppendMenuA(m, MF_STRING, SC_SIZE, "&Size");
    AppendMenuA(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
    AppendMenuA(m, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(m, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    return m;
}

} // namespace

namespace wm {

// For a child window the menu field is not taken as a menu.
bool has_menu_bar(const Window& w) { return !(w.style & WS_CHILD) && menus().get(w.menu) != nullptr; }

int menu_bar_height(const Window& w) {
    const Menu* m = has_menu_bar(w) ? menus().get(w.menu) : nullptr;
    return m ? GetSystemMetrics(SM_CYMENU) * bar_rows(m) : 0;
}

void paint_menu_bar(HWND hwnd, HDC dc) {
    Window* w = get(hwnd);
    if (!w) return;
    Menu* m = menus().get(w->menu);
    if (!m) return;
    // The bar is laid out at each painting, so changed items show up in the right place after
    // DrawMenuBar merely marks the window.
    int bar_h = layout_bar(hwnd, m);
    RECT in = default_insets(*w);
    int top = in.top - bar_h - ((w->ex_style & WS_EX_CLIENTEDGE) ? 2 : 0);
    RECT bar{in.left, top, w->rect.right - w->rect.left - in.right, top + bar_h};
    ctl::fill(dc, bar, GetSysColor(COLOR_MENU));
    int selected = -1;
    if (tracking && tracking->bar && tracking->owner == hwnd && !tracking->levels.empty())
        selected = tracking->levels[0].selected;
    // More than one level means that a menu hangs from the bar.
    bool open = tracking && tracking->levels.size() > 1;
    HGDIOBJ old = SelectObject(dc, menu_font());
    for (size_t i = 0; i < m->items.size(); ++i) {
        Item& it = m->items[i];
        RECT r = it.rect;
        if (static_cast<int>(i) == selected) {
            // Open: pressed in; selected by keyboard only: raised.
            DrawEdge(dc, &r, open ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
            if (open) OffsetRect(&r, 1, 1);
        }
        if (it.flags & MF_BITMAP) {
            HDC src = CreateCompatibleDC(dc);
            HGDIOBJ ob = SelectObject(src, reinterpret_cast<HBITMAP>(it.data));
            SIZE s = bitmap_size(it);
            BitBlt(dc, r.left + 4, r.top + (r.bottom - r.top - s.cy) / 2, s.cx, s.cy, src, 0, 0, SRCCOPY);
            SelectObject(src, ob);
            DeleteDC(src);
        } else {
            draw_text_item(dc, it, r, false, true);
        }
    }
    SelectObject(dc, old);
}

// The point is in window coordinates. Only the bar as a whole is tested, so no item layout is
// needed; locate finds the item later.
LRESULT menu_hit(Window* w, POINT local) {
    Menu* m = menus().get(w->menu);
    if (!m) return HTNOWHERE;
    RECT in = default_insets(*w);
    int bar_h = menu_bar_height(*w);
    int top = in.top - bar_h - ((w->ex_style & WS_EX_CLIENTEDGE) ? 2 : 0);
    RECT bar{in.left, top, w->rect.right - w->rect.left - in.right, top + bar_h};
    return PtInRect(&bar, local) ? HTMENU : HTNOWHERE;
}

// Tracks the window's menu bar (or its system menu) from a click or a key.
void track_bar(HWND hwnd, POINT* click, unsigned char key_char, bool system) {
    Window* w = get(hwnd);
    if (!w || tracking) return;
    register_popup_class();
    Tracking t;
    t.owner = hwnd;
    // A window without a menu gets its system menu even when the bar was asked for.
    if (system || !menus().get(w->menu)) {
        HMENU sys = GetSystemMenu(hwnd, FALSE);
        if (!sys) return;
        // The system menu opens as a popup below the caption's left end.
        t.system = true;
        begin(t, sys);
        RECT wr;
        GetWindowRect(hwnd, &wr);
        RECT in = default_insets(*w);
        // The left inset stands in for the thickness of the top frame. With a frame of 4 and a
        // caption of 19 the popup opens 4 right of and 23 below the window's corner.
        open_popup(t, sys, POINT{wr.left + in.left, wr.top + in.left + GetSystemMetrics(SM_CYCAPTION)}, 0, nullptr);
        if (!t.levels.empty()) select(t, 0, step(menus().get(sys), -1, 1));
        else t.done = true;
        run(t);
        // Posted, not sent, so the handler runs from the message loop after the menus are gone.
        if (t.chose && IsWindow(hwnd)) PostMessageA(hwnd, WM_SYSCOMMAND, t.chosen, 0);
        return;
    }
    t.bar = true;
    t.levels.push_back({w->menu, nullptr, -1});
    // The items need their rectangles before begin and the click, which is matched against them at
    // once.
    layout_bar(hwnd, menus().get(w->menu));
    begin(t, w->menu);
    if (click) mouse(t, WM_LBUTTONDOWN, *click);
    else if (key_char) character(t, key_char);
    else select(t, 0, step(menus().get(w->menu), -1, 1));
    run(t);
    if (t.chose && IsWindow(hwnd)) PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<int>(t.chosen), 0), 0);
    // Goes one step deep at most: tracking the system menu has no bar, and to_system is set only
    // with one.
    if (t.to_system && IsWindow(hwnd)) track_bar(hwnd, nullptr, 0, true);
}

void menu_window_destroyed(HWND hwnd) {
    // A top-level window's menu bar and system menu go with it.
    if (Window* w = get(hwnd); w && !(w->style & WS_CHILD) && menus().get(w->menu)) {
        DestroyMenu(w->menu);
        w->menu = nullptr;
    }
    auto it = system_menus.find(hwnd);
    if (it != system_menus.end()) {
        DestroyMenu(it->second);
        system_menus.erase(it);
    }
}

} // namespace wm

HMENU CreateMenu() { return static_cast<HMENU>(menus().add(std::make_unique<Menu>())); }

HMENU CreatePopupMenu() {
    auto m = std::make_unique<Menu>();
    m->popup = true;
    return static_cast<HMENU>(menus().add(std::move(m)));
}

BOOL DestroyMenu(HMENU menu) {
    // Removing the menu first makes its handle invalid before the submenus follow, and the pointer
    // keeps the items alive for the loop.
    std::unique_ptr<Menu> m = menus().remove(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    for (const Item& it : m->items)
        if (it.flags & MF_POPUP) DestroyMenu(it.sub);
    return TRUE;
}

BOOL IsMenu(HMENU menu) { return menus().get(menu) != nullptr; }

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text) {
    Menu* m = menu_of(menu);
    if (!m) return FALSE;
    // Inserting at the position equal to the item count puts the item at the end.
    return InsertMenuA(menu, static_cast<UINT>(m->items.size()), flags | MF_BYPOSITION, item, text);
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text) {
    Menu* m = menu_of(menu);
    if (!m) return FALSE;
    size_t at = m->items.size();
    // A position past the end appends. With a command, the place is that of the matching item in
    // this very menu; no match, or one in a submenu, also means the end.
    if (flags & MF_BYPOSITION) at = std::min<size_t>(position, m->items.size());
    else {
        HMENU owner = nullptr;
        int i = find_item(menu, position, flags, &owner);
        if (i >= 0 && owner == menu) at = static_cast<size_t>(i);
    }
    Item it;
    if (!fill_item(&it, flags, item, text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), it);
    return TRUE;
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text) {
    HMENU owner = nullptr;
    int i = find_item(menu, position, flags, &owner);
    if (i < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The item is replaced whole, so its check and grey marks come from the new flags and not from
    // the old item.
    Item replaced;
    if (!fill_item(&replaced, flags, item, text)) return FALSE;
    menus().get(owner)->items[static_cast<size_t>(i)] = replaced;
    return TRUE;
}

// Takes the item out but leaves its submenu alive for the caller to reuse or destroy; DeleteMenu
// destroys it too.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    HMENU owner = nullptr;
    int i = find_item(menu, position, flags, &owner);
    if (i < 0) return FALSE;
    auto& items = menus().get(owner)->items;
    items.erase(items.begin() + i);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    HMENU owner = nullptr;
    int i = find_item(menu, position, flags, &owner);
    if (i < 0) return FALSE;
    auto& items = menus().get(owner)->items;
    // Read before the erase, which ends the item.
    HMENU sub = (items[static_cast<size_t>(i)].flags & MF_POPUP) ? items[static_cast<size_t>(i)].sub : nullptr;
    items.erase(items.begin() + i);
    if (sub) DestroyMenu(sub);
    return TRUE;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    HMENU owner = nullptr;
    int i = find_item(menu, item, flags, &owner);
    if (i < 0) return -1;
    Item& it = menus().get(owner)->items[static_cast<size_t>(i)];
    UINT old = it.flags & (MF_GRAYED | MF_DISABLED);
    // MF_ENABLED is 0, so passing it clears both marks. The former marks are returned, or -1 for
    // an item not found.
    it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(old);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    HMENU owner = nullptr;
    int i = find_item(menu, item, flags, &owner);
    if (i < 0) return static_cast<DWORD>(-1);
    Item& it = menus().get(owner)->items[static_cast<size_t>(i)];
    DWORD old = it.flags & MF_CHECKED;
    it.flags = (it.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    HMENU owner = nullptr;
    int i = find_item(menu, item, flags, &owner);
    if (i < 0) return static_cast<UINT>(-1);
    const Item& it = menus().get(owner)->items[static_cast<size_t>(i)];
    if (it.flags & MF_POPUP) {
        Menu* sub = menus().get(it.sub);
        // For a popup the item count goes in the second byte: three items with only MF_POPUP
        // (0x10) set give 0x310.
        return ((sub ? static_cast<UINT>(sub->items.size()) : 0u) << 8) | (it.flags & 0xFF);
    }
    return it.flags & 0xFFFF;
}

int GetMenuItemCount(HMENU menu) {
    Menu* m = menu_of(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    Menu* m = menu_of(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    const Item& it = m->items[static_cast<size_t>(position)];
    // A popup has no command, so it answers -1 like a position out of range.
    return (it.flags & MF_POPUP) ? static_cast<UINT>(-1) : static_cast<UINT>(it.id);
}

HMENU GetSubMenu(HMENU menu, int position) {
    Menu* m = menu_of(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
    const Item& it = m->items[static_cast<size_t>(position)];
    return (it.flags & MF_POPUP) ? it.sub : nullptr;
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
    HMENU owner = nullptr;
    int i = find_item(menu, item, flags, &owner);
    if (i < 0) return 0;
    const std::string& s = menus().get(owner)->items[static_cast<size_t>(i)].text;
    // Without a buffer the full length is answered. Otherwise the text is cut to fit with its
    // terminating zero: "&Close" into 4 bytes gives "&Cl" and the answer 3.
    if (!buffer || size <= 0) return static_cast<int>(s.size());
    size_t n = std::min<size_t>(s.size(), static_cast<size_t>(size - 1));
    s.copy(buffer, n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

HMENU GetMenu(HWND hwnd) {
    wm::Window* w = wm::get(hwnd);
    return w && !(w->style & WS_CHILD) && menus().get(w->menu) ? w->menu : nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    wm::Window* w = wm::get(hwnd);
    if (!w || (w->style & WS_CHILD) || (menu && !menus().get(menu))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    w->menu = menu;
    // The bar changes the height of the client area, so the frame is computed again though the
    // window neither moves nor changes size.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

BOOL DrawMenuBar(HWND hwnd) {
    wm::Window* w = wm::get(hwnd);
    if (!w) return FALSE;
    if (w->style & WS_VISIBLE) wm::mark_dirty(w->rect);
    return TRUE;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    wm::Window* w = wm::get(hwnd);
    if (!w || (w->style & WS_CHILD)) return nullptr;
    auto it = system_menus.find(hwnd);
    // Reverting drops the window's altered copy and answers null; the next call without it builds
    // a fresh menu.
    if (revert) {
        if (it != system_menus.end()) {
            DestroyMenu(it->second);
            system_menus.erase(it);
        }
        return nullptr;
    }
    // The program may have destroyed the menu by its handle, in which case a new one takes its
    // place in the map.
    if (it != system_menus.end() && menus().get(it->second)) return it->second;
    HMENU m = make_system_menu();
    system_menus[hwnd] = m;
    return m;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    if (!menus().get(menu) || !IsWindow(owner) || tracking) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    register_popup_class();
    Tracking t;
    t.owner = owner;
    begin(t, menu);
    // Opened at the bare point first, because the popup's size is known only once it is laid out;
    // the alignment then moves the window.
    open_popup(t, menu, POINT{x, y}, 0, nullptr);
    if (!t.levels.empty()) {
        // Aligned to the point given, kept on the screen.
        RECT r;
        GetWindowRect(t.levels[0].window, &r);
        int cx = r.right - r.left, cy = r.bottom - r.top;
        // With x at 300 and a popup 80 wide, centring gives 260 and right alignment 220.
        int nx = (flags & TPM_RIGHTALIGN) ? x - cx : (flags & TPM_CENTERALIGN) ? x - cx / 2 : x;
        int ny = (flags & TPM_BOTTOMALIGN) ? y - cy : (flags & TPM_VCENTERALIGN) ? y - cy / 2 : y;
        nx = std::max(0, std::min(nx, screen().width - cx));
        ny = std::max(0, std::min(ny, screen().height - cy));
        SetWindowPos(t.levels[0].window, nullptr, nx, ny, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        t.done = true;
    }
    // Runs even when no popup opened, since it also undoes begin: the capture, the owner's menu
    // loop and the current tracking.
    run(t);
    if (!t.chose) return FALSE;
    // The command is the result itself and no message is posted.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(t.chosen);
    if (!(flags & TPM_NONOTIFY) && IsWindow(owner))
        PostMessageA(owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(t.chosen), 0), 0);
    return TRUE;
}

} // namespace win
