#include "base/app.h"
#include "base/stem.h"
#include "engine/exhist.h"
#include "engine/exhsd.h"
#include "engine/exhylk.h"
#include "engine/exhylk_find.h"
#include "exec_fixture.h"
#include "present/dlg.h"
#include "present/wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine_test;

namespace {

win::LRESULT main_proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    return win::DefWindowProcA(hwnd, message, wParam, lParam);
}

std::string display(const std::string& title, const std::string& text) {
    return R"({"type": "display", "title": ")" + title + R"(", "graphics": {"elements": [{"text": {"rect": [10, 10, 300, 60], "text": ")" +
           text + R"("}}]}})";
}

// Three pages, the second with two displays that mention apples; the root's Recent Pages
// window lists two pages.
std::string piece() {
    return R"({"root": {"type": "map", "selectors": [{"selector": "0x04050002", "value": 2}], "children": [
        {"type": "framework", "title": "Book", "children": [
            {"type": "map", "title": "P1", "children": [)" + display("D1", "An apple") + R"(]},
            {"type": "map", "title": "P2", "children": [)" + display("D2", "Apple pie") + "," + display("D3", "Apple tart") + R"(]},
            {"type": "map", "title": "P3", "children": [)" + display("D4", "A pear") + R"(]}]},
        {"type": "navigate", "title": "Search", "options": {"kind": "find", "search": "\"apple\"", "find_at_once": true,
                                                           "find_what": "text"}}]}})";
}

class FindWindows : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        stem_load_tables();
        main = make_window("FindWindowsMain", main_proc);
        ASSERT_NE(main, nullptr);
        app_set_main_window(main);
        ASSERT_EQ(wnd_init(), 1);
        exhsd_install();
        open(piece());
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

TEST_F(FindWindows, RecentPagesListsNoMoreThanTheRootsCount) {
    for (const char* page : {"P1", "P2", "P3"}) {
        exj_jump(by_title(page), EXJ_ERASE | EXJ_FROM_OUTSIDE);
        run();
    }
    ASSERT_GE(exhist_count(), 3);
    exhsd_open_recent();
    win::HWND d = dlg_active_woid_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(wnd_get_kind(d), EXHSD_RECENT);
    EXPECT_EQ(entries(d, 3), (std::vector<std::string>{"P3", "P2"}));
}

} // namespace
