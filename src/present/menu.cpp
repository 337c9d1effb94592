// Menus of the presentation window: bars with their item records, showing the bar, and the
// copy of the system menu.
#include "present/menu.h"

#include "base/app.h"
#include "base/mg.h"
#include "base/util.h"
#include "platform/platform.h"
#include "present/font.h"
#include "present/scr.h"
#include "present/wnd.h"
#include "store/nd.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace win;

namespace {

constexpr int LABEL_FONT = 14;
constexpr int SYSTEM_TEXT_SIZE = 256;
constexpr int COPIED_TEXT_SIZE = 200;

// Set by menu_set_piece_hooks and kept as a pointer, not a copy, so the structure must outlive its
// use here. It may be null, and so may its members, hence the double tests before each call.
const MenuPieceHooks* piece_hooks = nullptr;
// The bar last given to menu_show_bar, not owned. menu_destroy clears it when that same bar goes.
MenuBar* shown_bar = nullptr;

// Metrics, computed once.
int menu_bar_height = 0;
// Added on both sides of a label. It is computed together with menu_bar_height, whose zero marks
// both as not yet known.
int label_margin = 0;

// The system-menu copy of the run.
struct SystemCopy {
    // Filled by menu_system_build from the main window's system menu; menu_system_free destroys it
    // unless in_use is set.
    HMENU popup = nullptr;
    // Made once by make_close_box and shared by the bars that show it. Destroying a menu does not
    // delete it; menu_system_free does.
    HBITMAP close_box = nullptr;
    // True from a successful menu_copy_system_menu until the MENU_ID_SYSTEM_POPUP item is deleted
    // or its bar destroyed.
    bool in_use = false;
};
SystemCopy system_copy;

namespace {
// Only forgets the values and releases no handle; that is the work of menu_system_free. The zeroed
// height makes compute_metrics measure again.
void reset_process_state() {
    shown_bar = nullptr;
    menu_bar_height = 0;
    label_margin = 0;
    system_copy = {};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

void compute_metrics() {
    if (menu_bar_height) return;
    menu_bar_height = GetSystemMetrics(SM_CYMENU) + 1;
    // Half the widest character, rounded up, plus one pixel: a width of 7 gives (7 + 1) / 2 + 1 =
    // 5, so a label gets 10 pixels beyond its text.
    label_margin = (font_stock_max_width(LABEL_FONT) + 1) / 2 + 1;
}

// Items and popup lists share one group, told apart by the sign of the tag: item 5 is stored under
// 5 and the list of its popup under -5, which is 0xFFFB. Ids must therefore lie in 1 to 0x7FFF.
uint16_t tag_of(int id) { return static_cast<uint16_t>(static_cast<int16_t>(id)); }
uint16_t list_tag_of(int id) { return static_cast<uint16_t>(static_cast<int16_t>(-id)); }
bool is_item_tag(uint16_t tag) { return static_cast<int16_t>(tag) > 0; }

// A lone "-" or any label that begins with "(-" is a separator; "-x" is an ordinary label.
bool is_separator(const char* label) { return std::strcmp(label, "-") == 0 || std::strncmp(label, "(-", 2) == 0; }

// The items of a group in order: (tag, data).
struct Entry {
    uint16_t tag;
    std::vector<uint8_t> data;
};
// The result is a copy of the records, so callers may rewrite, delete or free the group while they
// walk it. A null group gives an empty list, which ends the recursive walks below.
std::vector<Entry> entries(MemHandle group) {
    std::vector<Entry> out;
    if (!group) return out;
    mg_enumerate(
        group,
        [](uint16_t tag, uint8_t* data, uint16_t length, void* user, MgEnumContext*) {
            static_cast<std::vector<Entry>*>(user)->push_back({tag, std::vector<uint8_t>(data, data + length)});
            return 1;
        },
        &out, nullptr);
    return out;
}

// An item counts as found only when mg_get reports the full size of a MenuItem. A group that
// cannot be locked reads as holding no item, and the lock is released on each path that took it.
bool read_item(MemHandle group, int id, MenuItem* out) {
    auto* p = static_cast<uint8_t*>(GlobalLock(group));
    const bool ok = p && mg_get(p, tag_of(id), out, sizeof *out) == sizeof *out;
    if (p) GlobalUnlock(group);
    return ok;
}

bool write_item(MemHandle group, int id, const MenuItem& item) { return mg_set(group, tag_of(id), &item, sizeof item) != 0; }

// The record holds the handle of the list, not its items. The list still belongs to the group, so
// whoever frees it must also delete the record, as free_popup_list does.
MemHandle popup_list(MemHandle group, int id) {
    MemHandle list = nullptr;
    auto* p = static_cast<uint8_t*>(GlobalLock(group));
    // A record of another size must not be taken for a handle.
    if (p && mg_get(p, list_tag_of(id), &list, sizeof list) != sizeof list) list = nullptr;
    if (p) GlobalUnlock(group);
    return list;
}

// Declared ahead because it and free_list call each other, once per level of nested popups.
void free_popup_list(MemHandle group, int id);

// Frees an item list with the lists of the popups it holds.
void free_list(MemHandle list) {
    // Negating the tag gives back the item's id: 0xFFFB is -5 as a signed value, hence id 5.
    for (const Entry& e : entries(list))
        if (!is_item_tag(e.tag)) free_popup_list(list, -static_cast<int16_t>(e.tag));
    mg_free(list);
}

// The list is freed first, while its handle can still be read from the record, and the record is
// deleted after. An item without a popup has no list to free, so callers need not test for one.
void free_popup_list(MemHandle group, int id) {
    if (MemHandle list = popup_list(group, id)) free_list(list);
    mg_delete(group, list_tag_of(id));
}

int label_width(const char* label) {
    // Only the text before the tab is measured, so the key name after it adds no width:
    // "Open\tCtrl+O" counts as four characters.
    const size_t tab = std::strcspn(label, "\t");
    HDC dc = GetDC(nullptr);
    const int width = font_stock_text_width(dc, LABEL_FONT, label, static_cast<int>(tab));
    ReleaseDC(nullptr, dc);
    return width + 2 * label_margin;
}

// The system popup shows the close-box bitmap instead of a label and gets no margin, so the bitmap
// has to exist before this is called.
int item_width(int id, const MenuItem& item) {
    return id == MENU_ID_SYSTEM_POPUP ? menu_close_box_width() : label_width(item.label);
}

// The right half of the system's close-box bitmap stretched into a 16 x 16 bitmap.
void make_close_box() {
    // The bitmap is kept, so repeated calls cost nothing; after a failed load the next call tries
    // again.
    if (system_copy.close_box) return;
    HBITMAP both = LoadBitmapA(nullptr, MAKEINTRESOURCEA(OBM_CLOSE));
    if (!both) return;
    BITMAP info{};
    GetObjectA(both, sizeof info, &info);
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ old_source = SelectObject(source, both);
    // A new memory dc holds a monochrome bitmap, and a compatible bitmap takes its format from
    // what is selected. Created before the selection above, the box would lose its colours.
    HBITMAP box = CreateCompatibleBitmap(source, 16, 16);
    if (box) {
        HDC target = CreateCompatibleDC(nullptr);
        HGDIOBJ old_target = SelectObject(target, box);
        // The source starts at the middle and is half as wide: for a bitmap 36 pixels wide, 18
        // pixels from x = 18.
        StretchBlt(target, 0, 0, 16, 16, source, info.bmWidth / 2, 0, info.bmWidth / 2, info.bmHeight, SRCCOPY);
        SelectObject(target, old_target);
        DeleteDC(target);
    }
    // A bitmap cannot be deleted while it is selected in a dc, so the old one goes back first.
    SelectObject(source, old_source);
    DeleteDC(source);
    DeleteObject(both);
    system_copy.close_box = box;
}

// Lays the items side by side from 0 in stored order: widths of 30 and 40 give 0-30 and 30-70 and
// a bar width of 70. Needed after a removal, as the later items move left.
void recompute_extents(MenuBar* bar) {
    bar->width = 0;
    for (const Entry& e : entries(bar->items)) {
        if (!is_item_tag(e.tag) || e.data.size() != sizeof(MenuItem)) continue;
        MenuItem item;
        std::memcpy(&item, e.data.data(), sizeof item);
        const int width = item_width(e.tag, item);
        item.left = bar->width;
        item.right = item.left + width;
        bar->width = item.right;
        write_item(bar->items, e.tag, item);
    }
}

// The list holding an item's record: the bar's own, or a popup's found in it.
MemHandle list_holding(MemHandle group, int id) {
    MenuItem item;
    if (read_item(group, id, &item)) return group;
    // The group's own record wins; otherwise the popups are searched depth first. A popup without
    // a list passes a null handle, in which nothing is found.
    for (const Entry& e : entries(group))
        if (!is_item_tag(e.tag))
            if (MemHandle found = list_holding(popup_list(group, -static_cast<int16_t>(e.tag)), id)) return found;
    return nullptr;
}

// Gives the id of the first match in stored order, going down into popups where their lists are
// met, or 0. A disabled item is passed over, so a later item with the same key can still match.
int find_by_key(MemHandle group, KeyCode key) {
    for (const Entry& e : entries(group)) {
        if (is_item_tag(e.tag)) {
            if (e.data.size() != sizeof(MenuItem)) continue;
            MenuItem item;
            std::memcpy(&item, e.data.data(), sizeof item);
            // An accelerator of 0 means the item has no key and must not be compared.
            if (!(item.flags & MENU_DISABLED) && item.accelerator && key_codes_equal(item.accelerator, key)) return e.tag;
        } else if (int found = find_by_key(popup_list(group, -static_cast<int16_t>(e.tag)), key)) {
            return found;
        }
    }
    return 0;
}

// Appends the items of one menu to another: id, state and text (at most `text_size`
// characters).
void copy_items(HMENU from, HMENU to, int text_size) {
    const int count = GetMenuItemCount(from);
    // One character more than text_size for the terminating zero, which the length given to
    // GetMenuStringA includes.
    std::vector<char> text(static_cast<size_t>(text_size) + 1);
    for (int i = 0; i < count; ++i) {
        std::fill(text.begin(), text.end(), 0);
        GetMenuStringA(from, static_cast<UINT>(i), text.data(), text_size + 1, MF_BYPOSITION);
        const UINT state = GetMenuState(from, static_cast<UINT>(i), MF_BYPOSITION);
        // A highlight in the source menu is not carried over to the copy.
        const UINT kept = state & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR);
        AppendMenuA(to, kept, GetMenuItemID(from, i), (kept & MF_SEPARATOR) ? nullptr : text.data());
    }
}

// The presentation window grows or shrinks by the menu height, its top-left kept.
void grow_window(int by) {
    HWND window = scr_get_window();
    RECT r;
    if (!window || !GetWindowRect(window, &r)) return;
    // The size is that of the whole window, frame included: 400 x 300 with `by` at 20 becomes 400
    // x 320, and a negative value shrinks it.
    wnd_resize(window, r.right - r.left, r.bottom - r.top + by);
}

} // namespace

void menu_set_piece_hooks(const MenuPieceHooks* hooks) { piece_hooks = hooks; }

MenuBar* menu_piece_bar() { return piece_hooks && piece_hooks->piece_bar ? piece_hooks->piece_bar() : nullptr; }

int menu_height() {
    compute_metrics();
    return menu_bar_height;
}

namespace {

// Takes over the menu handle: on failure both the menu and the group are released and 0 is
// returned, leaving the caller nothing to free. The bar is overwritten without being freed, so it
// must not hold live contents.
int create_over(MenuBar* bar, HMENU menu, MenuCommand callback) {
    compute_metrics();
    *bar = MenuBar{};
    bar->items = mg_create();
    if (!bar->items || !menu) {
        if (bar->items) mg_free(bar->items);
        if (menu) DestroyMenu(menu);
        bar->items = nullptr;
        return 0;
    }
    bar->menu = menu;
    bar->callback = callback;
    return 1;
}

} // namespace

int menu_create(MenuBar* bar, MenuCommand callback) { return create_over(bar, CreateMenu(), callback); }

// A popup is built in the same structure as a bar and then passed to menu_append_item, which takes
// its menu and item list over.
int menu_create_popup(MenuBar* bar) { return create_over(bar, CreatePopupMenu(), nullptr); }

void menu_destroy(MenuBar* bar) {
    if (!bar) return;
    if (shown_bar == bar) shown_bar = nullptr;
    if (bar->items) {
        for (const Entry& e : entries(bar->items))
            if (is_item_tag(e.tag) && e.tag == MENU_ID_SYSTEM_POPUP) system_copy.in_use = false;
        // The popup lists go before the group, as their handles are stored only in it. DestroyMenu
        // below takes the submenus with it but knows nothing of these lists.
        for (const Entry& e : entries(bar->items))
            if (!is_item_tag(e.tag)) free_popup_list(bar->items, -static_cast<int16_t>(e.tag));
        mg_free(bar->items);
    }
    if (bar->menu) DestroyMenu(bar->menu);
    *bar = MenuBar{};
}

// Adds the item both as a record and in the Windows menu. On 1 the popup's menu and list belong to
// the bar; on 0 nothing was taken and the popup remains the caller's.
int menu_append_item(MenuBar* bar, int id, int16_t flags, const char* label, KeyCode accelerator, MenuBar* popup) {
    if (!bar || !bar->items || id <= 0 || id > 0x7FFF) return 0;
    MenuItem item{};
    std::strncpy(item.label, label ? label : "", MENU_LABEL_SIZE - 1);
    // The key's name is added after a tab only when the label is short enough; the joined text is
    // still cut to the size of the record.
    if (accelerator && std::strlen(item.label) < MENU_ACCELERATOR_ROOM) {
        char text[64] = {};
        if (key_code_text(KEY_OPT_MENU, accelerator, text, sizeof text)) {
            std::string with = std::string(item.label) + "\t" + text;
            std::strncpy(item.label, with.c_str(), MENU_LABEL_SIZE - 1);
        }
    }
    // Must precede item_width, which reads this item's width from the bitmap.
    if (id == MENU_ID_SYSTEM_POPUP) make_close_box();
    const int width = item_width(id, item);
    item.flags = flags;
    item.accelerator = accelerator;
    item.left = bar->width;
    item.right = item.left + width;
    if (!write_item(bar->items, id, item)) return 0;
    bar->width += width;

    UINT mf = menu_flags_to_mf(flags);
    UINT_PTR what = static_cast<UINT_PTR>(id);
    const char* content = item.label;
    if (is_separator(item.label)) mf |= MF_SEPARATOR;
    if (popup) {
        mf |= MF_POPUP;
        // With MF_POPUP, AppendMenuA expects the submenu's handle in place of the id.
        what = reinterpret_cast<UINT_PTR>(popup->menu);
    }
    if (id == MENU_ID_SYSTEM_POPUP) {
        mf |= MF_BITMAP | MF_POPUP;
        // With MF_BITMAP the content is a bitmap handle, not a text pointer.
        content = reinterpret_cast<const char*>(system_copy.close_box);
    }
    AppendMenuA(bar->menu, mf, what, content);
    if (popup) {
        // Out of memory: the popup's item list is not kept, and is freed; its menu stays.
        if (!mg_set(bar->items, list_tag_of(id), &popup->items, sizeof popup->items)) free_list(popup->items);
        // The bar owns both now; clearing them lets the caller destroy its popup structure without
        // freeing them again.
        popup->items = nullptr;
        popup->menu = nullptr;
    }
    return 1;
}

int menu_copy_system_menu(MenuBar* bar) {
    HWND main = app_main_window();
    HMENU system = main ? GetSystemMenu(main, FALSE) : nullptr;
    if (!system) return 0;
    make_close_box();
    MenuBar copy;
    if (!menu_create_popup(&copy)) return 0;
    // Separators have no id of their own, so each gets the next lower number; a shared id would
    // make their records overwrite one another.
    int separator_id = MENU_ID_FIRST_SEPARATOR;
    const int count = GetMenuItemCount(system);
    for (int i = 0; i < count; ++i) {
        const UINT state = GetMenuState(system, static_cast<UINT>(i), MF_BYPOSITION);
        if (state & MF_SEPARATOR) {
            menu_append_item(&copy, separator_id--, 0, "-", 0, nullptr);
            continue;
        }
        char text[SYSTEM_TEXT_SIZE] = {};
        GetMenuStringA(system, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        const int id = static_cast<int>(GetMenuItemID(system, i));
        // A system command keeps its own id in the popup's menu; its record is stored
        // under the low 15 bits, as item records hold positive ids.
        const int16_t flags = (state & (MF_GRAYED | MF_DISABLED)) ? MENU_DISABLED : 0;
        MenuItem item{};
        const size_t n = std::min(std::strlen(text), static_cast<size_t>(MENU_LABEL_SIZE - 1));
        std::memcpy(item.label, text, n);
        item.flags = flags;
        // Written directly because menu_append_item refuses ids above 0x7FFF. SC_CLOSE, 0xF060, is
        // recorded under 0x7060, while the menu entry below keeps 0xF060.
        write_item(copy.items, id & 0x7FFF, item);
        AppendMenuA(copy.menu, menu_flags_to_mf(flags), static_cast<UINT_PTR>(id), text);
    }
    const int ok = menu_append_item(bar, MENU_ID_SYSTEM_POPUP, 0, "", 0, &copy);
    if (ok) system_copy.in_use = true;
    // After success the copy was emptied by menu_append_item and nothing is left to free; after
    // failure this releases its menu and records.
    menu_destroy(&copy);
    return ok;
}

int menu_delete_item(MenuBar* bar, int id) {
    // Found while the record still exists, since the position is counted from the records. It also
    // limits deletion to the bar's own items, not those inside popups.
    const int position = menu_item_position(bar, id);
    if (position < 0) return -1;
    DeleteMenu(bar->menu, static_cast<UINT>(position), MF_BYPOSITION);
    mg_delete(bar->items, tag_of(id));
    free_popup_list(bar->items, id);
    if (id == MENU_ID_SYSTEM_POPUP) system_copy.in_use = false;
    recompute_extents(bar);
    return 0;
}

void menu_clear(MenuBar* bar) {
    if (!bar || !bar->items) return;
    std::vector<Entry> all = entries(bar->items);
    // Walks a snapshot from the last item to the first, so removing one does not shift the
    // position of those still to go.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (is_item_tag(it->tag)) menu_delete_item(bar, it->tag);
    for (const Entry& e : entries(bar->items))
        if (!is_item_tag(e.tag)) free_popup_list(bar->items, -static_cast<int16_t>(e.tag));
    mg_free(bar->items);
    // Should this fail, items is null and the other functions treat the bar as having none.
    bar->items = mg_create();
    bar->width = 0;
}

// Counts item records only, since popup lists take no place of their own: with items 3 and 7, item
// 7 is at position 1 even if 3 has a popup. This holds only while records and Windows menu keep
// the same order.
int menu_item_position(const MenuBar* bar, int id) {
    if (!bar || !bar->items || id <= 0) return -1;
    int position = 0;
    for (const Entry& e : entries(bar->items)) {
        if (!is_item_tag(e.tag)) continue;
        if (e.tag == id) return position;
        ++position;
    }
    return -1;
}

bool menu_has_item(const MenuBar* bar, int id) { return menu_item_position(bar, id) != -1; }

// Also finds items inside popups, unlike menu_item_position and menu_has_item, which see the bar's
// own items only.
bool menu_get_item(const MenuBar* bar, int id, MenuItem* out) {
    if (!bar || !bar->items) return false;
    MemHandle list = list_holding(bar->items, id);
    return list && read_item(list, id, out);
}

// A result of 0 means either no flags or no such item.
int16_t menu_get_item_flags(const MenuBar* bar, int id) {
    MenuItem item;
    return menu_get_item(bar, id, &item) ? item.flags : 0;
}

void menu_set_item_flags(MenuBar* bar, int id, int16_t flags) {
    if (!bar || !bar->items) return;
    MemHandle list = list_holding(bar->items, id);
    MenuItem item;
    if (!list || !read_item(list, id, &item)) return;
    item.flags = flags;
    write_item(list, id, item);
    // By command, Windows searches the submenus too, matching the search of list_holding.
    const UINT id_flag = MF_BYCOMMAND;
    EnableMenuItem(bar->menu, static_cast<UINT>(id), id_flag | ((flags & MENU_DISABLED) ? MF_GRAYED | MF_DISABLED : MF_ENABLED));
    CheckMenuItem(bar->menu, static_cast<UINT>(id), id_flag | ((flags & MENU_CHECKED) ? MF_CHECKED : MF_UNCHECKED));
}

int menu_find_by_key(const MenuBar* bar, KeyCode key) {
    if (!bar || !bar->items || !key) return 0;
    return find_by_key(bar->items, key);
}

// The callback receives a copy, so changes made to it are not stored. Returning 0 ends the walk.
void menu_enumerate(const MenuBar* bar, int (*callback)(int id, const MenuItem* item, void* data), void* data) {
    if (!bar || !bar->items) return;
    for (const Entry& e : entries(bar->items)) {
        if (!is_item_tag(e.tag) || e.data.size() != sizeof(MenuItem)) continue;
        MenuItem item;
        std::memcpy(&item, e.data.data(), sizeof item);
        if (!callback(e.tag, &item, data)) return;
    }
}

// On true the caller owns the new menu and list; on false `out` is left untouched.
bool menu_copy_popup(const MenuBar* bar, int id, MenuPopup* out) {
    const int position = menu_item_position(bar, id);
    HMENU source = position >= 0 ? GetSubMenu(bar->menu, position) : nullptr;
    if (!source) return false;
    MenuPopup copy{CreatePopupMenu(), nullptr};
    if (!copy.menu) return false;
    copy_items(source, copy.menu, COPIED_TEXT_SIZE);
    MemHandle list = popup_list(bar->items, id);
    // A popup without a stored list gets an empty one, so `items` is valid whenever the call
    // succeeds.
    copy.items = list ? mem_duplicate(list) : mg_create();
    if (!copy.items) {
        DestroyMenu(copy.menu);
        return false;
    }
    *out = copy;
    return true;
}

// On true the bar has taken over the popup's menu and list; on false both remain the caller's.
bool menu_replace_popup(MenuBar* bar, int id, const MenuPopup& popup) {
    const int position = menu_item_position(bar, id);
    MenuItem item;
    if (position < 0 || !read_item(bar->items, id, &item)) return false;
    const UINT mf = menu_flags_to_mf(item.flags) | MF_BYPOSITION | MF_POPUP;
    HMENU old = GetSubMenu(bar->menu, position);
    if (!ModifyMenuA(bar->menu, static_cast<UINT>(position), mf, reinterpret_cast<UINT_PTR>(popup.menu), item.label))
        return false;
    if (old && old != popup.menu) DestroyMenu(old);
    // The old list goes before the new handle is stored under the same tag; the other way round,
    // the new list would be the one freed.
    free_popup_list(bar->items, id);
    // Out of memory: the popup's item list is not kept, and is freed; its menu stays.
    if (!mg_set(bar->items, list_tag_of(id), &popup.items, sizeof popup.items)) free_list(popup.items);
    return true;
}

void menu_attach(MenuBar* bar, HWND window) {
    if (!bar || !window || window != app_main_window()) return;
    wnd_show_title_bar(window, 1);
    SetMenu(window, bar->menu);
}

void menu_detach(MenuBar*, HWND window) {
    if (!window || window != app_main_window()) return;
    SetMenu(window, nullptr);
}

// Windows does not repaint the bar by itself when the menu of a window changes.
void menu_redraw(MenuBar*, HWND window) {
    if (window) DrawMenuBar(window);
}

void menu_show_bar(MenuBar* bar, bool overlay) {
    // An overlaid bar leaves the window's size alone and moves the origin down by its height;
    // otherwise the origin returns to 0 and the window changes size instead.
    scr_set_origin(scr_get_origin().x, bar && overlay ? menu_height() : 0);
    if (piece_hooks && piece_hooks->attach) piece_hooks->attach(bar ? 1 : 0);
    // Compared before shown_bar is updated, so showing the bar that is already shown, or hiding
    // when none is, does not resize the window again.
    if (bar != shown_bar && !overlay) grow_window(bar ? menu_height() : -menu_height());
    shown_bar = bar;
}

MenuBar* menu_bar_is_shown() { return shown_bar; }

bool menu_window_covers_screen(bool vertical, bool horizontal) {
    const int world = nd_running_world();
    if (!world || (!vertical && !horizontal)) return false;
    const int setting = nd_property(nd_id(world, 1), WND_OPT_SCREEN_SIZE);
    // This setting counts as covering without measuring the stage.
    if (setting == 1) return true;
    RECT stage;
    wnd_get_stage_rect(setting, &stage);
    // Each direction asked for must be covered: a 1024 x 700 stage on a 1024 x 768 screen covers
    // it horizontally but not vertically.
    if (vertical && stage.bottom - stage.top < GetSystemMetrics(SM_CYSCREEN)) return false;
    if (horizontal && stage.right - stage.left < GetSystemMetrics(SM_CXSCREEN)) return false;
    return true;
}

UINT menu_flags_to_mf(int16_t flags) {
    UINT mf = 0;
    if (flags & MENU_DISABLED) mf |= MF_GRAYED | MF_DISABLED;
    if (flags & MENU_CHECKED) mf |= MF_CHECKED;
    return mf;
}

int menu_system_build() {
    HWND main = app_main_window();
    HMENU system = main ? GetSystemMenu(main, FALSE) : nullptr;
    if (!system) return 0;
    make_close_box();
    system_copy.popup = CreatePopupMenu();
    if (!system_copy.popup) return 0;
    // GetMenuState gives -1 for an id the menu lacks, so the entry is added once however often
    // this runs. It is added before the copy below, which therefore has it too.
    if (GetMenuState(system, MENU_ID_ABOUT, MF_BYCOMMAND) == static_cast<UINT>(-1)) {
        char about[64] = {};
        LoadStringA(app_instance(), MENU_STRING_ABOUT, about, sizeof about);
        AppendMenuA(system, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(system, MF_STRING, MENU_ID_ABOUT, about);
    }
    copy_items(system, system_copy.popup, SYSTEM_TEXT_SIZE);
    return 1;
}

void menu_system_free() {
    if (system_copy.close_box) DeleteObject(system_copy.close_box);
    // While in use the popup is left alone. The close box above is deleted in either case, so bars
    // that show it have to be gone first.
    if (system_copy.popup && !system_copy.in_use) DestroyMenu(system_copy.popup);
    system_copy = SystemCopy{};
}

void menu_system_enable_items(HMENU menu) {
    HWND main = app_main_window();
    if (!menu || !main) return;
    const DWORD style = static_cast<DWORD>(GetWindowLongA(main, GWL_STYLE));
    const bool maximized = IsZoomed(main) != 0, minimized = IsIconic(main) != 0;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        bool enabled = true;
        // Windows uses the low four bits of a system command itself, so they are masked off:
        // 0xF012 counts as SC_MOVE, 0xF010. Entries not listed here are enabled.
        switch (GetMenuItemID(menu, i) & 0xFFF0) {
        case SC_SIZE: enabled = (style & WS_THICKFRAME) && !maximized && !minimized; break;
        case SC_MOVE: enabled = !maximized; break;
        case SC_MINIMIZE: enabled = (style & WS_MINIMIZEBOX) && !minimized; break;
        case SC_MAXIMIZE: enabled = !util_is_new_shell() && (style & WS_MAXIMIZEBOX) && !maximized; break;
        case SC_RESTORE: enabled = maximized || minimized; break;
        default: break;
        }
        EnableMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
    }
}

// The system commands of Windows start at 0xF000 and have this bit set; ids accepted by
// menu_append_item end at 0x7FFF and do not.
bool menu_is_system_command(WPARAM id) { return (id & 0x8000) != 0; }

bool menu_system_copy_in_use() { return system_copy.in_use; }

// Gives 0 until make_close_box has succeeded, then 16, the width it gives the bitmap.
int menu_close_box_width() {
    BITMAP info{};
    return system_copy.close_box && GetObjectA(system_copy.close_box, sizeof info, &info) ? info.bmWidth : 0;
}
