/*
 * Drives the Find and Recent Pages windows as a user would: a piece is opened and run, a window is
 * opened from its link or directly, and its controls are read and pressed by their numbers. The
 * searches run in time slices, the first while the window is being opened or its button handled,
 * the rest from task_run_due. Some tests therefore install a backend with a clock of their own to
 * decide where a slice ends. Windows and search results outlive a single call, so the fixture
 * clears both before it ends the window layer.
 */
#include "base/app.h"
#include "base/stem.h"
#include "base/task.h"
#include "engine/exhist.h"
#include "engine/exhsd.h"
#include "engine/exhylk.h"
#include "engine/exhylk_find.h"
#include "exec_fixture.h"
#include "present/dlg.h"
#include "platform/backend/backend.h"
#include "platform/user/input.h"
#include "present/wnd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace engine_test;

namespace {

// Three pages, the second with two displays that mention apples; the root's Recent Pages
// window lists two pages.
std::string apple_book_piece() {
    // The search is an expression, so its text carries quotes of its own inside the JSON string;
    // the window shows it without them, as apple.
    return R"({"root": {"type": "map", "selectors": [{"selector": "0x04050002", "value": 2}], "children": [
        {"type": "framework", "title": "Book", "children": [
            {"type": "map", "title": "P1", "children": [)" + display("D1", "An apple") + R"(]},
            {"type": "map", "title": "P2", "children": [)" + display("D2", "Apple pie") + "," + display("D3", "Apple tart") + R"(]},
            {"type": "map", "title": "P3", "children": [)" + display("D4", "A pear") + R"(]}]},
        {"type": "navigate", "title": "Search", "options": {"kind": "find", "search": "\"apple\"", "find_at_once": true,
                                                           "find_what": "text"}}]}})";
}

// The main window must exist and be made known before wnd_init, and the tear-down goes the other
// way: the dialogs are closed and the results dropped while the window layer still works. The
// piece has already run once when a test begins.
class FindWindows : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        EXPECT_TRUE(stem_load_tables());
        main = make_window("FindWindowsMain", plain_proc);
        ASSERT_NE(main, nullptr);
        app_set_main_window(main);
        ASSERT_EQ(wnd_init(), 1);
        exhsd_install();
        open(apple_book_piece());
        run();
    }
    void TearDown() override {
        exhsd_close_all();
        exhylk_clear_results();
        wnd_term();
        app_set_main_window(nullptr);
        stem_free_tables();
        ExecTest::TearDown();
    }
    // LB_GETTEXT is not told the size of the buffer, so the titles in these pieces must stay under
    // 256 characters. The list box counts its entries from 0.
    static std::vector<std::string> entries(win::HWND d, int id) {
        std::vector<std::string> out;
        const int n = static_cast<int>(win::SendDlgItemMessageA(d, id, win::LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char text[256] = {};
            win::SendDlgItemMessageA(d, id, win::LB_GETTEXT, static_cast<win::WPARAM>(i), reinterpret_cast<win::LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    }
    static std::string item_text(win::HWND d, int id) {
        char text[64] = {};
        dlg_item_get_text(d, id, text, sizeof text);
        return text;
    }
    // The click's command is sent straight to the dialog and is handled before this returns. It
    // passes by the mouse and the button's enabled state, so it also works on a disabled button.
    static void press(win::HWND d, int id) {
        win::SendMessageA(d, win::WM_COMMAND, win::MAKEWPARAM(id, win::BN_CLICKED),
                          reinterpret_cast<win::LPARAM>(win::GetDlgItem(d, id)));
    }
    win::HWND main = nullptr;
};

TEST_F(FindWindows, TheFindWindowSearchesAtOnceAndListsEachPageOnce) {
    LinkRecord link{};
    ASSERT_EQ(hlk_read_navigate(by_title("Search"), &link), 1);
    exhsd_open_find(&link);
    win::HWND d = dlg_active_woid_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(wnd_get_kind(d), EXHSD_FIND);
    EXPECT_EQ(item_text(d, 3), "apple");
    EXPECT_EQ(entries(d, 4), (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(item_text(d, 7), "100%");
    EXPECT_EQ(item_text(d, 5), "Go to Page");
    // The search ended within its first slice: nothing to pause.
    EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(d, 6)));
    // Pause and Resume change the button's text.
    press(d, 6);
    EXPECT_EQ(item_text(d, 6), "Resume");
    press(d, 6);
    EXPECT_EQ(item_text(d, 6), "Pause");
    // Going to the page chosen enters it.
    dlg_list_select(d, 4, 2);
    press(d, 5);
    run();
    EXPECT_EQ(exbr_get_selected(by_title("Book")), static_cast<int32_t>(by_title("P2")));
    press(d, 2);
    EXPECT_EQ(dlg_active_woid_dialog(), nullptr);
}

// A Framework whose pages the search finds out of title order; Apple holds two hits.
std::string stall_piece() {
    // The pages come in the order Pear, apple, Melon, Banana. The small a of apple shows whether
    // case is ignored in sorting: by plain character codes apple would come last, after Pear.
    return R"({"root": {"type": "map", "children": [
        {"type": "framework", "title": "Stall", "children": [
            {"type": "map", "title": "Pear", "children": [)" + display("D1", "Pear fruit") + R"(]},
            {"type": "map", "title": "apple", "children": [)" + display("D2", "A fruit") + "," + display("D3", "More fruit") + R"(]},
            {"type": "map", "title": "Melon", "children": [)" + display("D4", "Melon fruit") + R"(]},
            {"type": "map", "title": "Banana", "children": [)" + display("D5", "Banana fruit") + R"(]}]},
        {"type": "navigate", "title": "Search", "options": {"kind": "find", "search": "\"fruit\"", "find_at_once": true,
                                                           "find_what": "text"}}]}})";
}

// A clock that moves on a second and a half each time it is read, so that every step of a
// search ends its time slice.
class HurriedClock : public win::backend::Backend {
  public:
    // The first reading is 1500 and the next 3000, so any two readings lie at least a second and a
    // half apart.
    uint32_t now() override { return ticks += 1500; }
    bool wait(std::optional<uint32_t>) override { return false; }
    void poll() override {}
    void present() override {}
    uint32_t ticks = 0;
};

TEST_F(FindWindows, PagesFoundOutOfOrderAreListedOnceByTitleInOneSliceOrInMany) {
    // The fixture has already opened the apple book, which is closed to make room for this piece.
    close();
    open(stall_piece());
    run();
    for (bool slices : {false, true}) {
        // The clock has to be in place before the window opens, because the link searches at once
        // and the first slice runs inside exhsd_open_find.
        if (slices) win::backend::install(std::make_unique<HurriedClock>());
        LinkRecord link{};
        ASSERT_EQ(hlk_read_navigate(by_title("Search"), &link), 1);
        exhsd_open_find(&link);
        win::HWND d = dlg_active_woid_dialog();
        ASSERT_NE(d, nullptr);
        if (slices) {
            // The first slice ended after the first page: the others come as the task goes on.
            EXPECT_TRUE(exhylk_search_running());
            EXPECT_LT(entries(d, 4).size(), 4u);
            // The limit of 100 rounds turns a search that never ends into a failed check below
            // instead of a hanging test.
            for (int i = 0; i < 100 && exhylk_search_running(); ++i) task_run_due(0x7FFF);
        }
        EXPECT_FALSE(exhylk_search_running());
        EXPECT_EQ(entries(d, 4), (std::vector<std::string>{"apple", "Banana", "Melon", "Pear"})) << slices;
        const char* titles[] = {"apple", "Banana", "Melon", "Pear"};
        // Each entry carries its page's icon id as data. Checking it beside the title shows that
        // entries put in between others kept their own ids.
        for (int entry = 1; entry <= 4; ++entry)
            EXPECT_EQ(dlg_list_item_data(d, 4, entry), static_cast<intptr_t>(by_title(titles[entry - 1]))) << slices;
        // Five displays match, but the two on the page apple count as one result.
        EXPECT_EQ(exhylk_result_count(), 4);
        EXPECT_EQ(item_text(d, 7), "100%");
        EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(d, 6)));
        press(d, 2);
        if (slices) win::backend::install(nullptr);
    }
}

// An orchard of pages that all mention apples, and a Find link that waits for its button.
std::string tree_orchard_piece(int pages) {
    // Each page holds one matching display, so a finished search lists exactly as many entries as
    // there are pages. Without find_at_once the search starts only when button 1 is pressed.
    std::string children;
    for (int i = 1; i <= pages; ++i)
        children += std::string(i > 1 ? "," : "") + R"({"type": "map", "title": "Tree )" + std::to_string(i) + R"(", "children": [)" +
                    display("D" + std::to_string(i), "An apple tree") + "]}";
    return R"({"root": {"type": "map", "children": [{"type": "framework", "title": "Orchard", "children": [)" + children +
           R"(]}, {"type": "navigate", "title": "Search", "options": {"kind": "find", "search": "\"apple\"", "find_what": "text"}}]}})";
}

// A clock that moves on a tenth of a second each time the busy program takes its input
// in; the first time, the mouse presses and lets go of the Pause button there.
class PauseWhenBusy : public win::backend::Backend {
  public:
    uint32_t now() override { return clock; }
    bool wait(std::optional<uint32_t> deadline) override {
        // The clock jumps to the deadline instead of sleeping. The signed difference keeps the
        // comparison right when the 32-bit clock wraps: a deadline of 50 seen from 0xFFFFFFF0 is
        // 66 ahead. A deadline already passed leaves the clock alone.
        if (deadline && static_cast<int32_t>(*deadline - clock) > 0) clock = *deadline;
        return deadline.has_value();
    }
    void poll() override {}
    void present() override {}
    void busy() override {
        clock += 100;
        // Looks are counted only once pause is set, since the first test ends the condition before
        // the increment. The click is made in the first counted look; later ones only move the
        // clock.
        if (!pause || ++looks > 1) return;
        win::RECT r{};
        win::GetWindowRect(pause, &r);
        // The click goes in as mouse input at the button's centre in screen coordinates, so the
        // program has to take it from its input and deliver it while the search is busy, which
        // press() would not show.
        win::input::mouse_move((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        win::input::mouse_button(0, true);
        win::input::mouse_button(0, false);
    }
    uint32_t clock = 0;
    win::HWND pause = nullptr;
    int looks = 0;
};

TEST_F(FindWindows, PausePressedInTheFirstSliceStopsTheSearchThereUntilResumed) {
    close();
    open(tree_orchard_piece(600));
    run();
    auto backend = std::make_unique<PauseWhenBusy>();
    // Ownership passes to the backend layer on the next line, so a plain pointer is kept to set
    // pause and read looks while that backend is installed.
    PauseWhenBusy* clock = backend.get();
    win::backend::install(std::move(backend));
    LinkRecord link{};
    ASSERT_EQ(hlk_read_navigate(by_title("Search"), &link), 1);
    exhsd_open_find(&link);
    win::HWND d = dlg_active_woid_dialog();
    ASSERT_NE(d, nullptr);
    // The button exists only now that the window is open, and it must be known before the search
    // starts, or the first look would pass without a click.
    clock->pause = win::GetDlgItem(d, 6);
    press(d, 1);
    // The press was answered at the first look: the slice of two seconds ended there and
    // the search waits, its button offering to resume it.
    EXPECT_EQ(clock->looks, 1);
    EXPECT_TRUE(exhylk_search_running());
    EXPECT_EQ(item_text(d, 6), "Resume");
    EXPECT_TRUE(win::IsWindowEnabled(win::GetDlgItem(d, 6)));
    const size_t listed = entries(d, 4).size();
    EXPECT_GT(listed, 0u);
    EXPECT_LT(listed, 100u);
    // Twenty sleeps of 100 ms ask for two seconds in all, and the tasks get a turn after each; a
    // paused search must add nothing to the list in that time.
    for (int i = 0; i < 20; ++i) {
        win::Sleep(100);
        task_run_due(0x7FFF);
    }
    EXPECT_EQ(entries(d, 4).size(), listed);
    // Resumed, it runs to its end.
    press(d, 6);
    EXPECT_EQ(item_text(d, 6), "Pause");
    // The rounds are limited so that a search that never ends fails the check below instead of
    // hanging.
    for (int i = 0; i < 10000 && exhylk_search_running(); ++i) {
        win::Sleep(100);
        task_run_due(0x7FFF);
    }
    EXPECT_FALSE(exhylk_search_running());
    EXPECT_EQ(entries(d, 4).size(), 600u);
    EXPECT_EQ(item_text(d, 7), "100%");
    press(d, 2);
    win::backend::install(nullptr);
}

int text_extent(win::HWND control) {
    char label[64] = {};
    win::GetWindowTextA(control, label, sizeof label);
    win::HDC dc = win::GetDC(control);
    // A fresh device context has the system font, so the control's own font is selected before
    // measuring. WM_GETFONT gives null when the control uses the system font, and then the context
    // is right as it is. The previous font goes back before the context is released.
    auto font = reinterpret_cast<win::HGDIOBJ>(win::SendMessageA(control, win::WM_GETFONT, 0, 0));
    win::HGDIOBJ previous = font ? win::SelectObject(dc, font) : nullptr;
    win::SIZE size{0, 0};
    win::GetTextExtentPoint32A(dc, label, static_cast<int>(std::strlen(label)), &size);
    if (previous) win::SelectObject(dc, previous);
    win::ReleaseDC(control, dc);
    return size.cx;
}

win::RECT window_rect(win::HWND w) {
    win::RECT r{};
    win::GetWindowRect(w, &r);
    return r;
}

TEST_F(FindWindows, TheButtonsAreAsWideAsTheirTextsAndFollowTheWindowsSize) {
    LinkRecord link{};
    ASSERT_EQ(hlk_read_navigate(by_title("Search"), &link), 1);
    exhsd_open_find(&link);
    win::HWND d = dlg_active_woid_dialog();
    ASSERT_NE(d, nullptr);
    // Find, Go to Page, Pause and Cancel, left to right, each its text + 16 wide, equally
    // spaced.
    const int order[] = {1, 5, 6, 2};
    std::vector<win::RECT> buttons;
    for (int id : order) {
        buttons.push_back(dlg_item_rect(d, id));
        EXPECT_EQ(buttons.back().right - buttons.back().left, text_extent(win::GetDlgItem(d, id)) + 16) << id;
    }
    for (size_t i = 1; i < buttons.size(); ++i) {
        // Every gap is compared with the first one, so the test does not depend on how wide the
        // gap is.
        EXPECT_EQ(buttons[i].left - buttons[i - 1].right, buttons[1].left - buttons[0].right);
        EXPECT_EQ(buttons[i].top, buttons[0].top);
    }
    // This rules out buttons of one common width.
    EXPECT_GT(buttons[1].right - buttons[1].left, buttons[0].right - buttons[0].left);
    // A larger window: the list takes the new room, the buttons stay at the bottom.
    const win::RECT list = dlg_item_rect(d, 4);
    const win::SIZE client = wnd_get_client_size(d);
    const win::RECT before = window_rect(d);
    win::SetWindowPos(d, nullptr, before.left, before.top, before.right - before.left + 100,
                      before.bottom - before.top + 80, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    const win::SIZE grown = wnd_get_client_size(d);
    // The frame keeps its thickness, so 100 more outside must be 100 more inside; the checks that
    // follow rely on this.
    ASSERT_EQ(grown.cx, client.cx + 100);
    const win::RECT wider = dlg_item_rect(d, 4), moved = dlg_item_rect(d, 1);
    EXPECT_EQ(wider.right, list.right + 100);
    EXPECT_EQ(wider.bottom, list.bottom + 80);
    EXPECT_EQ(moved.top, buttons[0].top + 80);
    // The distance from the button to the bottom of the client area is what has to stay the same.
    EXPECT_EQ(grown.cy - moved.bottom, client.cy - buttons[0].bottom);
    // Closed and opened again, the window takes the rectangle it had.
    const win::RECT had = window_rect(d);
    press(d, 2);
    ASSERT_EQ(dlg_active_woid_dialog(), nullptr);
    win::RECT remembered{};
    // The rectangle is kept for each kind of window and can be read while no such window is open.
    EXPECT_TRUE(exhylk_window_rect(EXHSD_FIND, &remembered));
    exhsd_open_find(&link);
    d = dlg_active_woid_dialog();
    ASSERT_NE(d, nullptr);
    const win::RECT again = window_rect(d);
    EXPECT_EQ(again.left, had.left);
    EXPECT_EQ(again.top, had.top);
    EXPECT_EQ(again.right, had.right);
    EXPECT_EQ(again.bottom, had.bottom);
}

TEST_F(FindWindows, TheWordsHighlightedAreThoseOfTheQueryOutsideNegations) {
    struct Case {
        const char* search;
        std::vector<std::string> words;
    };
    // Quotes hold a phrase together, while unquoted words are taken one by one with their wildcard
    // left in. A negated word is left out, since no page is found for containing it. A search that
    // does not parse, such as one with an unclosed bracket, is taken whole as a single word.
    const Case cases[] = {
        {"apple", {"apple"}},
        {"apple & !pear", {"apple"}},
        {"\"apple pie\" | tart", {"apple pie", "tart"}},
        {"ap*le pie", {"ap*le", "pie"}},
        {"(apple", {"(apple"}},
    };
    for (const Case& c : cases) {
        exhylk_search_pages(c.search, 0, EXHYLK_FIND_TEXT, 0, 0, nullptr, nullptr);
        EXPECT_EQ(exhylk_search_words(), c.words) << c.search;
    }
}

TEST_F(FindWindows, RecentPagesListsNoMoreThanTheRootsCount) {
    for (const char* page : {"P1", "P2", "P3"}) {
        EXPECT_TRUE(exj_jump(by_title(page), EXJ_ERASE | EXJ_FROM_OUTSIDE));
        run();
    }
    // With at least three pages recorded, the cut to two is the window's doing and not due to a
    // short history. The newest page comes first.
    ASSERT_GE(exhist_count(), 3);
    exhsd_open_recent();
    win::HWND d = dlg_active_woid_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(wnd_get_kind(d), EXHSD_RECENT);
    EXPECT_EQ(entries(d, 3), (std::vector<std::string>{"P3", "P2"}));
}

TEST_F(FindWindows, RecentPagesOpensWhereItClosedAtLeastThreeEntriesHighWithItsListFillingIt) {
    exhsd_open_recent();
    win::HWND d = dlg_active_woid_dialog();
    ASSERT_NE(d, nullptr);
    const win::RECT was = window_rect(d);
    // A height of 20 is deliberately too small for three entries, so opening again has to raise
    // it.
    win::SetWindowPos(d, nullptr, was.left + 10, was.top + 10, 200, 20, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    const win::SIZE client = wnd_get_client_size(d);
    const win::RECT list = dlg_item_rect(d, 3);
    EXPECT_EQ(list.right - list.left, client.cx);
    EXPECT_EQ(list.bottom - list.top, client.cy);
    const win::RECT closed = window_rect(d);
    win::SendMessageA(d, win::WM_CLOSE, 0, 0);
    ASSERT_EQ(dlg_active_woid_dialog(), nullptr);
    exhsd_open_recent();
    d = dlg_active_woid_dialog();
    ASSERT_NE(d, nullptr);
    const win::RECT again = window_rect(d);
    EXPECT_EQ(again.left, closed.left);
    EXPECT_EQ(again.top, closed.top);
    // The bottom edge is not compared, because the height may have been raised to fit three lines.
    EXPECT_EQ(again.right, closed.right);
    const int line = static_cast<int>(win::SendDlgItemMessageA(d, 3, win::LB_GETITEMHEIGHT, 0, 0));
    EXPECT_GE(wnd_get_client_size(d).cy, 3 * line);
}

} // namespace
