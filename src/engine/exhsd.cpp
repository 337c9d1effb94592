#include "engine/exhsd.h"

#include "base/app.h"
#include "base/mtx.h"
#include "engine/exeval.h"
#include "engine/exhist.h"
#include "engine/exhylk_find.h"
#include "engine/exj.h"
#include "engine/fnd.h"
#include "expr/ev_value.h"
#include "platform/platform.h"
#include "platform/win.h"
#include "present/font.h"
#include "present/wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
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
constexpr int ITEM_EXTRA_LABEL = 10;
constexpr int RECENT_LIST = 3;
constexpr int SEARCH_TEXT_MAX = 127;
// Buttons are as wide as their texts and this much more; a list entry's hit context is cut
// from a text this long.
constexpr int BUTTON_PADDING = 16;
constexpr int32_t CONTEXT_LENGTH = 256;
// Stock font 1 shows the progress and a list entry's title and context; stock font 2 the
// hit in the context.
constexpr int ENTRY_FONT = 1;
constexpr int HIT_FONT = 2;
constexpr int ENTRY_GAP = 8;
// The Recent Pages window is at least this many entries high.
constexpr int RECENT_MIN_LINES = 3;
// Where the windows stand when none is remembered: the root icon's rect items 50-52.
constexpr uint16_t LAYOUT_RECT_ITEMS = 50;

// The texts: the root icon's group item, else string 7164 + k.
enum Text { T_RECENT, T_FIND_TITLE, T_WORD, T_PAGE, T_FIND, T_GO, T_CANCEL, T_NOT_LOADED, T_PAUSE, T_RESUME };
constexpr uint16_t TEXT_ITEMS[] = {42, 43, 44, 45, 46, 47, 48, 49, 57, 58};
constexpr unsigned TEXT_STRINGS = 7164;

// Root options: variable byte 2 bit 2 closes Recent Pages after a move; bytes 5-6 the
// number of pages it lists (0: all).
constexpr NodeSelector CLOSE_AFTER_MOVE = nd_selector(2, 2, 2, 0x04);
constexpr int FIND_BUTTONS[] = {ITEM_FIND, ITEM_GO, ITEM_PAUSE, ITEM_CANCEL};

// How the Find window's controls stand in its template, kept as it opens so that resizing
// can lay them out again: the margins, the gap between the buttons and the list, and the
// smallest client size that holds the buttons.
struct FindLayout {
    int margin = 0;
    int list_gap = 0;
    int bottom = 0;
    int button_gap = 0;
    win::SIZE least{0, 0};
};
constexpr NodeSelector RECENT_COUNT = nd_selector(4, 5, 0, 2);

struct FindWindow {
    win::HWND window = nullptr;
    LinkRecord link{};
    struct Page {
        std::string title;
        NodeId page;
        SearchResult result;  // the page's first hit
    };
    // In the order found while the first slice of a search fills the list, in title order
    // (ignoring case) after it; the list box holds the same entries in the same order.
    std::vector<Page> pages;
    std::unordered_set<NodeId> listed;  // the pages in `pages`
    bool filling = false;               // the first slice of a search is running
    win::HWND list = nullptr;           // item 4
    int32_t shown_progress = -1;
    bool paused = false;
    FindLayout layout;
};
FindWindow find_window;
win::HWND recent_window = nullptr;
std::vector<NodeId> recent_pages;

namespace {
void reset_process_state() {
    find_window = {};
    recent_window = nullptr;
    recent_pages.clear();
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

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

bool title_before(const std::string& a, const std::string& b) { return win::lstrcmpiA(a.c_str(), b.c_str()) < 0; }

// Puts a page's title into the list box at entry `at` (from 0; -1: at the end).
void list_page(int at, const FindWindow::Page& p) {
    win::HWND list = find_window.list;
    const win::LRESULT entry = at < 0 ? win::SendMessageA(list, win::LB_ADDSTRING, 0, reinterpret_cast<win::LPARAM>(p.title.c_str()))
                                      : win::SendMessageA(list, win::LB_INSERTSTRING, static_cast<win::WPARAM>(at),
                                                          reinterpret_cast<win::LPARAM>(p.title.c_str()));
    if (entry >= 0) win::SendMessageA(list, win::LB_SETITEMDATA, static_cast<win::WPARAM>(entry), static_cast<win::LPARAM>(p.page));
}

// The end of the first slice: the pages in title order, the list box filled with them.
void sort_and_fill_list() {
    auto& pages = find_window.pages;
    std::stable_sort(pages.begin(), pages.end(),
                     [](const FindWindow::Page& a, const FindWindow::Page& b) { return title_before(a.title, b.title); });
    win::HWND list = find_window.list;
    win::SendMessageA(list, win::WM_SETREDRAW, win::FALSE, 0);
    win::SendMessageA(list, win::LB_RESETCONTENT, 0, 0);
    for (const FindWindow::Page& p : pages) list_page(-1, p);
    win::SendMessageA(list, win::WM_SETREDRAW, win::TRUE, 0);
    win::InvalidateRect(list, nullptr, win::TRUE);
}

int window_result(const SearchResult* r, void*);

// Paints what is invalid of the window and of each window inside it.
void paint_now(win::HWND w) {
    win::UpdateWindow(w);
    for (win::HWND c = win::GetWindow(w, win::GW_CHILD); c; c = win::GetWindow(c, win::GW_HWNDNEXT)) paint_now(c);
}

// The progress label, painted at once with whatever else of the window awaits painting:
// a search in its first slice does not let the window paint.
void show_progress() {
    const int32_t percent = exhylk_progress();
    if (!find_window.window || percent <= find_window.shown_progress || !exhylk_search_reports_to(window_result)) return;
    find_window.shown_progress = percent;
    char label[16];
    std::snprintf(label, sizeof label, "%d%%", static_cast<int>(percent));
    dlg_item_set_text(find_window.window, ITEM_PROGRESS, label);
    paint_now(find_window.window);
}

// Each page once: in the order found while the first slice fills the list, then each in
// its place in title order.
int window_result(const SearchResult* r, void*) {
    if (!find_window.window) return 0;
    if (!r) {
        show_progress();
        if (exhylk_progress() >= 100) dlg_item_enable(find_window.window, ITEM_PAUSE, false);
        return 1;
    }
    const NodeId page = exhylk_page_of_hit(static_cast<NodeId>(r->hit_icon));
    if (!page || find_window.listed.count(page)) return 1;
    SearchResult result = *r;
    result.result_icon = static_cast<int32_t>(page);
    if (!exhylk_add_result(result)) return 1;
    exhylk_set_match_count(exhylk_result_count());
    find_window.listed.insert(page);
    auto& pages = find_window.pages;
    FindWindow::Page entry{page_title(page), page, result};
    if (find_window.filling) {
        pages.push_back(std::move(entry));
        list_page(-1, pages.back());
    } else {
        auto at = std::upper_bound(pages.begin(), pages.end(), entry.title,
                                   [](const std::string& t, const FindWindow::Page& p) { return title_before(t, p.title); });
        at = pages.insert(at, std::move(entry));
        list_page(static_cast<int>(at - pages.begin()), *at);
    }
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
    find_window.listed.clear();
    find_window.list = win::GetDlgItem(d, ITEM_LIST);
    dlg_list_clear(d, ITEM_LIST);
    dlg_item_set_text(d, ITEM_PROGRESS, "");
    find_window.shown_progress = -1;
    const LinkRecord& link = find_window.link;
    const NodeId scope = (link.find_options & HLK_FIND_IN_FRAMEWORK)
                             ? hlk_enclosing_framework(static_cast<NodeId>(link.origin)) : 0;
    const int what = link.find_what == 0 ? EXHYLK_FIND_BOTH : link.find_what == 1 ? EXHYLK_FIND_KEYWORDS : EXHYLK_FIND_TEXT;
    uint32_t options = FND_AS_PAGES | FND_USE_INDEX | FND_CHECK_TEXT | FND_HIGHLIGHT;
    if (link.find_options & HLK_FIND_CONTEXT) options |= FND_POSITIONS;
    find_window.filling = true;
    exhylk_search_pages(t, scope, what, options, 1, window_result, nullptr);
    if (!find_window.window) return;
    find_window.filling = false;
    sort_and_fill_list();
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

// --- the windows' rectangles ------------------------------------------------------------

// The window's rectangle in the main window's client coordinates.
win::RECT rect_in_main(win::HWND d) {
    win::RECT r{};
    win::GetWindowRect(d, &r);
    win::POINT a{r.left, r.top}, b{r.right, r.bottom};
    if (win::HWND main = app_main_window()) {
        win::ScreenToClient(main, &a);
        win::ScreenToClient(main, &b);
    }
    return win::RECT{a.x, a.y, b.x, b.y};
}

// Where the window opens, on the screen: the remembered rectangle, else the root's rect
// item for the dialog; false for neither.
bool opening_rect(int dialog, win::RECT* out) {
    if (exhylk_window_rect(dialog, out)) {
        wnd_client_to_screen(out, 1);
        return true;
    }
    return wnd_get_icon_rect(root(), static_cast<uint16_t>(LAYOUT_RECT_ITEMS + dialog - EXHSD_FIND), out, 1, 1);
}

// Sizes and places the window at its opening rectangle, at least `least` large (window
// size); without one it keeps its place and right edge and only grows.
void place_window(win::HWND d, int dialog, win::SIZE least) {
    win::RECT r{};
    const bool given = opening_rect(dialog, &r);
    if (!given) win::GetWindowRect(d, &r);
    const int width = std::max<int>(r.right - r.left, least.cx);
    const int height = std::max<int>(r.bottom - r.top, least.cy);
    const int left = given ? r.left : r.right - width;
    win::SetWindowPos(d, nullptr, left, r.top, width, height, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

// The window size of a client area of that size.
win::SIZE window_size(win::HWND d, win::SIZE client) {
    const win::RECT insets = wnd_get_frame_insets(d);
    return win::SIZE{client.cx + insets.left + insets.right, client.cy + insets.top + insets.bottom};
}

// --- the Find window's layout -----------------------------------------------------------

int text_width(win::HWND control, const std::string& s) {
    win::HDC dc = win::GetDC(control);
    if (!dc) return 0;
    auto font = reinterpret_cast<win::HGDIOBJ>(win::SendMessageA(control, win::WM_GETFONT, 0, 0));
    win::HGDIOBJ previous = font ? win::SelectObject(dc, font) : nullptr;
    win::SIZE size{0, 0};
    win::GetTextExtentPoint32A(dc, s.c_str(), static_cast<int>(s.size()), &size);
    if (previous) win::SelectObject(dc, previous);
    win::ReleaseDC(control, dc);
    return size.cx;
}

// Buttons 1, 5, 6 and 2 as wide as their texts + 16, left to right; the template's place
// of the controls is kept for resizing.
void size_buttons(win::HWND d) {
    FindLayout& l = find_window.layout;
    const win::SIZE client = wnd_get_client_size(d);
    const win::RECT first = dlg_item_rect(d, ITEM_FIND), second = dlg_item_rect(d, ITEM_GO);
    const win::RECT list = dlg_item_rect(d, ITEM_LIST);
    l.margin = first.left;
    l.button_gap = std::max<int>(second.left - first.right, 0);
    l.list_gap = std::max<int>(first.top - list.bottom, 0);
    l.bottom = std::max<int>(client.cy - first.bottom, 0);
    int x = l.margin;
    for (int item : FIND_BUTTONS) {
        char label[64] = {};
        dlg_item_get_text(d, item, label, sizeof label);
        const int width = text_width(win::GetDlgItem(d, item), label) + BUTTON_PADDING;
        dlg_item_set_rect(d, item, win::RECT{x, first.top, x + width, first.bottom});
        x += width + l.button_gap;
    }
    l.least = win::SIZE{std::max<int>(client.cx, x - l.button_gap + l.margin), client.cy};
}

void move_item(win::HWND d, int item, int left, int top, int right, int bottom) {
    if (win::GetDlgItem(d, item)) dlg_item_set_rect(d, item, win::RECT{left, top, right, bottom});
}

// The text, the progress and the extra label follow the width; the list fills what the
// buttons leave, and the buttons stay at the bottom.
void lay_out_find(win::HWND d, win::SIZE client) {
    const FindLayout& l = find_window.layout;
    const int right = client.cx - l.margin;
    const win::RECT edit = dlg_item_rect(d, ITEM_TEXT), progress = dlg_item_rect(d, ITEM_PROGRESS);
    const win::RECT extra = dlg_item_rect(d, ITEM_EXTRA_LABEL), list = dlg_item_rect(d, ITEM_LIST);
    move_item(d, ITEM_TEXT, edit.left, edit.top, std::max<int>(right, edit.left), edit.bottom);
    move_item(d, ITEM_PROGRESS, right - (progress.right - progress.left), progress.top, right, progress.bottom);
    move_item(d, ITEM_EXTRA_LABEL, extra.left, extra.top, std::max<int>(right, extra.left), extra.bottom);
    const win::RECT button = dlg_item_rect(d, ITEM_FIND);
    const int height = button.bottom - button.top;
    const int top = client.cy - l.bottom - height;
    for (int item : FIND_BUTTONS) {
        const win::RECT b = dlg_item_rect(d, item);
        move_item(d, item, b.left, top, b.right, top + height);
    }
    move_item(d, ITEM_LIST, list.left, list.top, std::max<int>(right, list.left),
              std::max<int>(top - l.list_gap, list.top));
}

// --- the entries of the Find window's list ----------------------------------------------

// The ascent and height of a stock font as drawn on the dc (none: the screen's).
win::TEXTMETRICA drawn_metrics(win::HDC dc, int font) {
    win::HDC screen = dc ? nullptr : win::GetDC(nullptr);
    win::HDC use = dc ? dc : screen;
    win::TEXTMETRICA tm{};
    win::HGDIOBJ previous = win::SelectObject(use, font_stock_handle(font));
    win::GetTextMetricsA(use, &tm);
    win::SelectObject(use, previous);
    if (screen) win::ReleaseDC(nullptr, screen);
    return tm;
}

int32_t entry_height() {
    return std::max(drawn_metrics(nullptr, ENTRY_FONT).tmHeight, drawn_metrics(nullptr, HIT_FONT).tmHeight) + 2;
}

int32_t width_in(win::HDC dc, int font, const std::string& s) {
    return s.empty() ? 0 : font_stock_text_width(dc, font, s.c_str(), static_cast<int>(s.size()));
}

// Drops the first (or last) word of a text with the blanks beside it.
void drop_first_word(std::string* s) {
    const size_t word = s->find_first_not_of(' ');
    const size_t blank = word == std::string::npos ? word : s->find(' ', word);
    if (blank == std::string::npos) s->clear();
    else s->erase(0, blank);
}
void drop_last_word(std::string* s) {
    const size_t word = s->find_last_not_of(' ');
    const size_t blank = word == std::string::npos ? word : s->rfind(' ', word);
    if (blank == std::string::npos) s->clear();
    else s->erase(blank + 1);
}

// The context around the hit, fitted to the width from both ends at word boundaries (the
// longer side gives up a word first).
struct FittedContext {
    std::string before, hit, after;
};
FittedContext fit_context(win::HDC dc, const HitContext& c, int32_t width) {
    FittedContext f{c.text.substr(0, static_cast<size_t>(c.hit_first)),
                    c.text.substr(static_cast<size_t>(c.hit_first), static_cast<size_t>(c.hit_last - c.hit_first)),
                    c.text.substr(static_cast<size_t>(c.hit_last))};
    auto total = [&] { return width_in(dc, ENTRY_FONT, f.before) + width_in(dc, HIT_FONT, f.hit) + width_in(dc, ENTRY_FONT, f.after); };
    while (total() > width && (!f.before.empty() || !f.after.empty())) {
        if (f.before.size() >= f.after.size()) drop_first_word(&f.before);
        else drop_last_word(&f.after);
    }
    return f;
}

// Draws on the baseline; answers where the text ends.
int32_t draw_run(win::HDC dc, int font, int32_t x, int32_t baseline, const std::string& s) {
    if (s.empty()) return x;
    font_stock_text_out(dc, font, x, baseline, s.c_str(), static_cast<int>(s.size()));
    return x + width_in(dc, font, s);
}

// The selected entry on the highlight colours; the page's title, then for a text hit with
// positions its context, the hit in stock font 2.
void draw_entry(const DialogDrawItem* item) {
    const int index = item->item - 1;
    if (index < 0 || index >= static_cast<int>(find_window.pages.size())) return;
    const FindWindow::Page& page = find_window.pages[static_cast<size_t>(index)];
    win::HDC dc = item->dc;
    win::RECT r = item->rect;
    win::HBRUSH brush = win::CreateSolidBrush(win::GetSysColor(item->selected ? win::COLOR_HIGHLIGHT : win::COLOR_WINDOW));
    win::FillRect(dc, &r, brush);
    win::DeleteObject(brush);
    const int bk = win::SetBkMode(dc, win::TRANSPARENT);
    const win::COLORREF color =
        win::SetTextColor(dc, win::GetSysColor(item->selected ? win::COLOR_HIGHLIGHTTEXT : win::COLOR_WINDOWTEXT));
    const win::UINT align = win::SetTextAlign(dc, win::TA_BASELINE | win::TA_LEFT);
    const int32_t baseline =
        r.top + 1 + std::max(drawn_metrics(dc, ENTRY_FONT).tmAscent, drawn_metrics(dc, HIT_FONT).tmAscent);
    int32_t x = draw_run(dc, ENTRY_FONT, r.left + 2, baseline, page.title);
    HitContext context;
    if (exhylk_hit_context(page.result, CONTEXT_LENGTH, &context)) {
        x += ENTRY_GAP;
        const FittedContext f = fit_context(dc, context, r.right - 2 - x);
        x = draw_run(dc, ENTRY_FONT, x, baseline, f.before);
        x = draw_run(dc, HIT_FONT, x, baseline, f.hit);
        draw_run(dc, ENTRY_FONT, x, baseline, f.after);
    }
    win::SetTextAlign(dc, align);
    win::SetTextColor(dc, color);
    win::SetBkMode(dc, bk);
}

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
    win::SendDlgItemMessageA(d, ITEM_PROGRESS, win::WM_SETFONT, reinterpret_cast<win::WPARAM>(font_stock_handle(ENTRY_FONT)), 0);
    size_buttons(d);
    place_window(d, wnd_get_kind(d), window_size(d, find_window.layout.least));
    lay_out_find(d, wnd_get_client_size(d));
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
    if (!first.empty() && (link.find_options & HLK_FIND_AT_ONCE)) {
        // The window shows drawn, over the presentation drawn again where the window was
        // made, before the search's first slice runs, which lets nothing paint.
        win::ShowWindow(d, win::SW_SHOWNA);
        if (win::HWND main = app_main_window()) win::UpdateWindow(main);
        paint_now(d);
        search_from_window();
    }
}

// At least three entries high; the list fills the window.
void place_recent(win::HWND d) {
    const int32_t line = static_cast<int32_t>(win::SendDlgItemMessageA(d, RECENT_LIST, win::LB_GETITEMHEIGHT, 0, 0));
    place_window(d, EXHSD_RECENT, window_size(d, win::SIZE{0, std::max<int32_t>(line, 1) * RECENT_MIN_LINES}));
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
        // The list is the window's one owner-drawn control (the event names the entry).
        if (e->code == DLG_CODE_MEASURE) return entry_height();
        if (e->item == ITEM_LIST && e->code == DLG_CODE_DRAW) {
            draw_entry(reinterpret_cast<const DialogDrawItem*>(e->pointer));
            return 0;
        }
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
    case DLG_EV_RESIZED:
        if (find_window.window == e->window) lay_out_find(e->window, win::SIZE{e->x, e->y});
        return 0;
    case DLG_EV_MIN_TRACK:
        if (find_window.window == e->window && e->pointer) {
            auto* least = reinterpret_cast<win::POINT*>(e->pointer);
            const win::SIZE size = window_size(e->window, find_window.layout.least);
            *least = win::POINT{size.cx, size.cy};
        }
        return 0;
    case DLG_EV_CLOSED:
        if (find_window.window == e->window) {
            exhylk_stop_search();
            exhylk_remember_window_rect(wnd_get_kind(e->window), rect_in_main(e->window));
            find_window = FindWindow{};
            if (exhylk_hits_shown() && !nd_property(root(), CLOSE_AFTER_MOVE)) exhylk_highlight_hits(false);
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
        place_recent(e->window);
        fill_recent();
        return dlg_default_event(event, e);
    case DLG_EV_RESIZED:
        dlg_item_set_rect(e->window, RECENT_LIST, win::RECT{0, 0, e->x, e->y});
        return 0;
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
        if (recent_window == e->window) {
            exhylk_remember_window_rect(EXHSD_RECENT, rect_in_main(e->window));
            recent_window = nullptr;
        }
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

void exhsd_show_progress() { show_progress(); }

void exhsd_take_input() {
    win::HWND d = find_window.window;
    if (!d || !find_window.filling) return;
    // A press of Pause (the button's own mouse messages; it holds the mouse while pressed)
    // pauses the search at once. Other input waits for the slice to end.
    win::HWND pause = win::GetDlgItem(d, ITEM_PAUSE);
    win::MSG m;
    while (pause && win::IsWindow(pause) && win::PeekMessageA(&m, pause, win::WM_MOUSEFIRST, win::WM_MOUSELAST, win::PM_REMOVE))
        win::DispatchMessageA(&m);
    if (find_window.window) paint_now(find_window.window);
}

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
