/*
 * Keeps the menu bar of the running piece and turns menu choices and shortcut keys into judged
 * responses or a quit request. Menu items carry node numbers as their ids, an Interaction for a
 * popup and a response for an item, so exmenu_do_command finds the response again from the id
 * alone. Whether the bar exists and whether it hangs on a window are separate states: the module
 * messages build it at the beginning or from a saved record, and attach or detach it as the piece
 * is activated and deactivated.
 */
#include "engine/exmenu.h"

#include "base/app.h"
#include "base/bytes.h"
#include "base/trace.h"
#include "engine/exans.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "engine/extrig.h"
#include "engine/exw.h"
#include "platform/platform.h"
#include "present/menu.h"
#include "present/scr.h"
#include "present/wnd.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

using namespace win;

namespace {

// Root options: cover the task bar (byte 10 bit 3). The others are the layout's.
constexpr NodeSelector COVER_TASK_BAR = nd_selector(2, 10, 3, 0x08);

// The contents count only while bar_made is true; the functions that change the bar test that
// first.
MenuBar bar{};
bool bar_made = false;
// The window the bar is attached to; none while detached.
HWND attached = nullptr;
// The part of the state that goes into the module's block; its record number leads to the stored
// list of the bar's items.
MenuBlock saved{};

namespace {
void reset_process_state() {
    bar = {};
    bar_made = false;
    attached = nullptr;
    saved = {};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Node 1 of the running world, or 0 when none runs; root_option then answers 0 for whatever option
// is asked.
NodeId piece_node() {
    const int world = nd_running_world();
    return world ? nd_id(world, 1) : 0;
}

int root_option(NodeSelector selector) {
    const NodeId root = piece_node();
    return root ? nd_property(root, selector) : 0;
}

std::string load_text(int id) {
    char text[128] = {};
    LoadStringA(app_instance(), static_cast<UINT>(id), text, sizeof text);
    return text;
}

// A title as a label: each backslash removed and the character after it kept, cut at the
// first "--" that no backslash escapes, at most EXMENU_LABEL_LIMIT characters.
std::string label_of(NodeId icon) {
    // For example, the title Cut\--Paste--x gives the label Cut--Paste: the first dash is escaped,
    // the second is followed by P and so does not cut, and the later pair does. A lone backslash
    // at the end is dropped.
    char title[1024] = {};
    nd_title(icon, title, sizeof title);
    std::string out;
    for (size_t i = 0; title[i] && out.size() < EXMENU_LABEL_LIMIT; ++i) {
        if (title[i] == '\\') {
            if (!title[i + 1]) break;
            out.push_back(title[++i]);
            continue;
        }
        if (title[i] == '-' && title[i + 1] == '-') break;
        out.push_back(title[i]);
    }
    return out;
}

// The casts to unsigned char are needed because std::tolower is undefined for negative values,
// which a plain char above 127 can be.
bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The accelerator of a menu response: its key item parsed as a key name; a key without a
// modifier, other than Tab and Enter, takes Ctrl.
KeyCode accelerator_of(NodeId response) {
    uint16_t length = 0;
    const uint8_t* item = nd_group_item_find(response, EXANS_KEYS_ITEM, &length);
    if (!item) return 0;
    // The item need not end in a zero, so its length bounds the search. The text is copied here
    // because the item is released on the next line.
    std::string text(reinterpret_cast<const char*>(item), strnlen(reinterpret_cast<const char*>(item), length));
    nd_group_item_release(response, EXANS_KEYS_ITEM, 0, item);
    if (text.empty()) return 0;
    KeyCode key = key_name_parse(text.data());
    const KeyCode base = key & KEY_BASE_MASK;
    // A name that parses to 0 stays 0, meaning no accelerator, instead of becoming a bare Ctrl.
    if (key && !(key & (KEY_SHIFT | KEY_CTRL | KEY_ALT)) && base != '\t' && base != '\r') key |= KEY_CTRL;
    return key;
}

bool is_menu_response(NodeId r) { return exans_kind(r) == EXANS_MENU; }

// The next sibling is read after f returns, so f must not take the response out of the tree.
template <class F> void each_menu_response(NodeId g, F f) {
    int guard = 0;
    for (NodeId r = nd_first_child(g); r && guard < 0x10000; r = nd_next(r), ++guard)
        if (is_menu_response(r)) f(r);
}

// A popup of the Interaction's menu responses (all, or the always-active ones).
bool build_popup(NodeId g, bool all, MenuBar* popup) {
    if (!menu_create_popup(popup)) return false;
    each_menu_response(g, [&](NodeId r) {
        if (!all && !exans_always_active(r)) return;
        const std::string label = label_of(r);
        // A label that begins with "(" is greyed whatever the response's condition says;
        // exmenu_enable_item keeps to the same rule.
        const bool grey = (!label.empty() && label[0] == '(') || !exans_active_if(r);
        menu_append_item(popup, nd_number_of(r), grey ? MENU_DISABLED : 0, label.c_str(), accelerator_of(r), nullptr);
    });
    return true;
}

void redraw() {
    if (attached) menu_redraw(&bar, attached);
}

void add_file_menu() {
    MenuBar popup{};
    if (!menu_create_popup(&popup)) return;
    const std::string quit = load_text(EXMENU_STRING_QUIT);
    // The shortcut follows the first letter of the loaded text: "Quit" gives Ctrl+Q, and an empty
    // text gives no key.
    const KeyCode key = quit.empty() ? 0 : KEY_CTRL | static_cast<KeyCode>(std::toupper(static_cast<unsigned char>(quit[0])));
    menu_append_item(&popup, EXMENU_ID_QUIT, 0, quit.c_str(), key, nullptr);
    menu_append_item(&bar, EXMENU_ID_FILE, 0, load_text(EXMENU_STRING_FILE).c_str(), 0, &popup);
    menu_destroy(&popup);
}

bool create_bar() {
    if (bar_made) return true;
    bar_made = menu_create(&bar, exmenu_do_command) != 0;
    return bar_made;
}

void destroy_bar() {
    if (!bar_made) return;
    // Detaches only while the window still exists and still carries this bar; another menu that
    // has taken its place is left alone.
    if (attached && IsWindow(attached) && GetMenu(attached) == bar.menu) menu_detach(&bar, attached);
    attached = nullptr;
    // A window that went away took its menu with it.
    if (!IsMenu(bar.menu)) bar.menu = nullptr;
    menu_destroy(&bar);
    bar_made = false;
}

// The bar as the root says at the begin of a run: the system menu copy for a piece that
// covers the screen and keeps its title bar, then "File".
void build_bar() {
    if (!create_bar()) return;
    if (!root_option(WND_OPT_NO_TITLE_BAR) && menu_window_covers_screen(true, true)) menu_copy_system_menu(&bar);
    add_file_menu();
}

// Stores a 16-bit count and then one 16-bit id per item in bar order. A bar with File and
// Interaction 37 takes six bytes: 2, EXMENU_SAVED_FILE, 37. Inside the lambda, saved is a local id
// that hides the module's block of the same name.
int write_items() {
    std::vector<uint16_t> ids;
    menu_enumerate(
        &bar,
        [](int id, const MenuItem*, void* data) {
            const uint16_t saved = id == EXMENU_ID_FILE         ? EXMENU_SAVED_FILE
                                   : id == MENU_ID_SYSTEM_POPUP ? EXMENU_SAVED_SYSTEM
                                                                : static_cast<uint16_t>(id);
            static_cast<std::vector<uint16_t>*>(data)->push_back(saved);
            return 1;
        },
        &ids);
    std::vector<uint8_t> bytes(2 + 2 * ids.size());
    put_le16(bytes.data(), static_cast<uint16_t>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) put_le16(bytes.data() + 2 + 2 * i, ids[i]);
    return exrun_write_record(saved.record, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Rebuilds the bar in its stored order. Only ids were saved, so labels, keys and greying are
// worked out afresh from the tree.
int restore_items() {
    std::vector<uint8_t> bytes;
    if (!exrun_read_record(saved.record, &bytes)) return EX_ERR_NO_MEMORY;
    if (bytes.size() < 2) return EX_ERR_MISMATCH;
    // Read as signed, so a count of 32768 or more turns negative and is refused; the second test
    // keeps the loop inside the record.
    const int16_t count = static_cast<int16_t>(get_le16(bytes.data()));
    if (count < 0 || bytes.size() < 2 + 2 * static_cast<size_t>(count)) return EX_ERR_MISMATCH;
    const int world = nd_running_world();
    for (int16_t i = 0; i < count; ++i) {
        const uint16_t id = get_le16(bytes.data() + 2 + 2 * i);
        if (id == EXMENU_SAVED_FILE) {
            add_file_menu();
        } else if (id == EXMENU_SAVED_SYSTEM) {
            menu_copy_system_menu(&bar);
        } else {
            const NodeId g = nd_id(world, id);
            if (!nd_id_valid(g) || nd_type(g) != ND_INTERACTION) return EX_ERR_MISMATCH;
            exmenu_add_menu(g);
        }
    }
    return 0;
}

void fill_block(uint8_t* block) {
    // Cleared first so that bytes the layout does not name are stored as zeros.
    std::memset(block, 0, EXMENU_BLOCK_SIZE);
    EXMENU_BLOCK_LAYOUT.encode(saved, block);
}

MenuBar* piece_bar() { return bar_made ? &bar : nullptr; }

const MenuPieceHooks piece_hooks = {piece_bar, exmenu_attach_menu_bar};

} // namespace

void exmenu_add_menu(NodeId g) {
    const int id = nd_number_of(g);
    if (!bar_made || menu_has_item(&bar, id)) return;
    MenuBar popup{};
    if (!build_popup(g, true, &popup)) return;
    const std::string title = label_of(g);
    // An Interaction titled like the File menu, in whatever case, replaces it along with its Quit
    // item. Ctrl+Q still quits, because the key dispatch handles it apart from the bar.
    if (equal_ignoring_case(title, load_text(EXMENU_STRING_FILE))) menu_delete_item(&bar, EXMENU_ID_FILE);
    menu_append_item(&bar, id, 0, title.c_str(), 0, &popup);
    menu_destroy(&popup);
    redraw();
}

// Answers 1 whenever the bar has this menu, even if the new popup could not be made and the old
// one stays; 0 means there was nothing to rebuild.
int exmenu_rebuild_menu(NodeId g, int all) {
    const int id = nd_number_of(g);
    if (!bar_made || !menu_has_item(&bar, id)) return 0;
    MenuBar popup{};
    if (!build_popup(g, all != 0, &popup)) return 1;
    // After a successful replacement the popup's menu and items belong to the bar, so the local
    // copy is emptied and menu_destroy does not free them.
    if (menu_replace_popup(&bar, id, MenuPopup{popup.menu, popup.items})) popup = MenuBar{};
    menu_destroy(&popup);
    redraw();
    return 1;
}

void exmenu_remove_menu(NodeId g) {
    if (bar_made && menu_delete_item(&bar, nd_number_of(g)) == 0) redraw();
    // The responses lose their triggers even when no bar was made.
    each_menu_response(g, [](NodeId r) { extrig_remove_kind(r, EXTRIG_RESPONSE); });
}

void exmenu_enable_item(NodeId r, bool on) {
    if (!bar_made) return;
    const int id = nd_number_of(r);
    MenuItem item{};
    if (!menu_get_item(&bar, id, &item)) return;
    // An item whose label begins with "(" stays greyed.
    if (on && item.label[0] == '(') return;
    // Only the disabled bit changes; the item's other flags are carried over.
    menu_set_item_flags(&bar, id, static_cast<int16_t>(on ? item.flags & ~MENU_DISABLED : item.flags | MENU_DISABLED));
}

int exmenu_do_command(int id) {
    // Ids with bit 15 set never stand for a response and are turned away before the node lookup,
    // as is any choice made while no run is active.
    if ((id & 0x8000) || !ex_run_active()) return 0;
    if (id == EXMENU_ID_QUIT) {
        ex_request_quit(EX_QUIT, 0);
        return 1;
    }
    const int world = nd_running_world();
    const NodeId r = world ? nd_id(world, static_cast<uint16_t>(id)) : 0;
    if (id == MENU_ID_ABOUT || !nd_id_valid(r) || !is_menu_response(r)) return 0;
    trace(TraceChannel::kernel, "menu choice %d", id);
    exques_judge_choice(r);
    return 1;
}

int exmenu_key(KeyCode key) {
    if (!bar_made) return 0;
    const int id = menu_find_by_key(&bar, key);
    if (!id) return 0;
    // The key counts as taken even if the command is refused, so the key dispatch does not offer
    // it to a response as well.
    exmenu_do_command(id);
    return 1;
}

// With remember_only the screen is left alone and just the setting is kept. The setting is what
// later activation goes by when it decides whether to attach the bar.
void exmenu_show_menu_bar(int show, int keep_contents, int remember_only) {
    if (!remember_only) menu_show_bar(show && bar_made ? &bar : nullptr, keep_contents != 0);
    saved.bar_shown = show ? 1 : 0;
}

void exmenu_show_task_bar(int cover) {
    if (HWND window = scr_get_window()) {
        if (cover) wnd_cover_taskbar(window);
        else wnd_uncover_taskbar(window);
    }
    // Kept even when there is no window yet; the resume, activation and first-show messages apply
    // it later.
    saved.task_bar_covered = cover ? 1 : 0;
}

// The bar belongs to the main window, which becomes the presentation window only after
// the layout: attached at the run's beginning, it is there when the layout sizes the
// window for it.
void exmenu_attach_menu_bar(int attach) {
    HWND window = app_main_window();
    if (!window || !bar_made) return;
    // Nothing to do when the bar is already in the wanted state.
    if (attach ? attached == window : attached == nullptr) return;
    HWND cover = exw_create_cover_window(window);
    if (attach) {
        // Read before attaching, since afterwards GetMenu would give the new bar. Windows does not
        // destroy a menu that is replaced on a window, so that is done here.
        HMENU before = GetMenu(window);
        menu_attach(&bar, window);
        if (before && before != bar.menu) DestroyMenu(before);
        attached = window;
    } else {
        menu_detach(&bar, window);
        attached = nullptr;
    }
    if (cover) DestroyWindow(cover);
}

void exmenu_free_menu_bar() { destroy_bar(); }

int exmenu_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_PROGRAM_START: menu_set_piece_hooks(&piece_hooks); return 0;
    case EX_MSG_BEGIN: {
        // A bar may be left from the run before, because the end message keeps one that is still
        // attached.
        destroy_bar();
        saved.record = exrec_new_record();
        saved.bar_shown = 0;
        saved.task_bar_covered = root_option(COVER_TASK_BAR) ? 1 : 0;
        m->block_size = EXMENU_BLOCK_SIZE;
        if (saved.record == 0) return EX_ERR_NO_MEMORY;
        build_bar();
        const int overlay = root_option(WND_OPT_MENU_OVERLAY);
        exmenu_show_menu_bar(root_option(WND_OPT_MENU_BAR) || overlay, overlay, 0);
        // Filled last, so that the block holds the bar_shown value that exmenu_show_menu_bar has
        // just set.
        if (m->block) fill_block(m->block);
        return 0;
    }
    case EX_MSG_RESTORE: {
        if (m->block_size != EXMENU_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        destroy_bar();
        // Decoded before anything else is restored: the bar setting and the number of the item
        // record both come from the block.
        EXMENU_BLOCK_LAYOUT.decode(m->block, saved);
        if (!create_bar()) return EX_ERR_NO_MEMORY;
        exmenu_show_menu_bar(saved.bar_shown, root_option(WND_OPT_MENU_OVERLAY), 0);
        return restore_items();
    }
    case EX_MSG_SAVE:
        if (m->block) fill_block(m->block);
        return bar_made ? write_items() : 0;
    case EX_MSG_END:
        // An attached bar outlives the run, until the next run begins or is restored or
        // exmenu_free_menu_bar is called.
        if (!attached) destroy_bar();
        return 0;
    case EX_MSG_DISCARD:
        if (bar_made) menu_clear(&bar);
        if (saved.record) exrun_delete_record(saved.record);
        // Zeroed so that a second discard does not delete the record again.
        saved.record = 0;
        return 0;
    case EX_MSG_RESUME:
    case EX_MSG_ACTIVATED:
    case EX_MSG_FIRST_SHOWN:
        if (saved.task_bar_covered) exmenu_show_task_bar(1);
        // A resume only covers the task bar again; attaching waits for activation or the first
        // showing.
        if (m->message != EX_MSG_RESUME && saved.bar_shown) exmenu_attach_menu_bar(1);
        return 0;
    case EX_MSG_DEACTIVATED:
    // saved.bar_shown is left as it is, so the next activation attaches the bar again.
    case EX_MSG_QUIT: exmenu_attach_menu_bar(0); return 0;
    default: return 0;
    }
}
