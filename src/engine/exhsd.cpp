#include "engine/exhsd.h"

#include "base/mtx.h"
#include "engine/exeval.h"
#include "engine/exhist.h"
#include "engine/exhylk_find.h"
#include "engine/exj.h"
#include "engine/fnd.h"
#include "expr/ev_value.h"
#include "platform/win.h"
#include "present/wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Items of the Find windows.
constexpr int ITEM_FIND = 1;
constexpr int ITEM_CANCEL = 2;
constexpr int ITEM_TEXT = 3;
constexpr int ITEM_LIST = 4;
constexpr int ITEM_GO = 5;
constexpr int ITEM_PAUSE = 6;
constexpr int ITEM_PROGRESS = 7;
constexpr int ITEM_TEXT_LABEL = 8;
constexpr int ITEM_LIST_LABEL = 9;
constexpr int RECENT_LIST = 3;
constexpr int SEARCH_TEXT_MAX = 127;

// The texts: the root icon's group item, else string 7164 + k.
enum Text { T_RECENT, T_FIND_TITLE, T_WORD, T_PAGE, T_FIND, T_GO, T_CANCEL, T_NOT_LOADED, T_PAUSE, T_RESUME };
constexpr uint16_t TEXT_ITEMS[] = {42, 43, 44, 45, 46, 47, 48, 49, 57, 58};
constexpr unsigned TEXT_STRINGS = 7164;

// Root options: variable byte 2 bit 2 closes Recent Pages after a move; bytes 5-6 the
// number of pages it lists (0: all).
constexpr NodeSelector CLOSE_AFTER_MOVE = nd_selector(4, 2, 2, 1);
constexpr NodeSelector RECENT_COUNT = nd_selector(4, 5, 0, 2);

struct FindWindow {
    win::HWND window = nullptr;
    LinkRecord link{};
    struct Page {
        std::string title;
        NodeId page;
    };
    std::vector<Page> pages;  // in title order, ignoring case
    int32_t shown_progress = -1;
    bool paused = false;
};
FindWindow find_window;
win::HWND recent_window = nullptr;
std::vector<NodeId> recent_pages;

NodeId root() { return nd_id(nd_running_world(), 1); }

std::string text(Text t) {
    uint16_t length = 0;
    const NodeId r = root();
    if (const uint8_t* item = nd_running_world() ? nd_group_item_find(r, TEXT_ITEMS[t], &length) : nullptr) {
        std::string s(reinterpret_cast<const char*>(item), strnlen(reinterpret_cast<const char*>(item), length));
        nd_group_item_release(r, TEXT_ITEMS[t], 0, item);
        if (!s.empty()) return s;
    }
    char buffer[256];
    if (win::LoadStringA(win::GetModuleHandleA(nullptr), TEXT_STRINGS + t, buffer, sizeof buffer) <= 0) buffer[0] = 0;
    return buffer;
}

// The page's title as the lists show it: escapes removed and the comment cut.
std::string page_title(NodeId page) {
    char title[ND_TITLE_MAX + 1];
    nd_title(page, title, sizeof title);
    mtx_strip_comment(title);
    return title;
}

void fill_find_list() {
    win::HWND d = find_window.window;
    dlg_list_clear(d, ITEM_LIST);
    for (const FindWindow::Page& p : find_window.pages)
        dlg_list_add(d, ITEM_LIST, p.title.c_str(), static_cast<intptr_t>(p.page));
}

void show_progress() {
    const int32_t percent = exhylk_progress();
    if (percent <= find_window.shown_progress) return;
    find_window.shown_progress = percent;
    char label[16];
    std::snprintf(label, sizeof label, "%d%%", static_cast<int>(percent));
    dlg_item_set_text(find_window.window, ITEM_PROGRESS, label);
}

// Each page once, in title order.
int window_result(const SearchResult* r, void*) {
    if (!find_window.window) return 0;
    if (!r) {
        show_progress();
        if (exhylk_progress() >= 100) dlg_item_enable(find_window.window, ITEM_PAUSE, false);
        return 1;
    }
    const NodeId page = hlk_page_of(static_cast<NodeId>(r->hit_icon));
    if (!page) return 1;
    auto& pages = find_window.pages;
    if (std::any_of(pages.begin(), pages.end(), [&](const FindWindow::Page& p) { return p.page == page; })) return 1;
    SearchResult result = *r;
    result.result_icon = static_cast<int32_t>(page);
    if (!exhylk_add_result(result)) return 1;
    exhylk_set_match_count(exhylk_result_count());
    const std::string title = page_title(page);
    auto at = std::upper_bound(pages.begin(), pages.end(), title, [](const std::string& t, const FindWindow::Page& p) {
        return win::lstrcmpiA(t.c_str(), p.title.c_str()) < 0;
    });
    pages.insert(at, {title, page});
    fill_find_list();
    show_progress();
    return 1;
}

void search_from_window() {
    win::HWND d = find_window.window;
    char entered[SEARCH_TEXT_MAX + 1];
    dlg_item_get_text(d, ITEM_TEXT, entered, sizeof entered);
    const char* t = entered;
    while (mtx_is_white_space(*t)) ++t;
    if (!*t) return;
    dlg_item_enable(d, ITEM_PAUSE, true);
    dlg_item_set_text(d, ITEM_PAUSE, text(T_PAUSE).c_str());
    find_window.paused = false;
    find_window.pages.clear();
    dlg_list_clear(d, ITEM_LIST);
    dlg_item_set_text(d, ITEM_PROGRESS, "");
    find_window.shown_progress = -1;
    const LinkRecord& link = find_window.link;
    const NodeId scope = (link.find_options & HLK_FIND_IN_FRAMEWORK)
                             ? hlk_enclosing_framework(static_cast<NodeId>(link.origin)) : 0;
    const int what = link.find_what == 0 ? EXHYLK_FIND_BOTH : link.find_what == 1 ? EXHYLK_FIND_KEYWORDS : EXHYLK_FIND_TEXT;
    uint32_t options = FND_AS_PAGES | FND_USE_INDEX | FND_CHECK_TEXT;
    if (link.find_options & HLK_FIND_CONTEXT) options |= FND_POSITIONS;
    exhylk_search_pages(t, scope, what, options, 1, window_result, nullptr);
    if (!find_window.window) return;
    if (!exhylk_search_running()) dlg_item_enable(d, ITEM_PAUSE, false);
    dlg_item_select_text(d, ITEM_TEXT, 0, -1);
}

void go_to_chosen() {
    win::HWND d = find_window.window;
    const int entry = dlg_list_selected(d, ITEM_LIST);
    if (entry < 1) return;
    const NodeId page = static_cast<NodeId>(dlg_list_item_data(d, ITEM_LIST, entry));
    if (page) exhylk_go_to_page(page, find_window.link.call, 0);
}

void set_button(win::HWND d, int item, Text t) { dlg_item_set_text(d, item, text(t).c_str()); }

void open_find_window(win::HWND d) {
    find_window.window = d;
    win::SetWindowTextA(d, text(T_FIND_TITLE).c_str());
    set_button(d, ITEM_TEXT_LABEL, T_WORD);
    set_button(d, ITEM_LIST_LABEL, T_PAGE);
    set_button(d, ITEM_FIND, T_FIND);
    set_button(d, ITEM_GO, T_GO);
    set_button(d, ITEM_PAUSE, T_PAUSE);
    set_button(d, ITEM_CANCEL, T_CANCEL);
    dlg_item_enable(d, ITEM_PAUSE, false);
    const LinkRecord& link = find_window.link;
    Value v;
    ev_init_value(&v);
    std::string first;
    if (link.expression_icon && exeval_evaluate(static_cast<NodeId>(link.expression_icon), HLK_SEARCH_SLOT, &v) == 0) {
        ev_convert_value(&v, VT_STRING);
        if (const char* s = ev_lock_text(&v)) first.assign(s, strnlen(s, SEARCH_TEXT_MAX));
    }
    ev_free_value(&v);
    dlg_item_set_text(d, ITEM_TEXT, first.c_str());
    if (!first.empty() && (link.find_options & HLK_FIND_AT_ONCE)) search_from_window();
}

void fill_recent() {
    if (!recent_window) return;
    dlg_list_clear(recent_window, RECENT_LIST);
    recent_pages.clear();
    uint8_t limit_bytes[2] = {};
    const int limit = nd_property_bytes(root(), RECENT_COUNT, limit_bytes) ? limit_bytes[0] | (limit_bytes[1] << 8) : 0;
    for (int n = 1; n <= exhist_count() && (limit == 0 || n <= limit); ++n) {
        const NodeId page = exhist_get_page(n);
        if (!page) break;
        recent_pages.push_back(page);
        dlg_list_add(recent_window, RECENT_LIST, page_title(page).c_str(), static_cast<intptr_t>(page));
    }
}

} // namespace

intptr_t exhsd_find_proc(int event, DialogEvent* e) {
    switch (event) {
    case DLG_EV_KEEP_ENABLED: return 1;
    case DLG_EV_INIT_DONE:
        open_find_window(e->window);
        return dlg_default_event(event, e);
    case DLG_EV_ITEM:
        if (e->item == ITEM_FIND && e->code == DLG_CODE_PRESSED) search_from_window();
        else if (e->item == ITEM_GO && e->code == DLG_CODE_PRESSED) go_to_chosen();
        else if (e->item == ITEM_LIST && e->code == DLG_CODE_DOUBLE_CLICK) go_to_chosen();
        else if (e->item == ITEM_PAUSE && e->code == DLG_CODE_PRESSED) {
            find_window.paused = !find_window.paused;
            exhylk_pause_search(find_window.paused);
            set_button(e->window, ITEM_PAUSE, find_window.paused ? T_RESUME : T_PAUSE);
        } else if (e->item == ITEM_CANCEL && e->code == DLG_CODE_PRESSED) {
            dlg_close(e->window, ITEM_CANCEL);
        }
        return 0;
    case DLG_EV_CLOSE_BOX:
        dlg_close(e->window, ITEM_CANCEL);
        return 0;
    case DLG_EV_CLOSED:
        if (find_window.window == e->window) {
            exhylk_stop_search();
            find_window = FindWindow{};
        }
        return dlg_default_event(event, e);
    default: return dlg_default_event(event, e);
    }
}

intptr_t exhsd_recent_proc(int event, DialogEvent* e) {
    switch (event) {
    case DLG_EV_KEEP_ENABLED: return 1;
    case DLG_EV_INIT_DONE:
        recent_window = e->window;
        win::SetWindowTextA(e->window, text(T_RECENT).c_str());
        fill_recent();
        return dlg_default_event(event, e);
    case DLG_EV_ITEM:
        if (e->item == RECENT_LIST && e->code == DLG_CODE_DOUBLE_CLICK) {
            const int entry = dlg_list_selected(e->window, RECENT_LIST);
            if (entry >= 1 && entry <= static_cast<int>(recent_pages.size())) {
                exhylk_go_to_page(recent_pages[static_cast<size_t>(entry - 1)], 0, EXJ_PAGE_FLAG);
                if (nd_property(root(), CLOSE_AFTER_MOVE)) dlg_close(e->window, 0);
            }
        }
        return 0;
    case DLG_EV_CLOSE_BOX:
        dlg_close(e->window, 0);
        return 0;
    case DLG_EV_CLOSED:
        if (recent_window == e->window) recent_window = nullptr;
        return dlg_default_event(event, e);
    default: return dlg_default_event(event, e);
    }
}

void exhsd_open_find(const LinkRecord* link) {
    const int id = (link->find_options & HLK_FIND_CONTEXT) ? EXHSD_FIND_CONTEXT : EXHSD_FIND;
    if (find_window.window) {
        if (wnd_get_kind(find_window.window) == id) {
            win::SetWindowPos(find_window.window, win::HWND_TOP, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE);
            return;
        }
        dlg_close(find_window.window, ITEM_CANCEL);
    }
    find_window.link = *link;
    dlg_open(id, &find_window, nullptr);
}

void exhsd_open_recent() {
    if (recent_window) {
        win::SetWindowPos(recent_window, win::HWND_TOP, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE);
        return;
    }
    dlg_open(EXHSD_RECENT, &recent_pages, nullptr);
}

void exhsd_refresh_recent() { fill_recent(); }

void exhsd_close_all() {
    if (find_window.window) dlg_close(find_window.window, ITEM_CANCEL);
    if (recent_window) dlg_close(recent_window, 0);
}

void exhsd_install() {
    static const HlkWindowOpeners openers = {exhsd_open_recent, exhsd_open_find};
    exhylk_set_window_openers(&openers);
    dlg_register_handler(EXHSD_FIND, exhsd_find_proc);
    dlg_register_handler(EXHSD_FIND_CONTEXT, exhsd_find_proc);
    dlg_register_handler(EXHSD_RECENT, exhsd_recent_proc);
}
