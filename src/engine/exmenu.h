// Pull-down menu responses (execution module 13): the piece's menu bar with its built-in
// "File" menu and "Quit" item, an optional copy of the window's system menu, and one menu
// per Interaction with menu responses, titled by the Interaction and holding its
// responses as items; menu commands become judged choices. The bar's top-level items are
// kept in the user records file between runs.
#pragma once

#include "base/key.h"
#include "base/layout.h"
#include "engine/ex.h"
#include "store/nd.h"

constexpr int16_t EXMENU_BLOCK_SIZE = 10;
// The saved block: the record of the menus' items, whether the menu bar is shown and
// whether the piece covers the task bar.
struct MenuBlock {
    uint16_t record;
    int32_t bar_shown;
    int32_t task_bar_covered;
};
inline constexpr auto EXMENU_BLOCK_LAYOUT = layout::table<MenuBlock, EXMENU_BLOCK_SIZE>(
    layout::u16("record", 0, &MenuBlock::record), layout::s32("bar_shown", 2, &MenuBlock::bar_shown),
    layout::s32("task_bar_covered", 6, &MenuBlock::task_bar_covered));
// Ids of the built-in items inside the program: no node of a piece has these numbers.
constexpr int EXMENU_ID_FILE = 3;
constexpr int EXMENU_ID_QUIT = 4;
// The same items as the saved item list names them.
constexpr uint16_t EXMENU_SAVED_FILE = 30000;
constexpr uint16_t EXMENU_SAVED_SYSTEM = 0x7FFF;
// Texts of the built-in items.
constexpr int EXMENU_STRING_FILE = 51;
constexpr int EXMENU_STRING_QUIT = 52;
// The longest label taken from a response's title.
constexpr int EXMENU_LABEL_LIMIT = 410;

// Adds the Interaction's menu of all its menu responses, unless the bar has it; a menu
// titled as the "File" menu replaces it.
void exmenu_add_menu(NodeId interaction);
// Fills the Interaction's menu again with all its menu responses or only the always-active
// ones; 1 when it had a menu.
int exmenu_rebuild_menu(NodeId interaction, int all);
// Removes the Interaction's menu and the triggers of its menu responses.
void exmenu_remove_menu(NodeId interaction);
// Enables or greys a menu response's item.
void exmenu_enable_item(NodeId response, bool on);
// A command of the bar: 1 when handled (quit, or a menu response's choice judged).
int exmenu_do_command(int id);
// A key that an enabled item's accelerator answers runs its command: 1 when one did.
[[nodiscard]] int exmenu_key(KeyCode key);
// Shows or hides the menu bar (unless only remembering) and remembers it.
void exmenu_show_menu_bar(int show, int keep_contents, int remember_only);
// Covers or uncovers the task bar and remembers it.
void exmenu_show_task_bar(int cover);
// Attaches the piece's bar to the presentation window or detaches it.
void exmenu_attach_menu_bar(int attach);
// Destroys the menu bar (shut-down).
void exmenu_free_menu_bar();

int exmenu_module_proc(ModuleMessage* message);
