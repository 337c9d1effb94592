// Menus: a menu bar of pull-down menus whose items keep their flags, accelerator,
// horizontal extent and label, so that items can be found by id or by accelerator key,
// enabled, checked, copied and replaced; showing and hiding the bar over the presentation
// window; the copy of the main window's system menu shown in the bar as the close-box
// bitmap, with an About item.
#pragma once

#include "base/key.h"
#include "base/mem.h"
#include "platform/win.h"

#include <cstdint>

// Item flags.
constexpr int16_t MENU_DISABLED = 1;
constexpr int16_t MENU_CHECKED = 2;
constexpr int MENU_LABEL_SIZE = 60;
// Labels at least this long get no accelerator text.
constexpr int MENU_ACCELERATOR_ROOM = 55;
// Ids of the system popup in a bar and of the About command. No node of a piece has these
// numbers, so they never stand for a response.
constexpr int MENU_ID_ABOUT = 5;
constexpr int MENU_ID_SYSTEM_POPUP = 6;
// Separators copied from the system menu count down from here.
constexpr int MENU_ID_FIRST_SEPARATOR = 0x7FFE;
// The text of the About item.
constexpr int MENU_STRING_ABOUT = 6700;

// Handles a command of a bar: answers 1 when it took it.
using MenuCommand = int (*)(int id);

struct MenuBar {
    win::HMENU menu;
    // The item list: a tagged group, tag = item id; a popup's own item list is kept as a
    // nested group under the negative of the popup's id.
    MemHandle items;
    MenuCommand callback;
    // The sum of the item widths.
    int32_t width;
    int32_t reserved;
};

struct MenuItem {
    int16_t flags;
    KeyCode accelerator;  // 0: none
    int32_t left, right;  // the item's extent in the bar
    // The label, and with an accelerator a TAB and the accelerator's text.
    char label[MENU_LABEL_SIZE];
};

// A popup menu and its item list, as copied and replaced.
struct MenuPopup {
    win::HMENU menu;
    MemHandle items;
};

// What the piece's side of the menus offers the bar's showing and hiding: the piece's bar,
// and attaching it to the presentation window or detaching it. Until it installs its table
// (null: none) there is no piece bar and nothing is attached.
struct MenuPieceHooks {
    MenuBar* (*piece_bar)();
    void (*attach)(int attach);
};
void menu_set_piece_hooks(const MenuPieceHooks* hooks);
// The piece's bar; none without one.
MenuBar* menu_piece_bar();

// An empty bar over CreateMenu with the callback; 0 when out of memory.
int menu_create(MenuBar* bar, MenuCommand callback);
// The same over CreatePopupMenu: the items of a pull-down menu, handed to
// menu_append_item as its popup.
int menu_create_popup(MenuBar* bar);
void menu_destroy(MenuBar* bar);
// Appends an item; a popup bar hands over its menu and item list to this bar. 0 when the
// item cannot be stored.
int menu_append_item(MenuBar* bar, int id, int16_t flags, const char* label, KeyCode accelerator, MenuBar* popup);
// Appends the copy of the main window's system menu as the popup MENU_ID_SYSTEM_POPUP.
int menu_copy_system_menu(MenuBar* bar);
// Deletes the item, its record and its popup list and recomputes the extents; -1 when
// absent, else 0.
int menu_delete_item(MenuBar* bar, int id);
void menu_clear(MenuBar* bar);
// The 0-based position among the bar's own items; -1 when absent.
int menu_item_position(const MenuBar* bar, int id);
bool menu_has_item(const MenuBar* bar, int id);
// An item's record, searching popups' lists too; false when absent.
bool menu_get_item(const MenuBar* bar, int id, MenuItem* out);
// The flags word (0 when absent); setting stores it and updates the item's enabled state
// and check mark.
int16_t menu_get_item_flags(const MenuBar* bar, int id);
void menu_set_item_flags(MenuBar* bar, int id, int16_t flags);
// The id of the first enabled item, searching popups' lists too, whose accelerator is the
// key (letters in either case); 0 when none.
int menu_find_by_key(const MenuBar* bar, KeyCode key);
// Calls the callback for each of the bar's own items; it answers 0 to stop.
void menu_enumerate(const MenuBar* bar, int (*callback)(int id, const MenuItem* item, void* data), void* data);
// A new popup menu with the popup's items (id, state and text) and a copy of its item
// list; false when the item is no popup.
bool menu_copy_popup(const MenuBar* bar, int id, MenuPopup* out);
// Makes the item a popup of the given menu, its label and flags kept; the bar takes over
// the menu and the list.
bool menu_replace_popup(MenuBar* bar, int id, const MenuPopup& popup);
// Only for the main window: shows its caption and sets the menu; removes it; redraws it.
void menu_attach(MenuBar* bar, win::HWND window);
void menu_detach(MenuBar* bar, win::HWND window);
void menu_redraw(MenuBar* bar, win::HWND window);
// Shows a bar (none: hides it). Shown over the presentation (overlay), the drawing origin
// moves down by the menu height; otherwise the presentation window grows by the menu
// height when a bar comes and shrinks when it goes, its top-left kept. The piece's bar is
// attached or detached.
void menu_show_bar(MenuBar* bar, bool overlay);
MenuBar* menu_bar_is_shown();
// Whether the piece's presentation covers the screen in the directions asked.
bool menu_window_covers_screen(bool vertical, bool horizontal);
win::UINT menu_flags_to_mf(int16_t flags);
// SM_CYMENU + 1; the label margin from stock font 14.
int menu_height();

// The system menu: built at start-up with an About item when it has none, freed at
// shut-down; items enabled by the main window's style and state.
int menu_system_build();
void menu_system_free();
void menu_system_enable_items(win::HMENU menu);
bool menu_is_system_command(win::WPARAM id);
bool menu_system_copy_in_use();
// The width of the close-box bitmap; 0 when there is none.
int menu_close_box_width();
